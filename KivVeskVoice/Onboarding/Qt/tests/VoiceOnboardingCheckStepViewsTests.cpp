// The permissions, trial and ready steps over the scripted controller, offscreen: the rows'
// presses and dimming, the readiness line and its guidance, the warning card's recovery, the
// preflight card's switches, the test field, the result card and the helper's row.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingCheckStepViews.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingView.h"
#include "common/ManualExecutor.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace kiv {
namespace {

using testing::flushEvents;
using Step = VoiceOnboardingModel::Step;
using Focus = VoiceOnboardingFocusTarget;
using P = VoicePermissionState;

class CheckSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::offscreenApplication();
    model.pushToTalkName = "Right Ctrl";
    model.conductorKeyName = "Menu";
  }
  void TearDown() override {
    view.reset();
    flushEvents();
  }
  void open(Step step) {
    onboarding.setStep(step);
    view = std::make_unique<VoiceOnboardingView>(
        VoiceOnboardingView::Context{model, onboarding, main, defaults, [] {}});
    view->resize(760, 900);
    view->show();
    flushEvents();
    main.runUntilIdle();
    model.calls.clear();
  }
  void publish() {
    model.publish();
    flushEvents();
  }
  VoiceOnboardingPermissionsStepView* permissions() const {
    return dynamic_cast<VoiceOnboardingPermissionsStepView*>(view->content());
  }
  VoiceOnboardingTrialStepView* trial() const { return dynamic_cast<VoiceOnboardingTrialStepView*>(view->content()); }

  ManualExecutor main;
  SimulatedVoiceAppController model;
  VoiceOnboardingModel onboarding;
  InMemoryPreferencesStore defaults;
  std::unique_ptr<VoiceOnboardingView> view;
};

TEST_F(CheckSteps, NothingGrantedPointsToTheMicrophoneAndDimsWhatMustWait) {
  model.microphone = model.speech = model.accessibility = model.inputMonitoring = P::notDetermined;
  model.speechPermissionAuthorized = false;
  model.speechIsLocal = false;
  open(Step::permissions);
  ASSERT_TRUE(permissions());
  const auto& rows = permissions()->rows();
  EXPECT_TRUE(rows[0]->row().isPrimaryAction);
  EXPECT_EQ(rows[0]->stateLabel()->text(), "Not requested");
  EXPECT_TRUE(rows[0]->isEnabled());
  EXPECT_FALSE(rows[1]->isEnabled());
  EXPECT_DOUBLE_EQ(rows[1]->opacity(), 0.45);
  ASSERT_TRUE(rows[1]->actionPill()) << "a dimmed row still shows its pill";
  EXPECT_TRUE(rows[1]->actionPill()->isVisible());
  EXPECT_FALSE(rows[2]->isEnabled());
  EXPECT_TRUE(rows[3]->isEnabled());
  EXPECT_DOUBLE_EQ(rows[3]->opacity(), 1.0);
  EXPECT_TRUE(permissions()->readiness()->text().endsWith("Next: allow Microphone"));
  // Each row is one button for a screen reader: named as the permission, its state read after.
  for (const auto* row : rows) {
    EXPECT_EQ(row->accessibleName().toStdString(), row->row().title);
    EXPECT_EQ(row->accessibleDescription().toStdString(), row->row().stateTitle());
  }
  EXPECT_FALSE(permissions()->guidance()->isVisible());
  EXPECT_FALSE(permissions()->testBuildNotice()->isVisible());

  // A press anywhere in an enabled row runs its request at once; a dimmed one does nothing.
  QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(rows[0]->width() / 2, rows[0]->height() / 2));
  QTest::mouseClick(rows[3], Qt::LeftButton, {}, QPoint(40, rows[3]->height() - 14));
  QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(rows[1]->width() / 2, rows[1]->height() / 2));
  EXPECT_EQ(model.calls, (std::vector<std::string>{"requestMicrophonePermission", "requestInputMonitoringPermission"}));

  permissions()->refreshButton()->click();
  EXPECT_EQ(model.count("refreshPermissionsAndRoute"), 1);
}

