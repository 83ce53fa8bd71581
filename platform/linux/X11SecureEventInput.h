#pragma once
// Secure keyboard entry on X11: password prompts (pinentry, polkit and screen-lock dialogs)
// grab the whole keyboard while they ask, so a keyboard grab held by another client reads as
// on. A momentary grab of our own probes for it and is released at once. Without a server it
// reads on, as does any answer other than a clean grab.
#include <memory>

#include "platform/SecureEventInput.h"
#include "platform/linux/X11DesktopConnection.h"

namespace kiv {

class X11SecureEventInput : public SecureEventInput {
 public:
  explicit X11SecureEventInput(std::shared_ptr<X11DesktopConnection> connection);
  bool isEnabled() const override;

 private:
  std::shared_ptr<X11DesktopConnection> connection_;
};

}  // namespace kiv
