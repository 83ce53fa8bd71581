#include "KivVeskVoice/Onboarding/VoiceOnboardingAutoPresenter.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingIntroSteps.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingWindowModel.h"
#include "common/ManualExecutor.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv {
namespace {

using Step = VoiceOnboardingModel::Step;
using Focus = VoiceOnboardingFocusTarget;

TEST(VoiceOnboardingFooter, EnablingTable) {
  struct Row {
    Step step;
    bool busy;
    bool trialDone;
    // back, skip, next shown/enabled, start shown/enabled
    bool back, skipShown, skip, nextShown, next, startShown, start;
    std::string nextTitle;
  };
  const std::vector<Row> rows = {
      {Step::value, false, false, false, true, true, true, true, false, false, "Next"},
      {Step::shortcut, false, false, true, true, true, true, true, false, false, "Next"},
      {Step::models, false, false, true, true, true, true, true, false, false, "Next"},
      {Step::permissions, false, false, true, true, true, true, true, false, false, "Next"},
      {Step::tryInput, false, false, true, true, true, true, false, false, false, "Continue"},
      {Step::tryInput, false, true, true, true, true, true, true, false, false, "Continue"},
      {Step::ready, false, true, true, false, false, false, false, true, true, "Next"},
      {Step::value, true, false, false, true, false, true, false, false, false, "Next"},
      {Step::shortcut, true, false, false, true, false, true, false, false, false, "Next"},
      {Step::tryInput, true, true, false, true, false, true, false, false, false, "Continue"},
      {Step::ready, true, true, false, false, false, false, false, true, false, "Next"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(VoiceOnboardingModel::rawValue(r.step) * 100 + r.busy * 10 + r.trialDone);
    auto f = VoiceOnboardingFooter::make(r.step, r.busy, r.trialDone);
    EXPECT_EQ(f.back, (VoiceOnboardingFooter::Button{"Back", true, r.back}));
    EXPECT_EQ(f.skip, (VoiceOnboardingFooter::Button{"Skip", r.skipShown, r.skip}));
    EXPECT_EQ(f.next, (VoiceOnboardingFooter::Button{r.nextTitle, r.nextShown, r.next}));
    EXPECT_EQ(f.start, (VoiceOnboardingFooter::Button{"Start using KivVoice", r.startShown, r.start}));
    EXPECT_EQ(f.defaultIsStart, r.step == Step::ready);
  }
}

TEST(VoiceOnboardingHeader, TitlesFollowTheSpeechInEffectWhereTheyDiffer) {
  for (Step step : VoiceOnboardingModel::allSteps) {
    const bool differs = step == Step::shortcut || step == Step::ready;
    EXPECT_EQ(VoiceOnboardingHeader::stepTitle(step, true) != VoiceOnboardingHeader::stepTitle(step, false), differs);
  }
  EXPECT_EQ(VoiceOnboardingHeader::stepTitle(Step::shortcut, false),
            "One key for supported text. Conductor needs on-device speech.");
  EXPECT_EQ(VoiceOnboardingHeader::stepTitle(Step::ready, true),
            "You\u2019re ready for supported voice input and actions");
  EXPECT_EQ(VoiceOnboardingHeader::stepTitle(Step::models, false), "Choose how your voice becomes text");
  EXPECT_EQ(VoiceOnboardingHeader::stepCounter(Step::value), "Step 1 of 6");
  EXPECT_EQ(VoiceOnboardingHeader::stepCounter(Step::ready), "Step 6 of 6");
}

// The window model over a scripted reading of the controller, recording every action.
class WindowModelTest : public ::testing::Test {
 protected:
  VoiceOnboardingInputs baseInputs() {
    VoiceOnboardingInputs in;
    in.pushToTalkShortcutDisplayName = "Right Ctrl";
    in.conductorShortcutDisplayName = "Menu";
    return in;
  }
  void make(VoiceOnboardingInputs in) {
    window = std::make_unique<VoiceOnboardingWindowModel>(
        main, onboarding, defaults, std::move(in),
        VoiceOnboardingWindowModel::Actions{[this] { log.push_back("refresh"); },
                                            [this](Focus f) { focus.push_back(f); },
                                            [this] { log.push_back("dismiss"); }});
  }
  ManualExecutor main;
  VoiceOnboardingModel onboarding;
  InMemoryPreferencesStore defaults;
  std::unique_ptr<VoiceOnboardingWindowModel> window;
  std::vector<std::string> log;
  std::vector<Focus> focus;
};

TEST_F(WindowModelTest, NoHandlerRunsForTheInitialValues) {
  auto in = baseInputs();
  in.isHotKeyRegistered = false;
  in.sessionState = VoiceSessionState::Listening{};
  onboarding.setStep(Step::shortcut);
  make(in);
  window->update(in);  // the same reading again
  main.runUntilIdle();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(focus.empty());
  EXPECT_FALSE(window->showsShortcutOptions());
}

TEST_F(WindowModelTest, AppearingRefreshesAndFocusesTheTitle) {
  make(baseInputs());
  window->appear();
  main.runUntilIdle();
  EXPECT_EQ(log, std::vector<std::string>{"refresh"});
  EXPECT_EQ(focus, std::vector<Focus>{Focus::stepHeading});
}

// The shortcut status gets the focus one main-actor turn after the title, so it keeps it.
TEST_F(WindowModelTest, RecoveryFocusLandsAfterTheTitle) {
  auto in = baseInputs();
  in.isHotKeyRegistered = false;
  onboarding.setStep(Step::shortcut);
  make(in);
  window->appear();
  EXPECT_TRUE(window->showsShortcutOptions());
  EXPECT_EQ(focus, std::vector<Focus>{Focus::stepHeading});
  main.runUntilIdle();
  EXPECT_EQ(focus, (std::vector<Focus>{Focus::stepHeading, Focus::shortcutStatus}));

  // Reaching the step from the one before does the same.
  focus.clear();
  window->back();
  window->setShowsShortcutOptions(false);
  main.runUntilIdle();
  focus.clear();
  window->next();
  EXPECT_TRUE(window->showsShortcutOptions());
  main.runUntilIdle();
  EXPECT_EQ(focus, (std::vector<Focus>{Focus::stepHeading, Focus::shortcutStatus}));
}

TEST_F(WindowModelTest, LosingTheHotKeyAtTheShortcutStepOpensTheOptions) {
  onboarding.setStep(Step::shortcut);
  make(baseInputs());
  auto in = baseInputs();
  in.isHotKeyRegistered = false;
  window->update(in);
  EXPECT_TRUE(window->showsShortcutOptions());
  EXPECT_TRUE(focus.empty());
  main.runUntilIdle();
  EXPECT_EQ(focus, std::vector<Focus>{Focus::shortcutStatus});
  // Regaining it changes only the texts.
  in.isHotKeyRegistered = true;
  window->update(in);
  main.runUntilIdle();
  EXPECT_TRUE(window->showsShortcutOptions());
  EXPECT_EQ(focus.size(), 1u);

  // Elsewhere a lost hot key moves nothing.
  onboarding.setStep(Step::models);
  focus.clear();
  in.isHotKeyRegistered = false;
  window->update(in);
  main.runUntilIdle();
  EXPECT_TRUE(focus.empty());
}

TEST_F(WindowModelTest, StepChangesMoveFocusAndReadPermissions) {
  make(baseInputs());
  onboarding.setStep(Step::permissions);
  EXPECT_EQ(log, std::vector<std::string>{"refresh"});
  onboarding.setStep(Step::tryInput);
  EXPECT_EQ(focus, (std::vector<Focus>{Focus::stepHeading, Focus::stepHeading}));
  main.runUntilIdle();
  EXPECT_EQ(focus, (std::vector<Focus>{Focus::stepHeading, Focus::stepHeading, Focus::testEditor}));
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(WindowModelTest, DeferredFocusIsDroppedWhenTheWindowGoes) {
  auto in = baseInputs();
  in.isHotKeyRegistered = false;
  onboarding.setStep(Step::shortcut);
  make(in);
  window->appear();
  window.reset();
  main.runUntilIdle();
  EXPECT_EQ(focus, std::vector<Focus>{Focus::stepHeading});
}

// The trial step reports session states and text changes; other steps report nothing.
TEST_F(WindowModelTest, TrialReportsReachTheModelOnlyAtTheTrialStep) {
  make(baseInputs());
  auto in = baseInputs();
  in.sessionState = VoiceSessionState::Listening{};
  window->update(in);
  EXPECT_FALSE(onboarding.voiceAttemptStarted());

  onboarding.setStep(Step::tryInput);
  in.sessionState = VoiceSessionState::Idle{};
  window->update(in);
  in.sessionState = VoiceSessionState::Listening{};
  window->update(in);
  EXPECT_TRUE(onboarding.voiceAttemptStarted());
  in.sessionState = VoiceSessionState::Inserted{};
  in.finalTranscript = "hello there";
  window->update(in);
  EXPECT_FALSE(onboarding.didCompleteFirstVoiceInput());
  EXPECT_FALSE(window->footer().next.isEnabled);
  // The text reaches the field after the inserted state.
  window->setTestText("hello there.");
  EXPECT_TRUE(onboarding.didCompleteFirstVoiceInput());
  EXPECT_TRUE(window->footer().next.isEnabled);
  window->next();
  EXPECT_EQ(onboarding.step(), Step::ready);
}

TEST_F(WindowModelTest, SkipAndStartStoreCompletionThenClose) {
  make(baseInputs());
  window->skip();
  EXPECT_TRUE(defaults.boolValue(VoiceOnboardingPreferences::completedKey));
  EXPECT_EQ(log, std::vector<std::string>{"dismiss"});

  defaults.remove(VoiceOnboardingPreferences::completedKey);
  log.clear();
  onboarding.setStep(Step::ready);
  log.clear();
  window->performDefaultAction();  // Return presses "Start using KivVoice"
  EXPECT_TRUE(defaults.boolValue(VoiceOnboardingPreferences::completedKey));
  EXPECT_EQ(log, std::vector<std::string>{"dismiss"});
}

TEST_F(WindowModelTest, DisabledButtonsDoNothing) {
  auto in = baseInputs();
  in.isBusy = true;
  make(in);
  onboarding.setStep(Step::shortcut);
  window->back();
  window->next();
  window->skip();
  window->performDefaultAction();
  EXPECT_EQ(onboarding.step(), Step::shortcut);
  EXPECT_FALSE(defaults.contains(VoiceOnboardingPreferences::completedKey));
  EXPECT_TRUE(log.empty());
  // At the trial, Return does not pass a trial that has not succeeded.
  in.isBusy = false;
  window->update(in);
  onboarding.setStep(Step::tryInput);
  window->performDefaultAction();
  EXPECT_EQ(onboarding.step(), Step::tryInput);
}

TEST_F(WindowModelTest, OnlyTheModelsStepHasNoScrollArea) {
  make(baseInputs());
  for (Step step : VoiceOnboardingModel::allSteps) {
    onboarding.setStep(step);
    EXPECT_EQ(window->contentScrolls(), step != Step::models);
  }
}

// The presenter on the manual executor.
class PresenterTest : public ::testing::Test {
 protected:
  ManualExecutor main;
  VoiceOnboardingModel onboarding;
  InMemoryPreferencesStore defaults;
  int opened = 0;
  std::unique_ptr<VoiceOnboardingAutoPresenter> make() {
    return std::make_unique<VoiceOnboardingAutoPresenter>(main, onboarding, defaults, [this] {
      ++opened;
      EXPECT_EQ(onboarding.step(), Step::value);
      EXPECT_FALSE(onboarding.didCompleteFirstVoiceInput());
    });
  }
};

TEST_F(PresenterTest, OpensOncePerProcessAfterRestartingTheModel) {
  onboarding.setStep(Step::tryInput);
  onboarding.observeFirstVoiceTrial(VoiceSessionState::Listening{}, "", "");
  onboarding.observeFirstVoiceTrial(VoiceSessionState::Inserted{}, "a", "a");
  auto presenter = make();
  presenter->appear();
  EXPECT_EQ(opened, 0);  // a main-actor task, not at once
  main.runUntilIdle();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(onboarding.hasClaimedAutomaticPresentation());
  EXPECT_EQ(onboarding.step(), Step::value);

  // The main window shown again, and another main window's presenter: nothing more.
  presenter->appear();
  main.runUntilIdle();
  auto second = make();
  second->appear();
  main.runUntilIdle();
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(defaults.contains(VoiceOnboardingPreferences::completedKey));
}

TEST_F(PresenterTest, NeverOpensWhenCompleted) {
  defaults.set(VoiceOnboardingPreferences::completedKey, true);
  onboarding.setStep(Step::permissions);
  auto presenter = make();
  presenter->appear();
  main.runUntilIdle();
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(onboarding.hasClaimedAutomaticPresentation());
  EXPECT_EQ(onboarding.step(), Step::permissions);
}

TEST_F(PresenterTest, APresenterGoneBeforeItsTaskRunsOpensNothing) {
  auto presenter = make();
  presenter->appear();
  presenter.reset();
  main.runUntilIdle();
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(onboarding.hasClaimedAutomaticPresentation());
}

TEST(VoiceOnboardingIntroSteps, WelcomeFollowsTheSpeechInEffect) {
  VoiceOnboardingInputs in;
  in.pushToTalkShortcutDisplayName = "Right Ctrl";
  auto local = VoiceOnboardingWelcomeStep::make(in);
  EXPECT_EQ(local.introduction,
            "In a supported text field, hold Right Ctrl and speak. Release to insert clear text; when direct insertion "
            "is unavailable, the result stays ready to Copy.");
  EXPECT_EQ(local.gestureShortcut, "Right Ctrl");
  EXPECT_EQ(local.trustCallout.rfind("Your audio stays on this Mac.", 0), 0u);
  in.effectiveSpeechIsLocal = false;
  EXPECT_EQ(VoiceOnboardingWelcomeStep::make(in).trustCallout.rfind("Apple\u2019s speech service", 0), 0u);
}

TEST(VoiceOnboardingIntroSteps, ShortcutStepByRegistrationSpeechAndBusy) {
  VoiceOnboardingInputs in;
  in.pushToTalkShortcutDisplayName = "Right Ctrl";
  in.conductorShortcutDisplayName = "Menu";
  auto s = VoiceOnboardingShortcutStep::make(in);
  EXPECT_EQ(s.disclosureTitle, "Change the dictation shortcut (optional)");
  EXPECT_EQ(s.status, (VoiceLabelModel{"Shortcut ready", "checkmark.circle.fill", VoiceColor::green}));
  EXPECT_EQ(s.dictationCard.shortcut, "Right Ctrl");
  EXPECT_EQ(s.dictationCard.systemImage, "text.cursor");
  // The key cap names the key that stands in for the Function key.
  EXPECT_EQ(s.conductorCard.shortcut, "Menu");
  EXPECT_EQ(s.conductorCard.detail,
            "Exact app, website, and audio commands run immediately. Calendar and Shortcuts require Review.");
  EXPECT_TRUE(s.recorderIsEnabled);

  in.isHotKeyRegistered = false;
  in.effectiveSpeechIsLocal = false;
  in.isBusy = true;
  in.shortcutMessage = "That shortcut is not supported.";
  auto t = VoiceOnboardingShortcutStep::make(in);
  EXPECT_EQ(t.disclosureTitle, "Dictation shortcut needs attention (required)");
  EXPECT_EQ(t.status, (VoiceLabelModel{"Shortcut unavailable", "exclamationmark.triangle.fill",
                                                  VoiceColor::orange}));
  EXPECT_EQ(t.dictationCard, s.dictationCard);
  EXPECT_EQ(t.conductorCard.detail.rfind("Conductor remains off while Apple Speech is enabled.", 0), 0u);
  EXPECT_EQ(t.shortcutMessage, "That shortcut is not supported.");
  EXPECT_FALSE(t.recorderIsEnabled);
}

TEST(VoiceOnboardingGestureFlow, StagesAndTheirAccessibleLabels) {
  auto stages = VoiceOnboardingGestureFlow::stages("Right %@ Ctrl");
  ASSERT_EQ(stages.size(), 3u);
  // The caller's text is the one argument, substituted unchanged.
  EXPECT_EQ(stages[0].title, "Hold Right %@ Ctrl to dictate.");
  EXPECT_EQ(stages[0].systemImage, "keyboard");
  EXPECT_EQ(stages[1].title, "Speak naturally. Insert clearly.");
  EXPECT_EQ(stages[2].systemImage, "arrow.down.doc.fill");
  EXPECT_EQ(stages[0].accessibilityLabel(), "1. Hold Right %@ Ctrl to dictate.");
  EXPECT_EQ(stages[2].accessibilityLabel(), "3. Release to insert or keep ready to Copy");
}

}  // namespace
}  // namespace kiv
