// The Getting Started window over the scripted controller, offscreen, with the main actor on a
// manual executor: the footer's enabling, what Skip, Start and closing store, the handlers
// that must not run for the initial values, the focus order of the shortcut recovery, and the
// gesture flow's two arrangements.
#include "KivVeskVoice/HotKeysInsertion/Views/RecorderButton.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingAutoPresenterView.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingCardViews.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingCheckStepViews.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingIntroStepViews.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingView.h"
#include "KivVeskVoice/Settings/Qt/VoiceLocalAISettings.h"
#include "KivVeskVoice/Settings/Qt/tests/LocalAISettingsFixture.h"
#include "KivVeskVoice/SharedViews/Qt/AdaptiveRow.h"
#include "common/ManualExecutor.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv {
namespace {

using testing::flushEvents;
using Step = VoiceOnboardingModel::Step;
using Focus = VoiceOnboardingFocusTarget;

class OnboardingWindow : public ::testing::Test {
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
  void make() {
    view = std::make_unique<VoiceOnboardingView>(
        VoiceOnboardingView::Context{model, onboarding, main, defaults, [this] { ++dismissed; }});
  }
  void open() {
    make();
    view->resize(760, 640);
    view->show();
    flushEvents();
  }
  VoiceOnboardingShortcutStepView* shortcutStep() const {
    return dynamic_cast<VoiceOnboardingShortcutStepView*>(view->content());
  }
  void pressReturn() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &press);
    flushEvents();
  }

  ManualExecutor main;
  SimulatedVoiceAppController model;
  VoiceOnboardingModel onboarding;
  InMemoryPreferencesStore defaults;
  std::unique_ptr<VoiceOnboardingView> view;
  int dismissed = 0;
};

TEST_F(OnboardingWindow, HeaderAndFooterFollowTheStep) {
  open();
  EXPECT_EQ(view->stepTitle()->text(), "Speak into supported text fields");
  EXPECT_EQ(view->stepCounter()->text(), "Step 1 of 6");
  EXPECT_EQ(view->progress()->value(), 1);
  EXPECT_EQ(view->progress()->maximum(), 6);
  EXPECT_FALSE(view->backButton()->isEnabled());
  EXPECT_TRUE(view->nextButton()->isEnabled());
  EXPECT_FALSE(view->startButton()->isVisible());
  EXPECT_GE(view->minimumWidth(), 700);
  EXPECT_GE(view->minimumHeight(), 570);

  view->nextButton()->click();
  flushEvents();
  EXPECT_EQ(onboarding.step(), Step::shortcut);
  EXPECT_EQ(view->stepTitle()->text(), "One key for supported text. One key for safe actions.");
  model.speechIsLocal = false;
  model.publish();
  EXPECT_EQ(view->stepTitle()->text(), "One key for supported text. Conductor needs on-device speech.");

  // While a dictation runs every footer button is disabled.
  model.busy = true;
  model.publish();
  EXPECT_FALSE(view->backButton()->isEnabled());
  EXPECT_FALSE(view->skipButton()->isEnabled());
  EXPECT_FALSE(view->nextButton()->isEnabled());

  model.busy = false;
  model.publish();
  onboarding.setStep(Step::tryInput);
  flushEvents();
  EXPECT_EQ(view->nextButton()->text(), "Continue");
  EXPECT_FALSE(view->nextButton()->isEnabled());
  EXPECT_TRUE(view->skipButton()->isEnabled());

  onboarding.setStep(Step::ready);
  flushEvents();
  EXPECT_FALSE(view->skipButton()->isVisible());
  EXPECT_FALSE(view->nextButton()->isVisible());
  EXPECT_TRUE(view->startButton()->isVisible());
  EXPECT_TRUE(view->startButton()->isEnabled());
  EXPECT_EQ(view->stepCounter()->text(), "Step 6 of 6");
}

