#pragma once
// Whether this process may post synthetic keyboard events to other applications.
#include <cstdint>

namespace kiv {

class EventPostingAccess {
 public:
  virtual ~EventPostingAccess() = default;
  virtual bool mayPostEvents() const = 0;
  // False where the desktop offers no way at all to post them (Wayland): no permission would
  // help, so callers do not ask for one.
  virtual bool isAvailable() const { return true; }
  // True where the desktop would offer a way, but grants it only to programs their desktop
  // entry names, and this one is not (KWin: a copy run without being installed).
  virtual bool awaitsDesktopEntryGrant() const { return false; }
  // True for a program known to take each posted paste keystroke twice on this desktop, so that
  // a paste would insert the text twice.
  virtual bool pasteArrivesTwice(std::int32_t processIdentifier) const {
    (void)processIdentifier;
    return false;
  }
};

}  // namespace kiv
