#pragma once
// Keeps the application running when its last window closes and brings the main window
// forward at launch and whenever the user reopens the application (a second launch). The main
// window is opened by the views' action and found afterwards by scanning the window list on the
// main executor; when nothing appears in time, the menus' New Window command is the fallback.
#include "KivVeskVoice/Shell/VoiceAppWindowList.h"
#include "common/Executor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class VoiceAppDelegate {
 public:
  // Ctrl stands where other desktops have Command.
  enum Modifier : unsigned { shift = 1u << 0, control = 1u << 1, alt = 1u << 2, meta = 1u << 3 };

  struct MenuItem {
    std::string title;
    std::string keyEquivalent;  // one key, such as "N"; empty for none
    unsigned modifiers = 0;
    bool enabled = true;
    std::function<void()> perform{};
  };
  struct Menu {
    std::string title;
    std::vector<MenuItem> items;
  };
  // The menus as they stand now; empty when the application has none.
  using MainMenu = std::function<std::vector<Menu>()>;

  static constexpr std::string_view mainWindowIdentifier = "com.kivvoice.app.main-window";
  static constexpr std::string_view mainGroupPrefix = "main-AppWindow";
  static constexpr std::string_view settingsWindowIdentifier = "settings";

  static constexpr Executor::Duration firstScanDelay = std::chrono::milliseconds(500);
  static constexpr int scanCount = 40;
  static constexpr Executor::Duration scanPause = std::chrono::milliseconds(25);
  static constexpr int newWindowScanIndex = 4;

  VoiceAppDelegate(Executor& executor, VoiceAppWindowList& windows, MainMenu mainMenu);
  ~VoiceAppDelegate();
  VoiceAppDelegate(const VoiceAppDelegate&) = delete;
  VoiceAppDelegate& operator=(const VoiceAppDelegate&) = delete;

  // Stores the action (the latest wins); after launch, also requests the main window.
  void connect(std::function<void()> openMainWindowAction);

  void applicationDidFinishLaunching();
  // A second launch of the program. Always true.
  bool applicationShouldHandleReopen();
  bool applicationShouldOpenUntitledFile() const { return true; }
  bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }

  bool hasFinishedLaunching() const { return hasFinishedLaunching_; }
  bool hasPresentationTask() const { return static_cast<bool>(foregroundPresentationTask_); }

  static bool isMainWindow(const VoiceAppWindowState& window);
  // The first main window that is showing (visible and not minimized); none when none is.
  static std::optional<std::size_t> showingMainWindow(const std::vector<VoiceAppWindowState>& windows);
  // The first enabled item, over every menu in order, that is the main window's New Window
  // command; null when none is.
  static const MenuItem* newMainWindowCommand(const std::vector<Menu>& menus);
  // Bit 0 cleared, bit 1 set, the rest kept.
  static std::uint32_t behaviorOnActiveSpace(std::uint32_t behavior);

 private:
  void requestMainWindow();
  void presentMainWindowWhenReady();
  void scan(int index, TaskHandle task);
  void present(std::size_t index);
  void performNewMainWindowCommand();

  Executor& executor_;
  VoiceAppWindowList& windows_;
  MainMenu mainMenu_;
  TaskHandle foregroundPresentationTask_;
  std::function<void()> openMainWindowAction_;
  bool hasFinishedLaunching_ = false;
  // Queued scans hold this weakly, so that they touch nothing once the delegate is gone.
  std::shared_ptr<VoiceAppDelegate*> self_;
};

}  // namespace kiv