// The trial's Continue unlocks only through the session's reports and the field's text; the
// field itself is the trial step's, so its text is set through the window's model here.
TEST_F(OnboardingWindow, ContinueUnlocksAfterAVerifiedTrial) {
  onboarding.setStep(Step::tryInput);
  open();
  model.state = VoiceSessionState::Listening{};
  model.publish();
  model.state = VoiceSessionState::Inserted{};
  model.transcript = "hello there";
  model.publish();
  EXPECT_FALSE(view->nextButton()->isEnabled());
  view->windowModel().setTestText("hello there.");
  EXPECT_TRUE(view->nextButton()->isEnabled());
  pressReturn();
  EXPECT_EQ(onboarding.step(), Step::ready);
}

// The window lends its test editor to dictation while the trial is on screen, and takes it
// back at every other step, when it closes and when it goes.
TEST_F(OnboardingWindow, TheTestEditorIsTheDictationTargetOnlyWhileTheTrialIsShown) {
  auto registered = [&]() -> InProcessTextTarget* {
    auto current = model.inProcessTargets.current();
    return current ? current->target : nullptr;
  };
  onboarding.setStep(Step::tryInput);
  make();
  EXPECT_EQ(registered(), nullptr) << "not on screen yet";
  view->resize(760, 640);
  view->show();
  flushEvents();
  auto* trial = dynamic_cast<VoiceOnboardingTrialStepView*>(view->content());
  ASSERT_NE(trial, nullptr);
  ASSERT_NE(registered(), nullptr);
  trial->testEditor()->setPlainText("typed by hand");
  EXPECT_EQ(registered()->text(), "typed by hand");

  onboarding.setStep(Step::ready);
  flushEvents();
  EXPECT_EQ(registered(), nullptr);
  onboarding.setStep(Step::tryInput);
  flushEvents();
  ASSERT_NE(registered(), nullptr);
  EXPECT_EQ(registered()->text(), "typed by hand");

  view->close();
  flushEvents();
  EXPECT_EQ(registered(), nullptr);
  view->show();
  flushEvents();
  EXPECT_NE(registered(), nullptr);
  view.reset();
  flushEvents();
  EXPECT_EQ(registered(), nullptr);
}

// Offsets are UTF-16 units, the text replaces the selection at the editor's cursor, the editor's
// own undo takes it back in one step, and the focus counts only inside the active window.
TEST_F(OnboardingWindow, TheTestEditorTakesTextAtItsCursorInItsOwnUndoHistory) {
  onboarding.setStep(Step::tryInput);
  open();
  auto* editor = dynamic_cast<VoiceOnboardingTrialStepView*>(view->content())->testEditor();
  InProcessTextTarget* target = model.inProcessTargets.current()->target;
  view->activateWindow();
  QApplication::setActiveWindow(view.get());
  editor->setFocus();
  flushEvents();
  EXPECT_TRUE(target->hasKeyboardFocus());

  editor->setPlainText("caf\u00e9 ab");
  target->select({5, 2});
  EXPECT_EQ(target->selection(), (AccessibilityRange{5, 2}));
  EXPECT_EQ(target->string({5, 2}), "ab");
  EXPECT_EQ(target->string({6, 2}), std::nullopt);
  target->replaceSelection("\U0001F389 x");
  EXPECT_EQ(target->text(), "caf\u00e9 \U0001F389 x");
  EXPECT_EQ(target->selection(), (AccessibilityRange{9, 0}));
  EXPECT_EQ(target->string({5, 4}), "\U0001F389 x");
  editor->undo();
  EXPECT_EQ(target->text(), "caf\u00e9 ab");

  view->skipButton()->setFocus();
  flushEvents();
  EXPECT_FALSE(target->hasKeyboardFocus());
}

TEST_F(OnboardingWindow, SkipAndStartStoreThePreferenceThenClose) {
  open();
  view->skipButton()->click();
  EXPECT_TRUE(defaults.boolValue(VoiceOnboardingPreferences::completedKey));
  EXPECT_EQ(dismissed, 1);

  defaults.remove(VoiceOnboardingPreferences::completedKey);
  onboarding.setStep(Step::ready);
  flushEvents();
  view->startButton()->click();
  EXPECT_TRUE(defaults.boolValue(VoiceOnboardingPreferences::completedKey));
  EXPECT_EQ(dismissed, 2);
}

