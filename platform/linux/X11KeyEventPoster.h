#pragma once
// Synthetic key events through XTest: each virtual key code becomes the X key at its position
// (X11KeyTable), so Command is Ctrl and "v" is whatever key the caller found for it in the
// current layout. Modifier keys are posted as key events of their own; the flags travel only
// with the event. Events reach whichever window has the keyboard.
#include <memory>

#include "platform/EventPostingAccess.h"
#include "platform/KeyEventPoster.h"
#include "platform/linux/X11DesktopConnection.h"

namespace kiv {

class X11KeyEventPoster : public KeyEventPoster {
 public:
  explicit X11KeyEventPoster(std::shared_ptr<X11DesktopConnection> connection);
  // None without XTest or for a key with no X key code.
  std::optional<KeyEvent> makeKeyEvent(std::uint16_t virtualKeyCode, bool keyDown, std::uint64_t flags) override;
  void post(const KeyEvent& event) override;

 private:
  std::shared_ptr<X11DesktopConnection> connection_;
};

// Posting is possible when the server offers XTest.
class X11EventPostingAccess : public EventPostingAccess {
 public:
  explicit X11EventPostingAccess(std::shared_ptr<X11DesktopConnection> connection);
  bool mayPostEvents() const override;

 private:
  std::shared_ptr<X11DesktopConnection> connection_;
};

}  // namespace kiv
