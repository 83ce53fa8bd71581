#pragma once
// Without a desktop connection nothing tells whether a password field holds the keyboard, so
// secure entry counts as on: typing on the user's behalf is refused rather than risked.
#include "platform/SecureEventInput.h"

namespace kiv {

class LinuxSecureEventInput : public SecureEventInput {
 public:
  bool isEnabled() const override { return true; }
};

}  // namespace kiv
