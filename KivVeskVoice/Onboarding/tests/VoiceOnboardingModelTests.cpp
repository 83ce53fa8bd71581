#include "KivVeskVoice/Onboarding/VoiceOnboardingModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

using Step = VoiceOnboardingModel::Step;
using Preflight = VoiceOnboardingModel::SpeechPreflightState;

TEST(VoiceOnboardingModel, StepsExistOnlyForRawValuesZeroToFive) {
  for (int raw = 0; raw <= 5; ++raw) {
    auto step = VoiceOnboardingModel::stepFromRaw(raw);
    ASSERT_TRUE(step.has_value()) << raw;
    EXPECT_EQ(VoiceOnboardingModel::rawValue(*step), raw);
    EXPECT_EQ(VoiceOnboardingModel::allSteps[static_cast<std::size_t>(raw)], *step);
  }
  for (int raw : {-1, 6, 7, -100, 1000}) EXPECT_FALSE(VoiceOnboardingModel::stepFromRaw(raw).has_value()) << raw;
}

TEST(VoiceOnboardingModel, StartsAtTheFirstStepWithEverythingCleared) {
  VoiceOnboardingModel model;
  EXPECT_EQ(model.step(), Step::value);
  EXPECT_FALSE(model.didCompleteFirstVoiceInput());
  EXPECT_FALSE(model.hasClaimedAutomaticPresentation());
  EXPECT_FALSE(model.voiceAttemptStarted());
  EXPECT_FALSE(model.verifiedInsertionObserved());
  EXPECT_EQ(model.textBeforeVoiceAttempt(), "");
  EXPECT_EQ(model.latestTestText(), "");
  EXPECT_EQ(model.latestFinalTranscript(), "");
}

// Advance and back at every step, before and after a successful trial.
TEST(VoiceOnboardingModel, AdvanceAndBackAtEachStep) {
  struct Case {
    Step from;
    bool trialSucceeded;
    Step afterAdvance;
    Step afterBack;
  };
  const std::vector<Case> cases = {
      {Step::value, false, Step::shortcut, Step::value},
      {Step::shortcut, false, Step::models, Step::value},
      {Step::models, false, Step::permissions, Step::shortcut},
      {Step::permissions, false, Step::tryInput, Step::models},
      {Step::tryInput, false, Step::tryInput, Step::permissions},
      {Step::tryInput, true, Step::ready, Step::permissions},
      {Step::ready, false, Step::ready, Step::tryInput},
      {Step::ready, true, Step::ready, Step::tryInput},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VoiceOnboardingModel::rawValue(c.from) * 10 + c.trialSucceeded);
    VoiceOnboardingModel model;
    if (c.trialSucceeded) {
      model.observeFirstVoiceTrial(VoiceSessionState::Listening{}, "", "");
      model.observeFirstVoiceTrial(VoiceSessionState::Inserted{}, "hi", "hi");
      ASSERT_TRUE(model.didCompleteFirstVoiceInput());
    }
    model.setStep(c.from);
    model.advance();
    EXPECT_EQ(model.step(), c.afterAdvance);
    model.setStep(c.from);
    model.goBack();
    EXPECT_EQ(model.step(), c.afterBack);
  }
}

TEST(VoiceOnboardingModel, StepSignalFiresOnlyForAChange) {
  VoiceOnboardingModel model;
  std::vector<Step> seen;
  auto connection = model.stepChanged.connect([&](Step s) { seen.push_back(s); });
  model.goBack();          // stays at value
  model.setStep(Step::value);
  model.advance();
  model.setStep(Step::tryInput);
  model.advance();         // locked
  model.restart();
  EXPECT_EQ(seen, (std::vector<Step>{Step::shortcut, Step::tryInput, Step::value}));
}

// A sequence of session reports at the trial step, and whether it ends in success.
struct TrialReport {
  VoiceSessionState state;
  std::string field;
  std::string transcript;
};
struct TrialCase {
  std::string name;
  std::vector<TrialReport> reports;
  bool completes;
};

