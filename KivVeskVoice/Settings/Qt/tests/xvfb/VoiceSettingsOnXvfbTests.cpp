// The settings window's five tabs drawn on a real X server and read back from it.
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/Settings/Qt/VoiceGeneralSettingsForm.h"
#include "KivVeskVoice/Settings/Qt/VoiceSettingsView.h"
#include "KivVeskVoice/Settings/Qt/tests/LocalAISettingsFixture.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "textcore/VoiceL10n.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QWindow>

#include <memory>

#include <gtest/gtest.h>


namespace kiv {
namespace {

using testing::flushEvents;
using testing::distinctColours;
using testing::processEventsUntil;

class SettingsOnXvfb : public coordinator_testing::CoordinatorTest {
 protected:
  // Shows the settings window over `sim`, with real model managers behind Local AI.
  VoiceSettingsView& show() {
    sim.coordinator = &c();
    sim.localAI = &services;
    view = std::make_unique<VoiceSettingsView>(sim, store, VoiceSettingsPresentation::window);
    view->show();
    EXPECT_TRUE(processEventsUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
    std::filesystem::create_directories(testing::screenshotFolder());
    return *view;
  }

  SimulatedVoiceAppController sim;
  testing::LocalAISettingsFixture models;
  VoiceLocalAIServices services = models.services();
  InMemoryPreferencesStore store;
  std::unique_ptr<VoiceSettingsView> view;
};

TEST_F(SettingsOnXvfb, EveryTabIsDrawnInTheFixedWindow) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  EXPECT_EQ(QGuiApplication::platformName(), "xcb");
  sim.accessibility = VoicePermissionState::denied;
  sim.inputMonitoring = VoicePermissionState::notDetermined;
  sim.unopenedSettingsLink = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  sim.compatibilityState = InputMethodCompatibilityService::State::installedDisabled;
  sim.compatibilityDetail = "The input source could not be registered (status -4).";
  sim.dictionaryText = "KivVoice\nPipeWire";
  sim.style = VoiceMessageStyle::chat;
  auto& view = show();
  for (auto tab : VoiceSettingsTabs::allCases) {
    view.selectTab(tab);
    for (int i = 0; i < 5; ++i) flushEvents();
    QImage image = view.screen()->grabWindow(view.winId()).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), view.size());
    EXPECT_GE(image.width(), 660);
    // Forms, cards and text give many colours; a blank window one or two.
    EXPECT_GT(distinctColours(image), 8u) << rawValue(tab);
    auto name = "settings-" + std::string(rawValue(tab)) + ".png";
    EXPECT_TRUE(image.save(QString::fromStdString((testing::screenshotFolder() / name).string()), "PNG"));
  }
}

// On Wayland the key rows follow what the desktop bound, also when that changes while the
// window is open (the portal answers after start-up).
TEST_F(SettingsOnXvfb, OnWaylandTheKeyRowsSayWhetherTheDesktopBoundTheKeys) {
  sim.conductorKeyName = "Menu";
  sim.setDesktopKey(VoiceInteractionMode::dictation, {VoiceKeyDelivery::desktopBindings, ""});
  sim.setDesktopKey(VoiceInteractionMode::conductor, {VoiceKeyDelivery::desktopBindings, ""});
  auto& view = show();
  view.selectTab(VoiceSettingsTab::general);
  auto* general = view.general();
  struct Case {
    VoiceDesktopKey dictation, conductor;
    const char* dictationStatus;
    const char* conductorStatus;
    const char* screenshot;
  };
  const char* needs = "Needs a desktop key binding";
  const char* ready = "Shortcut ready (bound by the desktop)";
  for (const Case& c : {Case{{VoiceKeyDelivery::desktopBindings, ""}, {VoiceKeyDelivery::desktopBindings, ""}, needs,
                             needs, "settings-general-keys-wayland-unbound.png"},
                        Case{{VoiceKeyDelivery::portalBound, "Ctrl+Alt+Space"},
                             {VoiceKeyDelivery::portalBound, "Ctrl+Alt+Shift+Space"}, ready, ready,
                             "settings-general-keys-wayland-bound.png"},
                        // Plasma left the Conductor's shortcut without a key.
                        Case{{VoiceKeyDelivery::portalBound, "Ctrl+Alt+Space"}, {VoiceKeyDelivery::keyNotSet, ""},
                             ready, "Key not set: System Settings \u2192 Shortcuts \u2192 KivVoice",
                             "settings-general-keys-kde-conductor-not-set.png"},
                        // GNOME: the dictation's custom shortcut delivered a key, the Conductor has none.
                        Case{{VoiceKeyDelivery::bindingsDelivered, "Super+D"}, {VoiceKeyDelivery::desktopBindings, ""},
                             ready, needs, "settings-general-keys-gnome-dictation-only.png"}}) {
    sim.setDesktopKey(VoiceInteractionMode::dictation, c.dictation);
    sim.setDesktopKey(VoiceInteractionMode::conductor, c.conductor);
    for (int i = 0; i < 5; ++i) flushEvents();
    EXPECT_EQ(general->dictationStatus()->accessibleName().toStdString(), c.dictationStatus);
    EXPECT_EQ(general->conductorStatus()->accessibleName().toStdString(), c.conductorStatus);
    general->ensureWidgetVisible(general->conductorStatus());
    for (int i = 0; i < 5; ++i) flushEvents();
    QImage image = view.screen()->grabWindow(view.winId()).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromStdString((testing::screenshotFolder() / c.screenshot).string()), "PNG"));
  }
}

// On GNOME the General tab names the custom shortcut to add, with the launcher's path, in the
// user's language; the text can be selected and copied.
TEST_F(SettingsOnXvfb, OnGnomeTheKeyRowsNameTheCustomShortcutToAdd) {
  sim.conductorKeyName = "Menu";
  sim.setDesktopKey(VoiceInteractionMode::dictation, {VoiceKeyDelivery::desktopBindings, ""});
  sim.setDesktopKey(VoiceInteractionMode::conductor, {VoiceKeyDelivery::desktopBindings, ""});
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(VoiceL10n::loadTable(
        VoiceL10n::tablePath(std::filesystem::path(KIV_TEST_SOURCE_DIR) / "../Resources", language).string()));
    sim.setDesktopShortcutHint(gnomeCustomShortcutHint("/home/u/.local/bin/kivvoice"));
    auto& shown = show();
    shown.selectTab(VoiceSettingsTab::general);
    auto* general = shown.general();
    for (int i = 0; i < 5; ++i) flushEvents();
    const std::string note = general->desktopShortcutNote()->text().toStdString();
    EXPECT_TRUE(general->desktopShortcutNote()->isVisible());
    EXPECT_NE(note.find("/home/u/.local/bin/kivvoice --dictation toggle"), std::string::npos) << note;
    EXPECT_TRUE(general->desktopShortcutNote()->textInteractionFlags() & Qt::TextSelectableByMouse);
    general->ensureWidgetVisible(general->desktopShortcutNote());
    for (int i = 0; i < 5; ++i) flushEvents();
    QImage image = shown.screen()->grabWindow(shown.winId()).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromStdString(
                               (testing::screenshotFolder() / ("settings-general-gnome-shortcut-" + std::string(language) + ".png"))
                                   .string()),
                           "PNG"));
    view.reset();
    flushEvents();
  }
  VoiceL10n::setTable({});
}

}  // namespace
}  // namespace kiv
