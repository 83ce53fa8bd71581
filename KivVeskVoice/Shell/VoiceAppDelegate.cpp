#include "KivVeskVoice/Shell/VoiceAppDelegate.h"

#include "common/Logger.h"
#include "textcore/VoiceL10n.h"

#include <unicode/unistr.h>

#include <optional>

namespace kiv {

namespace {

const Logger& log() {
  static const Logger logger("AppDelegate");
  return logger;
}

std::string foldCase(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

std::optional<std::size_t> firstMainWindow(const std::vector<VoiceAppWindowState>& windows) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (VoiceAppDelegate::isMainWindow(windows[i])) return i;
  }
  return std::nullopt;
}

}  // namespace

VoiceAppDelegate::VoiceAppDelegate(Executor& executor, VoiceAppWindowList& windows, MainMenu mainMenu)
    : executor_(executor), windows_(windows), mainMenu_(std::move(mainMenu)),
      self_(std::make_shared<VoiceAppDelegate*>(this)) {}

VoiceAppDelegate::~VoiceAppDelegate() { foregroundPresentationTask_.cancel(); }

void VoiceAppDelegate::connect(std::function<void()> openMainWindowAction) {
  openMainWindowAction_ = std::move(openMainWindowAction);
  if (hasFinishedLaunching_) requestMainWindow();
}

void VoiceAppDelegate::applicationDidFinishLaunching() {
  hasFinishedLaunching_ = true;
  // The taskbar lists the windows by itself; there is no activation policy to set.
  windows_.activateIgnoringOtherApplications();
  requestMainWindow();
}

bool VoiceAppDelegate::applicationShouldHandleReopen() {
  // A main window already showing was brought forward by the application's activation.
  if (showingMainWindow(windows_.windows())) return true;
  requestMainWindow();
  return true;
}

void VoiceAppDelegate::requestMainWindow() {
  if (!firstMainWindow(windows_.windows()) && openMainWindowAction_) {
    // A copy: the window it opens connects its own action, which replaces this one mid-call.
    auto open = openMainWindowAction_;
    open();
  }
  presentMainWindowWhenReady();
}

void VoiceAppDelegate::presentMainWindowWhenReady() {
  foregroundPresentationTask_.cancel();
  auto task = TaskHandle::make();
  foregroundPresentationTask_ = task;
  std::weak_ptr<VoiceAppDelegate*> self = self_;
  executor_.postAfter(firstScanDelay, [self, task] {
    if (auto alive = self.lock()) (*alive)->scan(0, task);
  });
}

void VoiceAppDelegate::scan(int index, TaskHandle task) {
  if (task.isCancelled()) return;
  if (index >= scanCount) {
    foregroundPresentationTask_ = {};
    return;
  }
  if (auto found = firstMainWindow(windows_.windows())) {
    present(*found);
    foregroundPresentationTask_ = {};
    return;
  }
  if (index == newWindowScanIndex) {
    performNewMainWindowCommand();
    // The command may have replaced or cancelled this task.
    if (task.isCancelled()) return;
  }
  std::weak_ptr<VoiceAppDelegate*> self = self_;
  executor_.postAfter(scanPause, [self, task, index] {
    if (auto alive = self.lock()) (*alive)->scan(index + 1, task);
  });
}

void VoiceAppDelegate::present(std::size_t index) {
  windows_.activateIgnoringOtherApplications();
  auto current = windows_.windows();
  if (index >= current.size()) return;
  windows_.setCollectionBehavior(index, behaviorOnActiveSpace(current[index].collectionBehavior));
  windows_.present(index);
  log().notice("event=main_window_presented");
}

void VoiceAppDelegate::performNewMainWindowCommand() {
  if (!mainMenu_) return;
  auto menus = mainMenu_();
  if (const MenuItem* item = newMainWindowCommand(menus); item && item->perform) {
    // A copy: the command may rebuild the menus.
    auto perform = item->perform;
    perform();
  }
}

bool VoiceAppDelegate::isMainWindow(const VoiceAppWindowState& window) {
  if (window.level != VoiceAppWindowState::normalLevel) return false;
  if (window.panel || !window.titled) return false;
  if (window.identifier == mainWindowIdentifier) return true;
  if (window.identifier.starts_with(mainGroupPrefix)) return true;
  if (window.identifier == "conductor-review" || window.identifier == "onboarding" ||
      window.identifier == settingsWindowIdentifier) {
    return false;
  }
  if (window.title == VoiceL10n::lookup("Action Review") || window.title == VoiceL10n::lookup("Getting Started")) {
    return false;
  }
  return true;
}

std::optional<std::size_t> VoiceAppDelegate::showingMainWindow(const std::vector<VoiceAppWindowState>& windows) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (isMainWindow(windows[i]) && windows[i].visible && !windows[i].minimized) return i;
  }
  return std::nullopt;
}

const VoiceAppDelegate::MenuItem* VoiceAppDelegate::newMainWindowCommand(const std::vector<Menu>& menus) {
  static const std::string product = foldCase("KivVoice");
  for (const auto& menu : menus) {
    for (const auto& item : menu.items) {
      if (!item.enabled || (item.modifiers & control) == 0) continue;
      if (foldCase(item.keyEquivalent) != "n") continue;
      if (foldCase(item.title).find(product) == std::string::npos) continue;
      return &item;
    }
  }
  return nullptr;
}

std::uint32_t VoiceAppDelegate::behaviorOnActiveSpace(std::uint32_t behavior) {
  return (behavior & ~VoiceAppWindowState::canJoinAllSpaces) | VoiceAppWindowState::moveToActiveSpace;
}

}  // namespace kiv
