#pragma once
// The frontmost application on X11: the owner of the window a window manager names in
// `_NET_ACTIVE_WINDOW`, else of the window with the input focus, found through the
// `_NET_WM_PID` of that window or its nearest ancestor that has one. Many older programs set no
// `_NET_WM_PID`: the X server then names the process of the window's client itself (the
// X-Resource extension), and where it cannot either (a remote client, a server without the
// extension) the window is frontmost with its process unknown. Its bundle identifier is the
// class of `WM_CLASS` when that passes the identifier rule the caller gives; otherwise it has
// none. Without a server there is no frontmost application. Running processes come from /proc,
// and activation goes through the window manager.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Workspace.h"
#include "platform/linux/X11DesktopConnection.h"

namespace kiv {

class X11Workspace : public Workspace {
 public:
  using IdentifierRule = std::function<bool(std::string_view)>;
  X11Workspace(std::shared_ptr<X11DesktopConnection> connection, IdentifierRule isBundleIdentifier);

  std::optional<RunningApplication> frontmostApplication() const override;
  // Only the frontmost application's process, as `frontmostApplication` finds it (0 where no
  // window names one), without its class or its state in /proc: two server round trips where
  // that takes four and a file read, for callers that ask on every focus read.
  std::optional<std::int32_t> frontmostProcessIdentifier() const;
  // Found through /proc: gone means none, a zombie is terminated. Its identifier is the class
  // of one of its windows, as for the frontmost application; without a window it has none.
  std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) const override;
  // An EWMH `_NET_ACTIVE_WINDOW` request for the process's topmost managed window. False
  // without a server, without a running EWMH window manager, or when the process is not
  // running or has no managed window. The request is only sent: X11 confirms nothing.
  bool activateApplication(std::int32_t processIdentifier) override;

 private:
  struct WindowOwner {
    std::int32_t processIdentifier = 0;
    std::optional<std::string> windowClass;
  };
  // The window with the keyboard: `_NET_ACTIVE_WINDOW`, else the input focus. `named` tells
  // whether the desktop named it as the keyboard's (see `applicationOfWindow`).
  std::optional<unsigned long> focusedWindow(bool& named) const;
  // The process of the window or its nearest ancestor that names one, with that window's class
  // when `withClass` (for a window without one, the start window's).
  std::optional<WindowOwner> ownerOfWindow(unsigned long window, bool named, bool withClass) const;
  // `named`: the window manager or the input focus named this window as the one with the
  // keyboard, so its own client stands for the application when no window names a process.
  std::optional<RunningApplication> applicationOfWindow(unsigned long window, bool active, bool named = false) const;
  // `managedOnly`: the topmost of the windows the window manager stacks; otherwise any listed
  // client window, or any top level when no window manager lists them.
  std::optional<unsigned long> topLevelOfProcess(std::int32_t processIdentifier, bool managedOnly) const;

  std::shared_ptr<X11DesktopConnection> connection_;
  IdentifierRule isBundleIdentifier_;
};

}  // namespace kiv
