// The replacement engine with a full rule list (100 rules) over transcripts up to its bound of
// 16,000 characters, as the session runs it on every dictation; time per scalar is a counter,
// so growth is read from one run. Longer input is refused whole by the engine, so the sizes stop
// at its bound.
#include "common/TextUnits.h"
#include "textcore/VoiceReplacementEngine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

kiv::VoiceReplacementEngine sessionEngine() {
  return kiv::VoiceReplacementEngine({100, 64, 512, 16000, 16000, 64000, 100000, 8192});
}

// Deterministic plain words: letters only, so the token scan leaves them alone.
std::string word(std::uint32_t seed) {
  static const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "de", "po", "ba", "fe"};
  std::string out;
  for (int i = 0; i < 3; ++i) {
    out += syllables[seed % 12];
    seed = seed / 12 + 7 * (seed % 5) + 1;
  }
  return out;
}

std::string rulesText() {
  // Same-length replacements, so a transcript at the 16000-character limit stays within it.
  static const char* japanese[][2] = {{"東京", "都内"}, {"会議", "打合"}, {"ありがとう", "感謝します"}, {"資料", "書類"},
                                      {"明日", "翌日"}, {"確認", "点検"}, {"予定", "計画"}, {"担当", "係員"},
                                      {"連絡", "通知"}, {"提案", "企画"}};
  std::string text;
  for (std::uint32_t i = 0; i < 90; ++i) text += word(i * 131 + 17) + " " + word(i) + " => Replaced" + std::to_string(i) + "\n";
  for (const auto& j : japanese) text += std::string(j[0]) + " => " + j[1] + "\n";
  return text;
}

std::string transcript(bool japanese, std::size_t scalars) {
  std::string text;
  for (std::uint32_t i = 0; kiv::scalarCount(text) < scalars; ++i) {
    if (japanese) {
      text += "明日の会議の資料を確認して、東京の担当に連絡します。予定は10:30です。";
    } else {
      text += word(i * 131 + 17) + " " + word(i % 90) + " and Café plans at 10:30, see https://example.com/a ";
      text += "the quick brown fox ";
    }
  }
  return std::string(kiv::prefixScalars(text, scalars));
}

void BM_Replacement(benchmark::State& state, bool japanese) {
  auto engine = sessionEngine();
  auto rules = engine.parseRules(rulesText());
  const std::int64_t scalars = state.range(0);
  std::string text = transcript(japanese, static_cast<std::size_t>(scalars));
  std::int64_t applied = 0;
  for (auto _ : state) {
    auto result = engine.apply(text, rules);
    applied = result.wasRejectedForOutputLimit ? -1 : result.appliedCount;
    benchmark::DoNotOptimize(result);
  }
  state.counters["rules"] = static_cast<double>(rules.rules.size());
  state.counters["applied"] = static_cast<double>(applied);
  state.counters["per_scalar"] = benchmark::Counter(static_cast<double>(scalars),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_Replacement, english, false)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Replacement, japanese, true)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_ParseRules(benchmark::State& state) {
  auto engine = sessionEngine();
  std::string text = rulesText();
  for (auto _ : state) benchmark::DoNotOptimize(engine.parseRules(text));
}
BENCHMARK(BM_ParseRules)->Unit(benchmark::kMicrosecond);

}  // namespace
