// The settings window's five tabs drawn on a real X server and read back from it.
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/Settings/Qt/VoiceSettingsView.h"
#include "KivVeskVoice/Settings/Qt/tests/LocalAISettingsFixture.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QWindow>

#include <gtest/gtest.h>


namespace kiv {
namespace {

using testing::flushEvents;
using testing::distinctColours;
using testing::processEventsUntil;

class SettingsOnXvfb : public coordinator_testing::CoordinatorTest {};

TEST_F(SettingsOnXvfb, EveryTabIsDrawnInTheFixedWindow) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  EXPECT_EQ(QGuiApplication::platformName(), "xcb");
  SimulatedVoiceAppController sim;
  sim.coordinator = &c();
  sim.accessibility = VoicePermissionState::denied;
  sim.inputMonitoring = VoicePermissionState::notDetermined;
  sim.unopenedSettingsLink = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  sim.compatibilityState = InputMethodCompatibilityService::State::installedDisabled;
  sim.compatibilityDetail = "The input source could not be registered (status -4).";
  sim.dictionaryText = "KivVoice\nPipeWire";
  sim.style = VoiceMessageStyle::chat;
  testing::LocalAISettingsFixture models;
  auto services = models.services();
  sim.localAI = &services;
  InMemoryPreferencesStore store;
  VoiceSettingsView view(sim, store, VoiceSettingsPresentation::window);
  view.show();
  ASSERT_TRUE(processEventsUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
  std::filesystem::create_directories(testing::screenshotFolder());
  for (auto tab : VoiceSettingsTabs::allCases) {
    view.selectTab(tab);
    for (int i = 0; i < 5; ++i) flushEvents();
    QImage image = view.screen()->grabWindow(view.winId()).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(660, 620));
    // Forms, cards and text give many colours; a blank window one or two.
    EXPECT_GT(distinctColours(image), 8u) << rawValue(tab);
    auto name = "settings-" + std::string(rawValue(tab)) + ".png";
    EXPECT_TRUE(image.save(QString::fromStdString((testing::screenshotFolder() / name).string()), "PNG"));
  }
}

}  // namespace
}  // namespace kiv
