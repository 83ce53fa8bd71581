// The Getting Started window on a real X server over the scripted controller: the welcome
// step, the shortcut step with the hot key registered and lost, the models step (the Local
// AI pane's onboarding variant over real model managers, and the place left without them), the
// permissions step, the trial not ready and ready, and the ready step, each read
// back from the server (not from Qt's own rendering), none blank. The PNGs stay in
// build/KivVeskVoice/Onboarding/screenshots/.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingView.h"
#include "KivVeskVoice/Settings/Qt/tests/LocalAISettingsFixture.h"
#include "common/ManualExecutor.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "textcore/VoiceL10n.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace kiv {
namespace {

using testing::flushEvents;
using testing::processEventsUntil;
using Step = VoiceOnboardingModel::Step;

class OnboardingOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testing::xvfbDisplay().empty());
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QApplication::setWindowIcon(QIcon(QString::fromStdString(
        (std::filesystem::path(KIV_TEST_SOURCE_DIR) / ".." / "Resources" / "KivVoice.png").string())));
    model.pushToTalkName = "Right Ctrl";
    model.conductorKeyName = "Menu";
  }
  void TearDown() override {
    view.reset();
    flushEvents();
  }

  // Opens the window at `step`, then reads it back from the server.
  void capture(Step step, const std::string& name) {
    SCOPED_TRACE(name);
    onboarding.setStep(step);
    view = std::make_unique<VoiceOnboardingView>(VoiceOnboardingView::Context{model, onboarding, main, defaults, [] {}});
    view->resize(760, 640);
    view->show();
    ASSERT_TRUE(processEventsUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
    main.runUntilIdle();
    for (int i = 0; i < 5; ++i) flushEvents();
    QImage image = view->screen()->grabWindow(view->winId()).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(760, 640));
    // Text, cards and buttons give many colours; a blank window one or two.
    EXPECT_GT(testing::distinctColours(image), 8u);
    std::filesystem::create_directories(testing::screenshotFolder());
    EXPECT_TRUE(image.save(
        QString::fromStdString((testing::screenshotFolder() / ("onboarding-" + name + ".png")).string()), "PNG"));
    view.reset();
    flushEvents();
  }

  ManualExecutor main;
  SimulatedVoiceAppController model;
  VoiceOnboardingModel onboarding;
  InMemoryPreferencesStore defaults;
  std::unique_ptr<VoiceOnboardingView> view;
};

TEST_F(OnboardingOnXvfb, StepsAreDrawn) {
  capture(Step::value, "value");
  capture(Step::shortcut, "shortcut");
  model.hotKeyRegistered = false;
  model.shortcutMessageText = "That shortcut is already used by another application.";
  capture(Step::shortcut, "shortcut-unregistered");
  model.hotKeyRegistered = true;
  capture(Step::models, "models-place");
  testing::LocalAISettingsFixture localAI;
  ASSERT_TRUE(localAI.gemmaReady());
  VoiceLocalAIServices services = localAI.services();
  model.localAI = &services;
  capture(Step::models, "models");
  model.localAI = nullptr;
}

// On GNOME the steps that name the hold key say which custom shortcut to add, in the user's
// language.
TEST_F(OnboardingOnXvfb, OnGnomeTheStepsNameTheCustomShortcutToAdd) {
  model.setDesktopKey(VoiceInteractionMode::dictation, {VoiceKeyDelivery::desktopBindings, ""});
  model.setDesktopKey(VoiceInteractionMode::conductor, {VoiceKeyDelivery::desktopBindings, ""});
  for (const char* language : {"en", "ja"}) {
    ASSERT_TRUE(VoiceL10n::loadTable(
        VoiceL10n::tablePath(std::filesystem::path(KIV_TEST_SOURCE_DIR) / "../Resources", language).string()));
    model.setDesktopShortcutHint(gnomeCustomShortcutHint("/home/u/.local/bin/kivvoice"));
    capture(Step::shortcut, "shortcut-gnome-" + std::string(language));
    capture(Step::tryInput, "trial-gnome-" + std::string(language));
  }
  VoiceL10n::setTable({});
}

// On Plasma the steps name the key the portal bound, and say where to set a key the desktop left
// without one, in the user's language.
TEST_F(OnboardingOnXvfb, OnPlasmaTheStepsNameTheBoundKeyOrWhereToSetOne) {
  for (const char* language : {"en", "ja"}) {
    ASSERT_TRUE(VoiceL10n::loadTable(
        VoiceL10n::tablePath(std::filesystem::path(KIV_TEST_SOURCE_DIR) / "../Resources", language).string()));
    model.setDesktopKey(VoiceInteractionMode::dictation, {VoiceKeyDelivery::portalBound, "Ctrl+Alt+Space"});
    model.setDesktopKey(VoiceInteractionMode::conductor, {VoiceKeyDelivery::portalBound, "Ctrl+Alt+Shift+Space"});
    capture(Step::value, "welcome-kde-" + std::string(language));
    capture(Step::shortcut, "shortcut-kde-" + std::string(language));
    model.setDesktopKey(VoiceInteractionMode::dictation, {VoiceKeyDelivery::keyNotSet, ""});
    model.setDesktopKey(VoiceInteractionMode::conductor, {VoiceKeyDelivery::keyNotSet, ""});
    capture(Step::tryInput, "trial-kde-key-not-set-" + std::string(language));
  }
  VoiceL10n::setTable({});
}

TEST_F(OnboardingOnXvfb, CheckStepsAreDrawn) {
  using P = VoicePermissionState;
  // Accessibility refused, its pane unavailable here: the guidance sentence shows.
  model.accessibility = P::denied;
  model.inputMonitoring = P::notDetermined;
  model.unopenedSettingsLink = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  capture(Step::permissions, "permissions");
  // No recognition for the language: the warning card and the unavailable preflight state.
  model.accessibility = model.inputMonitoring = P::authorized;
  model.unopenedSettingsLink.reset();
  model.speechIsLocal = false;
  model.speechAvailability = {false, false};
  model.engineLine = "Apple Speech";
  capture(Step::tryInput, "trial-not-ready");
  model.speechIsLocal = true;
  model.speechAvailability = {true, true};
  model.engineLine = "Whisper \u00B7 Recommended \u00B7 Whisper Small Q5 \u00B7 active";
  capture(Step::tryInput, "trial-ready");
  capture(Step::ready, "ready");
}

}  // namespace
}  // namespace kiv
