#include "textcore/VoiceCleanupEngine.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using M = VoiceFidelityMode;
using L = VoiceLanguage;

struct JapaneseCase {
  const char* input;
  const char* expected;
  M mode = M::clean;
};

void expectFinished(const std::vector<JapaneseCase>& cases) {
  const VoiceCleanupEngine engine{VoiceCleanupEngine::Configuration(16000)};
  for (const auto& c : cases) {
    EXPECT_EQ(engine.cleanup(c.input, c.mode, L::japanese), c.expected) << "input: " << c.input;
  }
}

TEST(VoiceCleanupEngineJapanese, FullWidthPunctuationAndTheRecognizersExclamation) {
  expectFinished({
      {"明日,行きます", "明日、行きます。"},
      {"はい.そうです?", "はい。そうです？"},
      {"すごい!", "すごい。"},
      {"すごい！」", "すごい。」"},
      {"すごい！》", "すごい。》"},
      // Demoted to a full stop, then the question ending makes it a question mark.
      {"本当ですか!", "本当ですか？"},
      {"すごい!!", "すごい！。"},
      // A protected number keeps its ASCII comma and ends the text unmarked.
      {"合計は1,000", "合計は1,000"},
      {"v1.2.3 です!", "v1.2.3 です。"},
  });
}

TEST(VoiceCleanupEngineJapanese, SpokenPunctuationCommands) {
  expectFinished({
      {"本当ですかびっくりマーク", "本当ですか！"},
      {"行きますかクエスチョンマーク", "行きますか？"},
      {"最高エクスクラメーションマーク", "最高！"},
      {"すごいびっくりマーク", "すごい！"},
      {"了解はてなマーク", "了解？"},
      {"ありがとうございます感嘆符", "ありがとうございます！"},
      {"びっくりマーク", "！"},
      // The recognizer's own mark after the command is absorbed.
      {"ありがとうございます句点。", "ありがとうございます。"},
      {"ありがとうございます句点明日も来ます", "ありがとうございます。明日も来ます。"},
      {"そうですね。分かりました句点", "そうですね。分かりました。"},
      // Named, not asked for: a continuation, quotation, or no finished sentence before it.
      {"びっくりマークという記号", "びっくりマークという記号"},
      {"疑問符の意味を教えて", "疑問符の意味を教えて"},
      {"句点を入力します", "句点を入力します。"},
      {"了解びっくりマークを付けて", "了解びっくりマークを付けて"},
      {"「びっくりマーク」", "「びっくりマーク」"},
      {"“了解びっくりマーク", "“了解びっくりマーク"},
      {"\"了解\"。了解びっくりマーク", "\"了解\"。了解！"},
      {"はいびっくりマーク", "はいびっくりマーク"},
      {"びっくりマーク。", "びっくりマーク。"},
      // Inside a protected token the phrase is part of the address.
      {"www.kiv.app/句点", "www.kiv.app/句点"},
  });
}

TEST(VoiceCleanupEngineJapanese, SentencePunctuationRepairs) {
  expectFinished({
      {"明日は来ますか。", "明日は来ますか？"},
      {"明日は来ますか", "明日は来ますか？"},
      {"明日は来ますか。はい、来ます", "明日は来ますか？はい、来ます。"},
      {"承知しました", "承知しました。"},
      {"「承知しました」", "「承知しました。」"},
      {"「明日は来ますか」。", "「明日は来ますか」？"},
      {"そうだね", "そうだね"},
  });
}

TEST(VoiceCleanupEngineJapanese, HighConfidenceRepairs) {
  expectFinished({
      {"このたびはありがとうございました", "この度はありがとうございました。"},
      {"ご迷惑おかけしまして申し訳ございませんした", "ご迷惑をおかけして申し訳ございませんでした。"},
      {"この度は,ご迷惑をおかけして,申し訳ございませんでした", "この度はご迷惑をおかけして申し訳ございませんでした。"},
      {"申し訳ございませんこれから伺います", "申し訳ございません。これから伺います。"},
      // The inserted full stop lets the whole-text repair recognize the sentence.
      {"旅はご迷惑をおかけして申し訳ございませんこれから案内しますので今しばらくお待ちください",
       "この度はご迷惑をおかけして申し訳ございません。これからご案内しますので、今しばらくお待ちください。"},
      {"旅はご迷惑をおかけして申し訳ございません。これから案内しますので今しばらくお待ちください。",
       "この度はご迷惑をおかけして申し訳ございません。これからご案内しますので、今しばらくお待ちください。"},
      // Only the whole text is repaired that way.
      {"はい。旅はご迷惑をおかけして申し訳ございません。これから案内しますので今しばらくお待ちください",
       "はい。旅はご迷惑をおかけして申し訳ございません。これから案内しますので今しばらくお待ちください。"},
      // The suffix repair applies at the end only.
      {"ありませんしたね", "ありませんしたね"},
  });
}

TEST(VoiceCleanupEngineJapanese, PolishedModeFinishesTooAndRawDoesNot) {
  expectFinished({
      {"えーと 本当ですか!", "本当ですか？", M::polished},
      {"うーん すごいびっくりマーク", "すごい！", M::polished},
      {"本当ですか!", "本当ですか!", M::raw},
  });
}

}  // namespace
}  // namespace kiv