TEST_F(OnboardingWindow, ClosingStoresNothing) {
  onboarding.setStep(Step::permissions);
  open();
  view->close();
  flushEvents();
  main.runUntilIdle();
  EXPECT_FALSE(defaults.contains(VoiceOnboardingPreferences::completedKey));
  EXPECT_EQ(dismissed, 0);
  EXPECT_EQ(onboarding.step(), Step::permissions);
}

TEST_F(OnboardingWindow, ReturnPressesTheProminentButton) {
  open();
  view->backButton()->setFocus();
  pressReturn();
  EXPECT_EQ(onboarding.step(), Step::shortcut);
  onboarding.setStep(Step::ready);
  flushEvents();
  pressReturn();
  EXPECT_TRUE(defaults.boolValue(VoiceOnboardingPreferences::completedKey));
  EXPECT_EQ(dismissed, 1);
}

// Made at the shortcut step with the hot key lost and a session listening: nothing runs
// until the window comes on screen, and a published change equal to the initial values runs
// nothing either.
TEST_F(OnboardingWindow, NoHandlerRunsForInitialValues) {
  model.hotKeyRegistered = false;
  model.state = VoiceSessionState::Listening{};
  onboarding.setStep(Step::shortcut);
  make();
  model.publish();
  main.runUntilIdle();
  EXPECT_EQ(model.count("refreshPermissionsAndRoute"), 0);
  EXPECT_TRUE(view->focusHistory().empty());
  EXPECT_FALSE(view->windowModel().showsShortcutOptions());
  EXPECT_FALSE(onboarding.voiceAttemptStarted());

  view->resize(760, 640);
  view->show();
  flushEvents();
  main.runUntilIdle();
  EXPECT_EQ(model.count("refreshPermissionsAndRoute"), 1);
  EXPECT_EQ(view->focusHistory(), (std::vector<Focus>{Focus::stepHeading, Focus::shortcutStatus}));
}

TEST_F(OnboardingWindow, ShortcutRecoveryWhenTheHotKeyIsLostAtTheStep) {
  onboarding.setStep(Step::shortcut);
  open();
  main.runUntilIdle();
  auto* step = shortcutStep();
  ASSERT_NE(step, nullptr);
  EXPECT_FALSE(step->options()->isVisible());
  EXPECT_EQ(step->disclosure()->text(), "Change the dictation shortcut (optional)");
  EXPECT_EQ(step->status()->accessibleName(), "Shortcut ready");
  EXPECT_EQ(view->focusHistory(), std::vector<Focus>{Focus::stepHeading});

  model.hotKeyRegistered = false;
  model.shortcutMessageText = "That shortcut is already in use.";
  model.publish();
  EXPECT_TRUE(step->options()->isVisible());
  EXPECT_EQ(step->disclosure()->text(), "Dictation shortcut needs attention (required)");
  EXPECT_EQ(step->status()->accessibleName(), "Shortcut unavailable");
  EXPECT_EQ(step->message()->text(), "That shortcut is already in use.");
  // The status gets the focus one main-actor turn later.
  EXPECT_EQ(view->focusHistory(), std::vector<Focus>{Focus::stepHeading});
  main.runUntilIdle();
  EXPECT_EQ(view->focusHistory(), (std::vector<Focus>{Focus::stepHeading, Focus::shortcutStatus}));
  EXPECT_EQ(view->focusElement(Focus::shortcutStatus), step->status());

  // Regaining the key changes only the title and the status; the options stay open.
  model.hotKeyRegistered = true;
  model.publish();
  main.runUntilIdle();
  EXPECT_TRUE(step->options()->isVisible());
  EXPECT_EQ(step->status()->accessibleName(), "Shortcut ready");
  EXPECT_EQ(view->focusHistory().size(), 2u);
}

