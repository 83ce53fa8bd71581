#pragma once
// The frontmost application on X11: the owner of the window a window manager names in
// `_NET_ACTIVE_WINDOW`, else of the window with the input focus, found through the
// `_NET_WM_PID` of that window or its nearest ancestor that has one. Its bundle identifier is
// the class of `WM_CLASS` when that passes the identifier rule the caller gives; otherwise it
// has none. Without a server there is no frontmost application.
#include <functional>
#include <memory>
#include <string_view>

#include "platform/Workspace.h"
#include "platform/linux/X11DesktopConnection.h"

namespace kiv {

class X11Workspace : public Workspace {
 public:
  using IdentifierRule = std::function<bool(std::string_view)>;
  X11Workspace(std::shared_ptr<X11DesktopConnection> connection, IdentifierRule isBundleIdentifier);

  std::optional<RunningApplication> frontmostApplication() const override;
  std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) const override;

 private:
  std::optional<RunningApplication> applicationOfWindow(unsigned long window, bool active) const;

  std::shared_ptr<X11DesktopConnection> connection_;
  IdentifierRule isBundleIdentifier_;
};

}  // namespace kiv
