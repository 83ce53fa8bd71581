#pragma once
// Turns the pressed and released events of one system hot key into one delivered press and one
// delivered release. Key repeat sends pressed events again while the key is held, and a press
// the owner cancelled must not come back as a stray release, so the reducer remembers both.
// Pure: two Booleans, no clock, no allocation.
namespace kiv {

class GlobalHotKeyPressReducer {
 public:
  enum class Action { none, deliverPress, deliverRelease };

  struct State {
    // A press has been delivered and its release has not.
    bool isPressActive = false;
    // The current press was cancelled: presses are ignored until the next release event.
    bool suppressesPressesUntilRelease = false;
    friend constexpr bool operator==(const State&, const State&) = default;
  };

  constexpr GlobalHotKeyPressReducer() = default;
  // Resumes from a known state.
  constexpr explicit GlobalHotKeyPressReducer(State state) : s_(state) {}

  constexpr State state() const { return s_; }
  constexpr bool isPressActive() const { return s_.isPressActive; }
  constexpr bool suppressesPressesUntilRelease() const { return s_.suppressesPressesUntilRelease; }

  constexpr Action press() {
    if (s_.isPressActive || s_.suppressesPressesUntilRelease) return Action::none;
    s_.isPressActive = true;
    return Action::deliverPress;
  }

  constexpr Action release() {
    if (s_.suppressesPressesUntilRelease) {
      s_.suppressesPressesUntilRelease = false;
      return Action::none;
    }
    if (s_.isPressActive) {
      s_.isPressActive = false;
      return Action::deliverRelease;
    }
    return Action::none;
  }

  // Drops the current press: nothing more is delivered for it, not even its release.
  constexpr void cancelUntilRelease() {
    if (!s_.isPressActive && !s_.suppressesPressesUntilRelease) return;
    s_ = {.isPressActive = false, .suppressesPressesUntilRelease = true};
  }

  constexpr void clearRegistrationState() { s_ = {}; }

  friend constexpr bool operator==(const GlobalHotKeyPressReducer&, const GlobalHotKeyPressReducer&) = default;

 private:
  State s_;
};

}  // namespace kiv