TEST_F(CheckSteps, AllowedRowsAreNoButtonsAndADeniedRequestShowsWhatToDoHere) {
  model.accessibility = P::denied;
  model.adHocTestBuild = true;
  model.unopenedSettingsLink = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  open(Step::permissions);
  const auto& rows = permissions()->rows();
  EXPECT_FALSE(rows[0]->actionPill());
  EXPECT_EQ(rows[0]->stateLabel()->text(), "Allowed");
  QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(rows[0]->width() / 2, rows[0]->height() / 2));
  EXPECT_TRUE(model.calls.empty());
  EXPECT_EQ(rows[2]->stateLabel()->text(), "Not allowed");
  EXPECT_TRUE(rows[2]->row().isPrimaryAction);
  EXPECT_TRUE(permissions()->guidance()->isVisible());
  EXPECT_EQ(permissions()->guidance()->text().toStdString(),
            SystemSettingsGuidance::sentence(SystemSettingsAnchor::accessibility));
  EXPECT_TRUE(permissions()->testBuildNotice()->isVisible());

  // Granted and read again: the guidance goes, the line turns to the next need.
  model.accessibility = P::authorized;
  model.hotKeyRegistered = false;
  publish();
  EXPECT_FALSE(permissions()->guidance()->isVisible());
  EXPECT_TRUE(permissions()->readiness()->text().endsWith("Choose another dictation shortcut before the first test."));
}

TEST_F(CheckSteps, TheWarningCardLeadsToTheShortcutOptions) {
  model.hotKeyRegistered = false;
  open(Step::tryInput);
  ASSERT_TRUE(trial());
  EXPECT_TRUE(trial()->readinessCard()->isVisible());
  EXPECT_EQ(trial()->recoveryButton()->text(), "Review shortcut");
  model.busy = true;
  publish();
  EXPECT_FALSE(trial()->recoveryButton()->isEnabled());
  model.busy = false;
  publish();
  trial()->recoveryButton()->click();
  flushEvents();
  main.runUntilIdle();
  EXPECT_EQ(onboarding.step(), Step::shortcut);
  EXPECT_TRUE(view->windowModel().showsShortcutOptions());
  EXPECT_EQ(view->focusHistory().back(), Focus::shortcutStatus);
}

TEST_F(CheckSteps, SpeechOptionsMoveOnlyTheScreenReaderFocusToTheCard) {
  model.speechAvailability = {true, false};
  open(Step::tryInput);
  EXPECT_EQ(trial()->recoveryButton()->text(), "Review speech options");
  auto* card = trial()->speechCard();
  EXPECT_EQ(card->accessibleName(), "Speech setup for your first input");
  ASSERT_TRUE(card->switchButton());
  EXPECT_EQ(card->switchButton()->text(), "Allow Apple Speech for dictation");
  trial()->recoveryButton()->click();
  main.runUntilIdle();
  EXPECT_EQ(onboarding.step(), Step::tryInput);
  EXPECT_EQ(view->focusHistory().back(), Focus::speechCard);
  EXPECT_EQ(view->focusElement(Focus::speechCard), card);
}

TEST_F(CheckSteps, PreflightSwitchesWriteOppositeValuesAndWaitWhileBusy) {
  model.speechAvailability = {true, false};
  open(Step::tryInput);
  auto* card = trial()->speechCard();
  EXPECT_TRUE(model.onDevice);
  card->switchButton()->click();
  EXPECT_FALSE(model.onDevice) << "Allow Apple Speech writes false";
  // The controller now recognizes with the system service, which knows the language.
  model.speechIsLocal = false;
  model.speechAvailability = {true, true};
  publish();
  ASSERT_TRUE(card->switchButton());
  EXPECT_EQ(card->switchButton()->text(), "Require on-device speech recognition");
  model.busy = true;
  model.state = VoiceSessionState::Listening{};
  publish();
  EXPECT_FALSE(card->switchButton()->isEnabled());
  EXPECT_TRUE(card->refreshButton()->isEnabled());
  card->refreshButton()->click();
  EXPECT_EQ(model.count("refreshPermissionsAndRoute"), 1);
  model.busy = false;
  model.state = VoiceSessionState::Idle{};
  publish();
  card->switchButton()->click();
  EXPECT_TRUE(model.onDevice);
  EXPECT_EQ(model.count("setOnDeviceOnly"), 2) << "the card never writes without a press";

  model.speechAvailability = {false, false};
  publish();
  EXPECT_FALSE(card->switchButton());
  EXPECT_EQ(card->headline()->text().endsWith("Speech recognition is currently unavailable."), true);
}

