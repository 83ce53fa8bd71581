#pragma once
// The application's top-level scenes: identifiers, titles, default sizes (device-independent
// pixels) and whether a scene has at most one window. Every window is opened by identifier.
#include "KivVeskVoice/ControllerSurface/VoiceSettingsTab.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct AppSceneDescriptor {
  std::string_view identifier;
  std::string_view title;  // English, looked up in the "Localizable" table when shown
  int width = 0;
  int height = 0;
  bool singleInstance = true;
};

namespace AppScenes {
inline constexpr std::string_view main = "main";
inline constexpr std::string_view conductorReview = "conductor-review";
inline constexpr std::string_view onboarding = "onboarding";
// The settings window and the menu-bar panel have no identifier of their own elsewhere; the
// scene manager keys them by these.
inline constexpr std::string_view settings = "settings";
inline constexpr std::string_view menuBarPanel = "menu-bar-panel";

// Stamped on every window of the "main" group.
inline constexpr std::string_view mainWindowIdentifier = "com.kivvoice.app.main-window";
// The shared settings tab.
inline constexpr std::string_view selectedTabKey = VoiceSettingsTabs::selectedTabKey;
inline constexpr std::string_view selectedTabDefault = VoiceSettingsTabs::selectedTabDefault;

inline constexpr std::array<AppSceneDescriptor, 5> all = {{
    {main, "KivVoice", 1000, 680, false},
    {conductorReview, "Action Review", 700, 560, true},
    {onboarding, "Getting Started", 760, 640, true},
    {settings, "Settings", 660, 620, true},
    // The panel is 320 wide; its height follows its content.
    {menuBarPanel, "KivVoice", 320, 0, true},
}};

std::optional<AppSceneDescriptor> descriptor(std::string_view identifier);
// The name of the n-th window of a group, counted from 1 over the process: "main-AppWindow-3".
std::string windowName(std::string_view identifier, int number);
}  // namespace AppScenes

}  // namespace kiv
