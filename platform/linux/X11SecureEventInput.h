#pragma once
// Secure keyboard entry on X11: password prompts (pinentry, polkit and screen-lock dialogs)
// grab the whole keyboard while they ask, so a keyboard grab held by another client reads as
// on. The probe asks for a grab the server refuses either way (on a window that is not viewable),
// so the program in front hears of no focus change; which refusal comes tells. Without a server
// it reads on, as does any other answer.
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
