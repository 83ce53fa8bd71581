#pragma once
// Secure keyboard entry: while a password field (or a program that asks for it) holds the
// keyboard, nothing may type into or read from the focused field on the user's behalf.
namespace kiv {

class SecureEventInput {
 public:
  virtual ~SecureEventInput() = default;
  // True when it is on, and also whenever it cannot be told: callers refuse then.
  virtual bool isEnabled() const = 0;
  // False when isEnabled() is true only because it cannot be told (a desktop with no global
  // flag and a focused program that shows assistive technology nothing): callers say that the
  // target's security status could not be verified rather than that it is protected.
  virtual bool isKnown() const { return true; }
};

}  // namespace kiv
