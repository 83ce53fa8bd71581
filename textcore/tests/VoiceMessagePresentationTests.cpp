#include "textcore/VoiceMessagePresentation.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Style = VoiceMessageStyle;

TEST(VoiceMessageStyleTest, RawValuesAndInstructions) {
  for (auto s : VoiceMessageStyles::allCases) EXPECT_EQ(voiceMessageStyleFromRaw(rawValue(s)), s);
  EXPECT_EQ(voiceMessageStyleFromRaw("Chat"), std::nullopt);
  EXPECT_EQ(voiceMessageStyleFromRaw(""), std::nullopt);
  EXPECT_EQ(polishInstruction(Style::unchanged), "");
  EXPECT_EQ(polishInstruction(Style::chat),
            "Use natural, concise Japanese chat phrasing. Preserve meaning and politeness. Do not add emoji, "
            "exclamation marks, facts, or commitments.");
  EXPECT_EQ(polishInstruction(Style::business),
            "Use polite, concise business Japanese. Preserve meaning. Do not add greetings, apologies, emoji, "
            "exclamation marks, facts, or commitments.");
}

TEST(VoiceMessagePresentationTest, LineOnlySwitchLimitsStyleToTheMessenger) {
  using P = VoiceMessagePresentation;
  EXPECT_EQ(P::resolvedStyle(Style::chat, true, std::nullopt), Style::unchanged);
  EXPECT_EQ(P::resolvedStyle(Style::chat, true, "com.apple.TextEdit"), Style::unchanged);
  EXPECT_EQ(P::resolvedStyle(Style::chat, true, "JP.NAVER.LINE.MAC"), Style::unchanged);
  EXPECT_EQ(P::resolvedStyle(Style::business, true, "jp.naver.line.mac"), Style::business);
  EXPECT_EQ(P::resolvedStyle(Style::chat, false, std::nullopt), Style::chat);
  EXPECT_EQ(P::resolvedStyle(Style::business, false, "com.apple.TextEdit"), Style::business);
}

TEST(VoiceMessagePresentationTest, ExtractsEmojiCommands) {
  struct Case {
    const char* name;
    std::string input;
    bool enabled;
    std::string text;
    std::optional<std::string> emoji;
  };
  const Case cases[] = {
      {"command after a sentence", "ありがとう 笑顔の絵文字。", true, "ありがとう", "😊"},
      {"trailing punctuation and spaces around", "  了解です。ハートの絵文字！ \n", true, "了解です", "❤️"},
      {"command alone", "拍手の絵文字", true, "", "👏"},
      {"last table row", "やった、キラキラの絵文字.", true, "やった", "✨"},
      {"decomposed kana still match", "いいね サムス\u3099アッフ\u309Aの絵文字", true, "いいね", "👍"},
      {"command in the middle is text", "笑顔の絵文字が好き", true, "笑顔の絵文字が好き", std::nullopt},
      {"switched off", "ありがとう 笑顔の絵文字。", false, "ありがとう 笑顔の絵文字。", std::nullopt},
      {"after a Japanese quote", "「またね」涙の絵文字。", true, "「またね」涙の絵文字。", std::nullopt},
      {"after a double-bracket quote", "『本』お祝いの絵文字", true, "『本』お祝いの絵文字", std::nullopt},
      {"after an ASCII quote", "he said \"hi\" 笑顔の絵文字", true, "he said \"hi\" 笑顔の絵文字", std::nullopt},
      {"after a backtick", "`code` 笑顔の絵文字", true, "`code` 笑顔の絵文字", std::nullopt},
      {"after a web address", "https://example.com 笑顔の絵文字。", true, "https://example.com 笑顔の絵文字。",
       std::nullopt},
      {"no command keeps padding", " こんにちは。 ", true, " こんにちは。 ", std::nullopt},
      {"partial command", "絵文字", true, "絵文字", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = VoiceMessagePresentation::extractEmojiCommand(c.input, c.enabled);
    EXPECT_EQ(got.text, c.text) << c.name;
    EXPECT_EQ(got.emoji, c.emoji) << c.name;
  }
}

TEST(VoiceMessagePresentationTest, AppliesStyleAndEmoji) {
  struct Case {
    const char* name;
    Style style;
    std::optional<std::string> emoji;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"unchanged with emoji", Style::unchanged, "😊", "ありがとう", "ありがとう😊"},
      {"emoji trims surrounding space", Style::unchanged, "👍", "  了解\n", "了解👍"},
      {"emoji alone", Style::business, "👏", "", "👏"},
      {"unchanged is byte for byte", Style::unchanged, std::nullopt, "  そのまま。 ", "  そのまま。 "},
      {"business is byte for byte", Style::business, std::nullopt, " 承知しました。\n", " 承知しました。\n"},
      {"chat splits sentences", Style::chat, std::nullopt, "こんにちは。元気？", "こんにちは\n元気？"},
      {"chat drops the final stop", Style::chat, std::nullopt, "またね。", "またね"},
      {"no second line break", Style::chat, std::nullopt, "はい。\nいいえ。", "はい\nいいえ"},
      {"stop before CRLF", Style::chat, std::nullopt, "はい。\r\nいいえ", "はい\r\nいいえ"},
      {"stop inside brackets stays", Style::chat, std::nullopt, "彼は「行く。」と言った。", "彼は「行く。」と言った"},
      {"nested brackets", Style::chat, std::nullopt, "「『あ。』い。」う。え", "「『あ。』い。」う\nえ"},
      {"unbalanced closer does not go negative", Style::chat, std::nullopt, "」あ。い", "」あ\nい"},
      {"stop inside ASCII quotes stays", Style::chat, std::nullopt, "\"a。b\"。c", "\"a。b\"\nc"},
      {"backticks quote too", Style::chat, std::nullopt, "`x。`。y", "`x。`\ny"},
      {"chat trims ends", Style::chat, std::nullopt, "  やあ。 ", "やあ"},
      {"chat with emoji", Style::chat, "😢", "残念。また今度。", "残念\nまた今度😢"},
  };
  for (const auto& c : cases) {
    VoiceMessagePresentation p{c.style, c.emoji};
    EXPECT_EQ(p.apply(c.input), c.expected) << c.name;
  }
}

TEST(VoiceMessagePresentationTest, LongTextsPassThroughUntouched) {
  std::string atBound(15994, 'a');
  atBound += "笑顔の絵文字";  // exactly 16000 scalars
  EXPECT_EQ(VoiceMessagePresentation::extractEmojiCommand(atBound, true).emoji, "😊");

  std::string over = "x" + atBound;
  auto got = VoiceMessagePresentation::extractEmojiCommand(over, true);
  EXPECT_EQ(got.text, over);
  EXPECT_EQ(got.emoji, std::nullopt);

  std::string sentences;
  while (sentences.size() < 3 * 16001) sentences += "あ。";
  VoiceMessagePresentation chat{Style::chat, "😊"};
  EXPECT_EQ(chat.apply(sentences), sentences);
}

}  // namespace
}  // namespace kiv