// On Wayland the status follows the desktop's binding of the keys, as the main window's tiles do.
TEST_F(OnboardingWindow, OnWaylandTheShortcutStatusSaysWhetherTheDesktopBoundTheKeys) {
  onboarding.setStep(Step::shortcut);
  model.setDesktopKey(VoiceInteractionMode::dictation, {VoiceKeyDelivery::desktopBindings, ""});
  model.setDesktopKey(VoiceInteractionMode::conductor, {VoiceKeyDelivery::desktopBindings, ""});
  open();
  main.runUntilIdle();
  auto* step = shortcutStep();
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->status()->accessibleName(), "Needs a desktop key binding");
  model.setDesktopKey(VoiceInteractionMode::dictation, {VoiceKeyDelivery::portalBound, "Ctrl+Alt+Space"});
  model.setDesktopKey(VoiceInteractionMode::conductor, {VoiceKeyDelivery::portalBound, ""});
  main.runUntilIdle();
  EXPECT_EQ(step->status()->accessibleName(), "Shortcut ready (bound by the desktop)");
}

TEST_F(OnboardingWindow, ReachingTheShortcutStepWithoutAHotKeyEndsOnTheStatus) {
  model.hotKeyRegistered = false;
  open();
  main.runUntilIdle();
  view->nextButton()->click();
  flushEvents();
  main.runUntilIdle();
  EXPECT_EQ(view->focusHistory(), (std::vector<Focus>{Focus::stepHeading, Focus::stepHeading, Focus::shortcutStatus}));
  EXPECT_EQ(QApplication::focusWidget(), shortcutStep()->status());
  ASSERT_NE(shortcutStep(), nullptr);
  EXPECT_TRUE(shortcutStep()->options()->isVisible());
}

TEST_F(OnboardingWindow, TheRecorderFollowsTheSessionAndReportsToIt) {
  onboarding.setStep(Step::shortcut);
  open();
  auto* recorder = shortcutStep()->recorder();
  EXPECT_TRUE(recorder->isEnabled());
  recorder->beginRecording();
  EXPECT_TRUE(model.recorderIsActive);
  model.busy = true;
  model.publish();
  // A dictation disables the recorder and ends its recording.
  EXPECT_FALSE(recorder->isEnabled());
  EXPECT_FALSE(model.recorderIsActive);
  // The step ending ends a recording too.
  model.busy = false;
  model.publish();
  recorder->beginRecording();
  EXPECT_TRUE(model.recorderIsActive);
  onboarding.setStep(Step::models);
  flushEvents();
  EXPECT_FALSE(model.recorderIsActive);
}

// The Conductor card's key cap names the key that stands in for the Function key; at the
// window's size the two cards sit side by side.
TEST_F(OnboardingWindow, ModeCardsShowTheHoldKeys) {
  onboarding.setStep(Step::shortcut);
  open();
  auto* step = shortcutStep();
  EXPECT_EQ(step->conductorCard()->keyCap()->text(), "Menu");
  EXPECT_FALSE(step->modeCards()->isStacked());
  model.conductorKeyName = "Right Alt";
  model.publish();
  EXPECT_EQ(step->conductorCard()->keyCap()->text(), "Right Alt");
}

TEST_F(OnboardingWindow, TheModelsStepHasNoScrollArea) {
  open();
  EXPECT_NE(view->scrollArea(), nullptr);
  onboarding.setStep(Step::models);
  flushEvents();
  EXPECT_EQ(view->scrollArea(), nullptr);
  EXPECT_EQ(view->content()->objectName(), "voice.onboarding.models.place");
  EXPECT_EQ(view->stepTitle()->text(), "Choose how your voice becomes text");
  onboarding.setStep(Step::permissions);
  flushEvents();
  EXPECT_NE(view->scrollArea(), nullptr);
  EXPECT_EQ(model.count("refreshPermissionsAndRoute"), 2);  // on screen, then the permissions step
}

