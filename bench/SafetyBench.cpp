// The checks of model output on texts at the session's 4000-scalar bound: a transcript and a
// polished rewrite (or a translation) of it, each cut to exactly 4000 scalars.
#include "common/TextUnits.h"
#include "textcore/JapaneseRewriteSafetyPolicy.h"
#include "textcore/RewriteSafetyPolicy.h"
#include "textcore/TranslationSafetyPolicy.h"
#include "textcore/VoiceCleanupEngine.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<const char*, const char*>>;

// Appends sentence pairs until both sides hold `scalars` scalars, then cuts each to exactly that.
std::pair<std::string, std::string> build(const Pairs& pairs, std::size_t scalars) {
  std::string original, candidate;
  for (std::size_t i = 0; kiv::scalarCount(original) < scalars || kiv::scalarCount(candidate) < scalars; ++i) {
    original += pairs[i % pairs.size()].first;
    candidate += pairs[i % pairs.size()].second;
  }
  return {std::string(kiv::prefixScalars(original, scalars)), std::string(kiv::prefixScalars(candidate, scalars))};
}

const Pairs kEnglish = {
    {"um so the deploy of v2.4.1 is at 10:30 see https://status.kiv.app/runs?id=42 for details ",
     "So the deploy of v2.4.1 is at 10:30; see https://status.kiv.app/runs?id=42 for details. "},
    {"please mail ops@kiv.app about the API_KEY rotation thanks ",
     "Please mail ops@kiv.app about the API_KEY rotation, thanks! "},
    {"uh the snake_case and camelCase names in file.txt were renamed on 2024-01-15 mostly ",
     "The snake_case and camelCase names in file.txt were renamed on 2024-01-15 (mostly). "},
    {"hmm that costs $ 100 or about €95.50 per seat per month which is 25% more ",
     "That costs $ 100 or about €95.50 per seat per month, which is 25% more. "},
};

const Pairs kJapanese = {
    {"えーと今日は会議が3時からありますよろしくお願いします", "今日は会議が3時からあります。よろしくお願いします。"},
    {"この度はご迷惑をおかけして申し訳ございませんでした", "このたびは、ご迷惑をおかけして申し訳ございませんでした。"},
    {"予算は¥1,000,000で進捗は25%です明日までに確認できますか", "予算は¥1,000,000で、進捗は25%です。明日までに確認できますか？"},
    {"資料はwww.kiv.app/docsにありますので見てください", "資料はwww.kiv.app/docsにありますので、見てください。"},
};

const Pairs kTranslation = {
    {"今日は会議が3時からあります。", "The meeting starts at 3 today. "},
    {"資料はwww.kiv.app/docsにあります。", "The documents are at www.kiv.app/docs. "},
    {"予算は¥1,000,000で、進捗は25%です。", "The budget is ¥1,000,000 and progress is 25%. "},
    {"v2.4.1の配備は10:30です。", "The v2.4.1 deploy is at 10:30. "},
};

void BM_RewriteSafetyPolicy(benchmark::State& state) {
  const auto [original, candidate] = build(kEnglish, 4000);
  const kiv::RewriteSafetyPolicy policy(kiv::RewriteSafetyPolicy::Configuration(4000, 0.5, 1.2, 24, 128));
  for (auto _ : state) benchmark::DoNotOptimize(policy.evaluate(original, candidate, 1.0));
}
BENCHMARK(BM_RewriteSafetyPolicy)->Unit(benchmark::kMicrosecond);

void BM_JapaneseRewriteSafetyPolicy(benchmark::State& state) {
  const auto [original, candidate] = build(kJapanese, 4000);
  const kiv::JapaneseRewriteSafetyPolicy policy(kiv::JapaneseRewriteSafetyPolicy::Configuration(4000, 0.5, 1.35, 32, 0.6));
  for (auto _ : state) benchmark::DoNotOptimize(policy.evaluate(original, candidate));
}
BENCHMARK(BM_JapaneseRewriteSafetyPolicy)->Unit(benchmark::kMicrosecond);

void BM_TranslationSafetyPolicy(benchmark::State& state) {
  const auto [original, candidate] = build(kTranslation, 4000);
  const kiv::TranslationSafetyPolicy policy(kiv::TranslationSafetyPolicy::Configuration(4000, 8000, 0.08, 5));
  for (auto _ : state) benchmark::DoNotOptimize(policy.evaluate(original, candidate));
}
BENCHMARK(BM_TranslationSafetyPolicy)->Unit(benchmark::kMicrosecond);

// Japanese finishing on the session's 16000-scalar cleanup bound, with a spoken punctuation
// name in every sentence: each one is judged against the text before it.
void BM_JapaneseCleanupWithSpokenCommands(benchmark::State& state) {
  std::string text;
  const char* sentences[] = {"本当ですかびっくりマーク", "はいびっくりマークという記号", "了解しました句点",
                             "「疑問符」の意味を教えて", "このたびはありがとうございました。"};
  for (std::size_t i = 0; kiv::scalarCount(text) < 16000; ++i) text += sentences[i % 5];
  text = std::string(kiv::prefixScalars(text, 16000));
  const kiv::VoiceCleanupEngine engine{kiv::VoiceCleanupEngine::Configuration(16000)};
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.cleanup(text, kiv::VoiceFidelityMode::clean, kiv::VoiceLanguage::japanese));
  }
}
BENCHMARK(BM_JapaneseCleanupWithSpokenCommands)->Unit(benchmark::kMicrosecond);

}  // namespace
