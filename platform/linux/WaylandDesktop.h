#pragma once
// The desktop services on a Wayland session, where a program sees only its own windows and
// keys: no global key grab or key listener, no keyboard-grab probe, no global secure-input flag
// and no synthetic key events into other programs. What Linux still offers goes through the
// accessibility bus (AtspiFocusTracker): the application in front is the one holding the
// accessible focus, and fields are read and written over AT-SPI as on X11. Keys come from the
// desktop's own bindings, which run the program's key options, and from the desktop's
// global-shortcuts service; neither goes through these classes.
#include "platform/EventPostingAccess.h"
#include "platform/EventTap.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputMonitoringAccess.h"
#include "platform/SecureEventInput.h"
#include "platform/Workspace.h"
#include "platform/linux/AtspiFocusTracker.h"

#include <functional>
#include <map>
#include <memory>

namespace kiv {

// The window that has the keyboard as the compositor itself tells it (KWin does, to a program it
// grants its window-management protocol): its process (0 when unknown), its class (the Wayland
// application id) and an identifier of the window. Asked on any thread; it must never wait.
struct CompositorFocus {
  std::int32_t processIdentifier = 0;
  std::optional<std::string> windowClass;
  std::uint64_t window = 0;
};
using CompositorFocusSource = std::function<std::optional<std::optional<CompositorFocus>>()>;

// The frontmost application is the one whose window the compositor made active, where the
// compositor tells (`compositor` answers a value: the window, or none when no window has the
// keyboard); elsewhere the one holding the accessible focus. Everything else (running
// applications, activation, URLs) is asked of `others`.
class WaylandWorkspace final : public Workspace {
 public:
  WaylandWorkspace(std::shared_ptr<AtspiFocusTracker> focus, std::shared_ptr<Workspace> others,
                   CompositorFocusSource compositor = {})
      : focus_(std::move(focus)), others_(std::move(others)), compositor_(std::move(compositor)) {}
  std::optional<RunningApplication> frontmostApplication() const override;
  // An application known only from Wayland (no X11 window names it) is identified by the name
  // of its executable, made of letters, digits and hyphens, so that both programs name the
  // same application the same way.
  std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) const override;
  static std::optional<std::string> executableIdentifier(std::int32_t processIdentifier);
  std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier) const override {
    return others_ ? others_->runningApplications(bundleIdentifier) : std::vector<RunningApplication>{};
  }
  bool terminate(const RunningApplication& application) override {
    return others_ && others_->terminate(application);
  }
  bool isTerminated(const RunningApplication& application) const override {
    return !others_ || others_->isTerminated(application);
  }

 private:
  std::shared_ptr<AtspiFocusTracker> focus_;
  std::shared_ptr<Workspace> others_;
  CompositorFocusSource compositor_;
};

// No global flag exists; a password field is known by its accessible role. While no accessible
// application holds the focus, the focused program is unknown, and so is its security status.
// Where the compositor tells which window has the keyboard, the accessible focus tells only of
// that window's program: a program that shows no tree, in front of one whose focused element
// still says it is focused, is unknown too.
class WaylandSecureEventInput final : public SecureEventInput {
 public:
  explicit WaylandSecureEventInput(std::shared_ptr<AtspiFocusTracker> focus, CompositorFocusSource compositor = {})
      : focus_(std::move(focus)), compositor_(std::move(compositor)) {}
  bool isEnabled() const override { return !isKnown(); }
  bool isKnown() const override;

 private:
  std::shared_ptr<AtspiFocusTracker> focus_;
  CompositorFocusSource compositor_;
};

// Wayland lets no program post key events into another one; the paste routes are never offered.
class WaylandEventPostingAccess final : public EventPostingAccess {
 public:
  bool mayPostEvents() const override { return false; }
  bool isAvailable() const override { return false; }
};

// The keys reach the program through the desktop's bindings (its key options) rather than by
// listening to the keyboard, so there is nothing to grant.
class WaylandInputMonitoringAccess final : public InputMonitoringAccess {
 public:
  bool isGranted() const override { return true; }
};

// Registrations are kept, and never collide: the desktop's bindings own the keys. No key event
// ever comes from here.
class WaylandHotKeyCenter final : public HotKeyCenter {
 public:
  std::expected<HandlerID, std::int32_t> installEventHandler(Handler handler) override;
  void removeEventHandler(HandlerID handler) override { handlers_.erase(handler); }
  std::expected<HotKeyID, std::int32_t> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                       Identity identity) override;
  void unregisterHotKey(HotKeyID hotKey) override { hotKeys_.erase(hotKey); }

 private:
  std::map<HandlerID, Handler> handlers_;
  std::map<HotKeyID, Identity> hotKeys_;
  std::uint64_t next_ = 1;
};

// Taps that stay silent: no program may listen to the keyboard of a Wayland session.
class WaylandEventTapFactory final : public EventTapFactory {
 public:
  std::unique_ptr<EventTap> createListenOnlyTap(std::uint64_t eventMask, EventTap::Callback callback) override;
};

}  // namespace kiv
