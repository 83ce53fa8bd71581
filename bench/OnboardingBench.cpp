// The first-voice trial evaluates on every keystroke in the test field: one report with the
// field's text and the final transcript. Goal: under 1 ms for a 16,000-scalar field and a
// 2,000-scalar transcript.
#include "KivVeskVoice/Onboarding/VoiceOnboardingModel.h"
#include "common/TextUnits.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// English and Japanese sentences in turn, some accents decomposed, cut to `scalars` scalars.
std::string text(std::size_t scalars, std::size_t offset) {
  const char* sentences[] = {
      "So the release of version 2.4 moves to Friday at 10:30, after the caf\u00E9 review. ",
      "今日は午後三時から会議があります。資料は共有フォルダに置きました。",
      "Please check the numbers in the budget sheet before we send it out! ",
      "The re\u0301sume\u0301 and the na\u00EFve plan are both ready, aren't they? ",
      "よろしくお願いします、明日までに返信をください。",
  };
  std::string out;
  for (std::size_t i = offset; kiv::scalarCount(out) < scalars; ++i) out += sentences[i % 5];
  return std::string(kiv::prefixScalars(out, scalars));
}

// The transcript is not in the field: every keystroke searches the whole field.
void BM_TrialKeystrokeWithoutMatch(benchmark::State& state) {
  const std::string transcript = text(2000, 1) + "!";
  std::string field = text(16000, 0);
  kiv::VoiceOnboardingModel model;
  model.observeFirstVoiceTrial(kiv::VoiceSessionState::Listening{}, "", "");
  model.observeFirstVoiceTrial(kiv::VoiceSessionState::Inserted{}, "", transcript);
  for (auto _ : state) {
    model.observeFirstVoiceTrial(kiv::VoiceSessionState::Inserted{}, field, transcript);
    benchmark::DoNotOptimize(model.didCompleteFirstVoiceInput());
  }
  if (model.didCompleteFirstVoiceInput()) state.SkipWithError("the transcript was found");
}
BENCHMARK(BM_TrialKeystrokeWithoutMatch)->Unit(benchmark::kMicrosecond);

// The transcript arrived at the end of the field: the keystroke that completes the trial (a
// listening report re-arms the attempt each time; it only copies the baseline).
void BM_TrialKeystrokeThatCompletes(benchmark::State& state) {
  const std::string transcript = text(2000, 1);
  const std::string baseline = text(14000, 0);
  const std::string field = baseline + transcript;
  kiv::VoiceOnboardingModel model;
  for (auto _ : state) {
    model.observeFirstVoiceTrial(kiv::VoiceSessionState::Listening{}, baseline, "");
    model.observeFirstVoiceTrial(kiv::VoiceSessionState::Inserted{}, field, transcript);
    benchmark::DoNotOptimize(model.didCompleteFirstVoiceInput());
  }
  if (!model.didCompleteFirstVoiceInput()) state.SkipWithError("the transcript was not found");
}
BENCHMARK(BM_TrialKeystrokeThatCompletes)->Unit(benchmark::kMicrosecond);

}  // namespace
