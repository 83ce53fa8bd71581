#pragma once
// Turns the flag changes of one lone modifier key, and any other input seen while it is held,
// into press, release and cancel. A press that began inside a chord, or that other input
// interrupted, stays silent until the key goes up; the next clean press works again.
// Pure: three Booleans, no clock, no allocation.
namespace kiv {

class ModifierOnlyHotKeyPressReducer {
 public:
  enum class Action { none, deliverPress, deliverRelease, deliverCancel };

  struct State {
    // The watched key is physically down, as far as the flag changes tell.
    bool isTargetPressed = false;
    // A press has been delivered for the current physical press.
    bool isPressActive = false;
    // The current physical press must not produce a press; cleared when the key goes up.
    bool suppressesPressesUntilRelease = false;
    friend constexpr bool operator==(const State&, const State&) = default;
  };

  constexpr ModifierOnlyHotKeyPressReducer() = default;
  // Resumes from a known state.
  constexpr explicit ModifierOnlyHotKeyPressReducer(State state) : s_(state) {}

  constexpr State state() const { return s_; }
  constexpr bool isTargetPressed() const { return s_.isTargetPressed; }
  constexpr bool isPressActive() const { return s_.isPressActive; }
  constexpr bool suppressesPressesUntilRelease() const { return s_.suppressesPressesUntilRelease; }

  // A flags-changed event of the watched key. `isPressed`: its own flag is now set;
  // `isEligible`: the modifier state is exactly the key alone.
  constexpr Action targetFlagsChanged(bool isPressed, bool isEligible) {
    if (isPressed) {
      if (s_.isTargetPressed) return Action::none;  // a repeated flag event
      s_.isTargetPressed = true;
      if (isEligible && !s_.suppressesPressesUntilRelease) {
        s_.isPressActive = true;
        return Action::deliverPress;
      }
      s_.suppressesPressesUntilRelease = true;
      return Action::none;
    }
    if (s_.suppressesPressesUntilRelease) {
      s_ = {};
      return Action::none;
    }
    if (s_.isPressActive) {
      s_.isTargetPressed = false;
      s_.isPressActive = false;
      return Action::deliverRelease;
    }
    s_.isTargetPressed = false;
    return Action::none;
  }

  // Another key, another modifier or a mouse button while the key may be held.
  constexpr Action companionInput() {
    if (!s_.isTargetPressed || !s_.isPressActive) return Action::none;
    s_.isPressActive = false;
    s_.suppressesPressesUntilRelease = true;
    return Action::deliverCancel;
  }

  // Suppresses only while the key is still down: once it is up nothing is left to suppress.
  constexpr void cancelUntilRelease() {
    if (!s_.isTargetPressed && !s_.isPressActive) return;
    s_.isPressActive = false;
    s_.suppressesPressesUntilRelease = s_.isTargetPressed;
  }

  // The event source was disabled, so the key's release may never arrive.
  constexpr Action eventTapDisabled() {
    bool wasActive = s_.isPressActive;
    s_ = {};
    return wasActive ? Action::deliverCancel : Action::none;
  }

  constexpr void clearRegistrationState() { s_ = {}; }

  friend constexpr bool operator==(const ModifierOnlyHotKeyPressReducer&,
                                   const ModifierOnlyHotKeyPressReducer&) = default;

 private:
  State s_;
};

}  // namespace kiv
