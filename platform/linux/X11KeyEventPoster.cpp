#include "platform/linux/X11KeyEventPoster.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/X11KeyTable.h"

namespace kiv {

X11KeyEventPoster::X11KeyEventPoster(std::shared_ptr<X11DesktopConnection> connection)
    : connection_(std::move(connection)) {}

std::optional<KeyEventPoster::KeyEvent> X11KeyEventPoster::makeKeyEvent(std::uint16_t virtualKeyCode, bool keyDown,
                                                                        std::uint64_t flags) {
  if (!connection_->hasXTest() || !X11KeyTable::x11KeyCode(virtualKeyCode)) return std::nullopt;
  return KeyEvent{virtualKeyCode, keyDown, flags};
}

void X11KeyEventPoster::post(const KeyEvent& event) {
  const auto keyCode = X11KeyTable::x11KeyCode(event.virtualKeyCode);
  Display* display = connection_->display();
  if (!keyCode || !display || !connection_->hasXTest()) return;
  XTestFakeKeyEvent(display, *keyCode, event.keyDown ? True : False, CurrentTime);
  XFlush(display);
}

X11EventPostingAccess::X11EventPostingAccess(std::shared_ptr<X11DesktopConnection> connection)
    : connection_(std::move(connection)) {}

bool X11EventPostingAccess::mayPostEvents() const { return connection_->hasXTest(); }

}  // namespace kiv