VoiceSessionState listening() { return VoiceSessionState::Listening{}; }
VoiceSessionState inserted() { return VoiceSessionState::Inserted{}; }
VoiceSessionState processing() { return VoiceSessionState::Processing{}; }
VoiceSessionState readyState() { return VoiceSessionState::Ready{}; }
VoiceSessionState idle() { return VoiceSessionState::Idle{}; }
VoiceSessionState submitted() { return VoiceSessionState::SubmittedUnconfirmed{}; }

TEST(VoiceOnboardingModel, FirstVoiceTrialSequences) {
  const std::string e = "\u00E9";          // é precomposed
  const std::string eDecomposed = "e\u0301";  // e + combining acute
  const std::vector<TrialCase> cases = {
      {"listening, inserted, then the text arrives",
       {{listening(), "", ""}, {inserted(), "", "hello there"}, {inserted(), "hello there.", "hello there"}},
       true},
      {"inserted with the text already in the field",
       {{listening(), "", ""}, {processing(), "", ""}, {inserted(), "hello there.", "hello there"}},
       true},
      {"idle after inserted still evaluates", {{listening(), "", ""}, {inserted(), "", "ok"}, {idle(), "ok", "ok"}},
       true},
      {"inserted without listening", {{inserted(), "", "hello"}, {inserted(), "hello", "hello"}}, false},
      {"failed after inserted clears the evidence",
       {{listening(), "", ""}, {inserted(), "", "hello"}, {VoiceSessionState::failed("x"), "", "hello"},
        {idle(), "hello", "hello"}},
       false},
      {"ready only: a result pasted by hand", {{listening(), "", ""}, {readyState(), "hello", "hello"}}, false},
      {"submitted unconfirmed only", {{listening(), "", ""}, {submitted(), "hello", "hello"}}, false},
      {"ready after an inserted report of the same attempt",
       {{listening(), "", ""}, {inserted(), "", "hello"}, {readyState(), "hello", "hello"}},
       true},
      {"baseline unchanged although it holds the transcript",
       {{listening(), "hello there", ""}, {inserted(), "hello there", "hello there"}},
       false},
      {"baseline canonically equivalent counts as unchanged",
       {{listening(), "caf" + e, ""}, {inserted(), "caf" + eDecomposed, "caf"}},
       false},
      {"empty transcript", {{listening(), "", ""}, {inserted(), "typed", ""}}, false},
      {"transcript of spaces is not empty", {{listening(), "a", ""}, {inserted(), "a   b", "   "}}, true},
      {"letter case differs", {{listening(), "", ""}, {inserted(), "Hello there", "hello there"}}, false},
      {"no trimming of the transcript", {{listening(), "", ""}, {inserted(), "hello", " hello"}}, false},
      {"canonical: decomposed field, precomposed transcript",
       {{listening(), "", ""}, {inserted(), "caf" + eDecomposed + " au lait", "caf" + e}},
       true},
      {"canonical: precomposed field, decomposed transcript",
       {{listening(), "", ""}, {inserted(), "caf" + e + "!", "caf" + eDecomposed}},
       true},
      {"a plain letter inside a grapheme cluster", {{listening(), "", ""}, {inserted(), "caf" + e, "caf" + std::string("e")}},
       false},
      {"a plain letter inside a decomposed cluster",
       {{listening(), "", ""}, {inserted(), "caf" + eDecomposed, "cafe"}},
       false},
      {"a later match on whole clusters counts",
       {{listening(), "", ""}, {inserted(), "caf" + e + " cafe", "cafe"}},
       true},
      {"a new listening starts a fresh baseline",
       {{listening(), "", ""}, {inserted(), "", "one"}, {listening(), "one", ""}, {inserted(), "one", "one"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceOnboardingModel model;
    model.setStep(Step::tryInput);
    for (const auto& r : c.reports) model.observeFirstVoiceTrial(r.state, r.field, r.transcript);
    EXPECT_EQ(model.didCompleteFirstVoiceInput(), c.completes);
    if (c.completes) {
      model.advance();
      EXPECT_EQ(model.step(), Step::ready);
    }
  }
}

TEST(VoiceOnboardingModel, ListeningRecordsTheBaselineAndEveryReportTheTexts) {
  VoiceOnboardingModel model;
  model.observeFirstVoiceTrial(listening(), "before", "old");
  EXPECT_TRUE(model.voiceAttemptStarted());
  EXPECT_FALSE(model.verifiedInsertionObserved());
  EXPECT_EQ(model.textBeforeVoiceAttempt(), "before");
  EXPECT_EQ(model.latestFinalTranscript(), "old");
  model.observeFirstVoiceTrial(inserted(), "before", "new");
  EXPECT_TRUE(model.verifiedInsertionObserved());
  EXPECT_EQ(model.latestTestText(), "before");
  EXPECT_EQ(model.latestFinalTranscript(), "new");
  model.observeFirstVoiceTrial(VoiceSessionState::failed("no"), "x", "y");
  EXPECT_FALSE(model.voiceAttemptStarted());
  EXPECT_FALSE(model.verifiedInsertionObserved());
  EXPECT_EQ(model.latestTestText(), "x");
  EXPECT_EQ(model.latestFinalTranscript(), "y");
}

TEST(VoiceOnboardingModel, SuccessEndsTheAttemptAndSurvivesANewOne) {
  VoiceOnboardingModel model;
  std::vector<bool> published;
  auto connection = model.didCompleteFirstVoiceInputChanged.connect([&](bool v) { published.push_back(v); });
  model.observeFirstVoiceTrial(listening(), "", "");
  model.observeFirstVoiceTrial(inserted(), "hi", "hi");
  EXPECT_TRUE(model.didCompleteFirstVoiceInput());
  EXPECT_FALSE(model.voiceAttemptStarted());
  EXPECT_TRUE(model.verifiedInsertionObserved());
  // A second attempt that fails leaves the success as it was.
  model.observeFirstVoiceTrial(listening(), "hi", "");
  model.observeFirstVoiceTrial(VoiceSessionState::failed("x"), "hi", "");
  EXPECT_TRUE(model.didCompleteFirstVoiceInput());
  model.observeFirstVoiceTrial(listening(), "hi", "");
  model.observeFirstVoiceTrial(inserted(), "hi hi", "hi");
  EXPECT_EQ(published, std::vector<bool>{true});
}

TEST(VoiceOnboardingModel, ResetAndRestart) {
  VoiceOnboardingModel model;
  model.setHasClaimedAutomaticPresentation(true);
  model.setStep(Step::tryInput);
  model.observeFirstVoiceTrial(listening(), "", "");
  model.observeFirstVoiceTrial(inserted(), "hi", "hi");
  ASSERT_TRUE(model.didCompleteFirstVoiceInput());
  model.advance();

  model.resetFirstVoiceTrial();
  EXPECT_FALSE(model.didCompleteFirstVoiceInput());
  EXPECT_FALSE(model.verifiedInsertionObserved());
  EXPECT_EQ(model.latestTestText(), "");
  EXPECT_EQ(model.step(), Step::ready);
  EXPECT_TRUE(model.hasClaimedAutomaticPresentation());

  // restart() clears the trial before the step moves: an observer of the step already sees a
  // cleared trial.
  model.observeFirstVoiceTrial(listening(), "", "");
  model.observeFirstVoiceTrial(inserted(), "hi", "hi");
  bool trialClearedAtStepChange = false;
  auto connection = model.stepChanged.connect([&](Step) { trialClearedAtStepChange = !model.didCompleteFirstVoiceInput(); });
  model.restart();
  EXPECT_TRUE(trialClearedAtStepChange);
  EXPECT_EQ(model.step(), Step::value);
  EXPECT_TRUE(model.hasClaimedAutomaticPresentation());
}

TEST(VoiceOnboardingModel, SpeechPreflightTable) {
  struct Row {
    bool available, local, onDevice;
    Preflight expected;
  };
  const std::vector<Row> rows = {
      {false, false, false, Preflight::recognizerUnavailable}, {false, false, true, Preflight::recognizerUnavailable},
      {false, true, false, Preflight::recognizerUnavailable},  {false, true, true, Preflight::recognizerUnavailable},
      {true, false, false, Preflight::appleSpeechReady},       {true, false, true, Preflight::appleSpeechReady},
      {true, true, true, Preflight::onDeviceReady},            {true, true, false, Preflight::onDeviceUnavailable},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(VoiceOnboardingModel::speechPreflightState(r.available, r.local, r.onDevice), r.expected)
        << r.available << r.local << r.onDevice;
  }
}

}  // namespace
}  // namespace kiv