// With the controller's model managers the models step is the Local AI pane's onboarding variant, filling
// the area without the window's scroll area; back at another step the pane goes away.
TEST_F(OnboardingWindow, TheModelsStepShowsTheLocalAIPane) {
  testing::LocalAISettingsFixture localAI;
  ASSERT_TRUE(localAI.gemmaReady());
  VoiceLocalAIServices services = localAI.services();
  model.localAI = &services;
  open();
  view->nextButton()->click();
  view->nextButton()->click();
  flushEvents();
  ASSERT_EQ(onboarding.step(), Step::models);
  auto* pane = dynamic_cast<VoiceLocalAISettings*>(view->content());
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->isOnboarding());
  EXPECT_EQ(pane->objectName(), "voice.models.onboarding");
  EXPECT_EQ(view->scrollArea(), nullptr);
  EXPECT_TRUE(pane->isVisible());
  EXPECT_GT(pane->height(), 300);
  view->backButton()->click();
  flushEvents();
  EXPECT_EQ(dynamic_cast<VoiceLocalAISettings*>(view->content()), nullptr);
  view.reset();
  flushEvents();
}

TEST(OnboardingGestureFlow, ARowWhenItFitsElseAColumnInTheSameOrder) {
  testing::offscreenApplication();
  VoiceOnboardingGestureFlowView flow("Right Ctrl");
  flow.resize(2000, 200);
  flow.show();
  flushEvents();
  EXPECT_TRUE(flow.isRow());
  ASSERT_EQ(flow.stages().size(), 3u);
  ASSERT_EQ(flow.chevrons().size(), 2u);
  const QString right = flow.chevrons()[0]->text();
  auto order = [&] {
    std::vector<QString> names;
    for (auto* stage : flow.stages()) names.push_back(stage->accessibleName());
    return names;
  };
  const auto rowOrder = order();
  EXPECT_EQ(rowOrder[0], "1. Hold Right Ctrl to dictate.");
  EXPECT_EQ(rowOrder[1], "2. Speak naturally. Insert clearly.");
  EXPECT_LT(flow.stages()[0]->x(), flow.stages()[1]->x());

  flow.resize(300, 600);
  flushEvents();
  EXPECT_FALSE(flow.isRow());
  EXPECT_NE(flow.chevrons()[0]->text(), right);
  EXPECT_EQ(order(), rowOrder);
  EXPECT_LT(flow.stages()[0]->y(), flow.stages()[1]->y());
  EXPECT_LT(flow.stages()[1]->y(), flow.stages()[2]->y());
  // The chevrons are never read; each stage is one element.
  auto* chevron = QAccessible::queryAccessibleInterface(flow.chevrons()[0]);
  ASSERT_NE(chevron, nullptr);
  EXPECT_TRUE(chevron->state().invisible);
  auto* stage = QAccessible::queryAccessibleInterface(flow.stages()[0]);
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->childCount(), 0);
  EXPECT_EQ(stage->text(QAccessible::Name), "1. Hold Right Ctrl to dictate.");
}

TEST(OnboardingModeCard, ALongDetailGrowsTheCard) {
  testing::offscreenApplication();
  VoiceOnboardingModeCardView card({"Dictation", "Right Ctrl", "short", "text.cursor"});
  const int shortHeight = card.layout()->heightForWidth(300);
  card.display({"Dictation", "Right Ctrl",
                "A long sentence that goes on and on and on so that it has to wrap over several lines in a "
                "narrow card, which then grows instead of cutting it off anywhere at all.",
                "text.cursor"});
  EXPECT_GT(card.layout()->heightForWidth(300), shortHeight);
  EXPECT_GE(card.minimumHeight(), 118);
  EXPECT_EQ(card.keyCap()->text(), "Right Ctrl");
}

// The main window's place for the presenter: each showing reaches the presenter, which opens
// the window once.
TEST(OnboardingAutoPresenterView, EveryShowingReachesThePresenter) {
  testing::offscreenApplication();
  ManualExecutor main;
  VoiceOnboardingModel onboarding;
  InMemoryPreferencesStore defaults;
  int opened = 0;
  QWidget window;
  auto* presenter = new VoiceOnboardingAutoPresenterView(main, onboarding, defaults, [&] { ++opened; }, &window);
  EXPECT_EQ(presenter->size(), QSize(0, 0));
  window.show();
  flushEvents();
  main.runUntilIdle();
  EXPECT_EQ(opened, 1);
  window.hide();
  window.show();
  flushEvents();
  main.runUntilIdle();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(onboarding.hasClaimedAutomaticPresentation());
}

}  // namespace
}  // namespace kiv
