#include "platform/linux/WaylandDesktop.h"

#include "platform/linux/ReadLink.h"

#include <fcntl.h>

#include <algorithm>

namespace kiv {

namespace {

class SilentEventTap final : public EventTap {
 public:
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool isEnabled() const override { return enabled_; }

 private:
  bool enabled_ = false;
};

}  // namespace

std::optional<std::string> WaylandWorkspace::executableIdentifier(std::int32_t processIdentifier) {
  if (processIdentifier < 1) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(processIdentifier) + "/exe";
  auto target = readLinkAt(AT_FDCWD, link.c_str());
  if (!target) return std::nullopt;
  std::string name = target->substr(target->rfind('/') + 1);
  // A replaced executable reads "name (deleted)".
  if (auto deleted = name.find(" (deleted)"); deleted != std::string::npos) name.erase(deleted);
  std::string identifier;
  for (char c : name) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    identifier += kept ? c : '-';
  }
  if (identifier.empty() || identifier.size() > 255) return std::nullopt;
  return identifier;
}

std::optional<RunningApplication> WaylandWorkspace::frontmostApplication() const {
  if (compositor_) {
    if (auto told = compositor_()) {
      // The compositor's word: the accessibility bus hears no focus leave a program that shows
      // no tree, and a toolkit that does not say its window lost the activation keeps a stale one.
      if (!*told) return std::nullopt;
      const CompositorFocus& window = **told;
      std::optional<RunningApplication> application;
      if (window.processIdentifier > 0) application = runningApplication(window.processIdentifier);
      if (!application) {
        application = RunningApplication{};
        application->processIdentifier = std::max(window.processIdentifier, 0);
        application->bundleIdentifier = executableIdentifier(window.processIdentifier);
      }
      application->isActive = true;
      application->window = window.window;
      application->windowClass = window.windowClass;
      return application;
    }
  }
  if (!focus_) return std::nullopt;
  const auto process = focus_->focusedProcess();
  if (!process || *process < 1) return std::nullopt;
  auto application = runningApplication(*process);
  if (!application) {
    application = RunningApplication{};
    application->processIdentifier = *process;
    application->bundleIdentifier = executableIdentifier(*process);
  }
  application->isActive = true;
  return application;
}

std::optional<RunningApplication> WaylandWorkspace::runningApplication(std::int32_t processIdentifier) const {
  if (!others_) return std::nullopt;
  auto known = others_->runningApplication(processIdentifier);
  // A native Wayland program has no X11 window to name it: its executable does.
  if (known && !known->bundleIdentifier && !known->isTerminated)
    known->bundleIdentifier = executableIdentifier(processIdentifier);
  return known;
}

bool WaylandSecureEventInput::isKnown() const {
  const auto accessible = focus_->confirmedFocusedProcess();
  if (!accessible) return false;
  if (!compositor_) return true;
  const auto told = compositor_();
  if (!told) return true;
  // No window has the keyboard, or one whose process the compositor cannot name.
  if (!*told || (*told)->processIdentifier < 1) return false;
  return (*told)->processIdentifier == *accessible;
}

std::expected<HotKeyCenter::HandlerID, std::int32_t> WaylandHotKeyCenter::installEventHandler(Handler handler) {
  const HandlerID id = next_++;
  handlers_[id] = std::move(handler);
  return id;
}

std::expected<HotKeyCenter::HotKeyID, std::int32_t> WaylandHotKeyCenter::registerHotKey(std::uint32_t, std::uint32_t,
                                                                                       Identity identity) {
  const HotKeyID id = next_++;
  hotKeys_[id] = identity;
  return id;
}

std::unique_ptr<EventTap> WaylandEventTapFactory::createListenOnlyTap(std::uint64_t, EventTap::Callback) {
  return std::make_unique<SilentEventTap>();
}

}  // namespace kiv