TEST_F(CheckSteps, TypingDoesNotCompleteTheTrialAndTheTextOutlivesTheModelsStep) {
  open(Step::permissions);
  view->nextButton()->click();
  flushEvents();
  main.runUntilIdle();
  ASSERT_TRUE(trial());
  // Entering the step puts the keyboard into the test editor, one turn after the title.
  EXPECT_EQ(view->focusElement(Focus::testEditor), trial()->testEditor());
  EXPECT_EQ(view->focusHistory().back(), Focus::testEditor);
  EXPECT_FALSE(trial()->readinessCard()->isVisible());
  EXPECT_TRUE(trial()->status()->text().endsWith("Waiting for your voice"));
  EXPECT_FALSE(view->nextButton()->isEnabled());
  QTest::keyClicks(trial()->testEditor(), "KivVoice is ready for my first voice input.");
  EXPECT_EQ(view->windowModel().testText(), "KivVoice is ready for my first voice input.");
  EXPECT_TRUE(trial()->status()->text().endsWith("Waiting for your voice"));
  EXPECT_FALSE(view->nextButton()->isEnabled());

  trial()->changeModelButton()->click();
  flushEvents();
  EXPECT_EQ(onboarding.step(), Step::models);
  view->nextButton()->click();
  view->nextButton()->click();
  flushEvents();
  ASSERT_TRUE(trial());
  EXPECT_EQ(trial()->testEditor()->toPlainText(), "KivVoice is ready for my first voice input.");
}

TEST_F(CheckSteps, TheResultCardAndCopy) {
  open(Step::tryInput);
  EXPECT_FALSE(trial()->resultCard()->isVisible());
  model.state = VoiceSessionState::Ready{};
  model.needsInsertion = true;
  model.detail = "The field could not be verified. The result is ready to copy.";
  publish();
  EXPECT_TRUE(trial()->resultCard()->isVisible());
  EXPECT_TRUE(trial()->status()->text().endsWith("Copy or insert manually"));
  ASSERT_TRUE(trial()->copyButton()->isVisible());
  trial()->copyButton()->click();
  EXPECT_EQ(model.count("copyReadyText"), 1);
  model.needsInsertion = false;
  model.detail = "Copied to the clipboard by your explicit request.";
  publish();
  EXPECT_FALSE(trial()->copyButton()->isVisible());
  EXPECT_FALSE(onboarding.didCompleteFirstVoiceInput()) << "copying is no proof";
  model.state = VoiceSessionState::failed("");
  model.detail = "";
  publish();
  EXPECT_FALSE(trial()->resultCard()->isVisible());
  EXPECT_TRUE(trial()->status()->text().endsWith("Voice input needs attention"));
}

TEST_F(CheckSteps, OnlyTheUserOpensTheHelperRowWhichActsOnTheStateAtThePress) {
  model.compatibilityState = InputMethodCompatibilityService::State::invalidInstallation;
  open(Step::tryInput);
  EXPECT_FALSE(trial()->compatibilityDisclosure()->isChecked());
  EXPECT_FALSE(trial()->compatibilityRow()->isVisible());
  EXPECT_EQ(model.count("refreshInputCompatibility"), 0);
  trial()->compatibilityDisclosure()->click();
  flushEvents();
  EXPECT_TRUE(trial()->compatibilityRow()->isVisible());
  EXPECT_EQ(model.count("refreshInputCompatibility"), 1) << "refreshed as it comes on screen";
  EXPECT_EQ(trial()->compatibilityRow()->button()->text(), "Remove invalid helper");
  trial()->compatibilityRow()->button()->click();
  EXPECT_EQ(model.count("removeInputCompatibility"), 1) << "removed at once, no alert";
  // The service moved on before the next press; the press follows it.
  model.compatibilityState = InputMethodCompatibilityService::State::ready;
  trial()->compatibilityRow()->button()->click();
  EXPECT_EQ(model.count("removeInputCompatibility"), 1);
  EXPECT_EQ(model.count("installAndEnableInputCompatibility"), 0);
  model.compatibilityState = InputMethodCompatibilityService::State::installedDisabled;
  model.compatibilityDetail = "The input source could not be enabled.";
  publish();
  EXPECT_TRUE(trial()->compatibilityRow()->status()->text() == "Optional");
  EXPECT_TRUE(trial()->compatibilityRow()->detail()->isVisible());
  trial()->compatibilityRow()->button()->click();
  EXPECT_EQ(model.count("installAndEnableInputCompatibility"), 1);
}

TEST_F(CheckSteps, TheReadyStepNamesWhereRecognitionRuns) {
  open(Step::ready);
  auto* ready = dynamic_cast<VoiceOnboardingReadyStepView*>(view->content());
  ASSERT_TRUE(ready);
  EXPECT_TRUE(ready->summary()->text().startsWith("KivVoice is ready. Hold Dictation"));
  EXPECT_EQ(ready->conductorCard()->keyCap()->text(), "Menu");
  model.speechIsLocal = false;
  publish();
  EXPECT_TRUE(ready->summary()->text().contains("Apple Speech is enabled"));
}

}  // namespace
}  // namespace kiv
