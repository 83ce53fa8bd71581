#pragma once
// Stands behind ModifierOnlyHotKeyPressReducer and holds a press back for an arm delay, so a
// brief tap or the start of a chord never reaches the owner. Every press the owner sees is
// followed by exactly one release or cancel (or a reset on unregistration).
// Pure: two Booleans, no clock (the owner runs the delay), no allocation.
#include "textcore/ModifierOnlyHotKeyPressReducer.h"

namespace kiv {

class ModifierOnlyHotKeyArmReducer {
 public:
  enum class Action { none, scheduleArm, deliverPress, deliverRelease, deliverCancel };

  struct State {
    // A press was reported and the arm delay is running.
    bool isArmPending = false;
    // The delay ran out while the key was still held and a press went to the owner.
    bool hasDeliveredPress = false;
    friend constexpr bool operator==(const State&, const State&) = default;
  };

  constexpr ModifierOnlyHotKeyArmReducer() = default;
  // Resumes from a known state.
  constexpr explicit ModifierOnlyHotKeyArmReducer(State state) : s_(state) {}

  constexpr State state() const { return s_; }
  constexpr bool isArmPending() const { return s_.isArmPending; }
  constexpr bool hasDeliveredPress() const { return s_.hasDeliveredPress; }

  // Every result of the press reducer comes here, `none` included.
  constexpr Action receive(ModifierOnlyHotKeyPressReducer::Action action) {
    using In = ModifierOnlyHotKeyPressReducer::Action;
    switch (action) {
      case In::none:
        return Action::none;
      case In::deliverPress:
        if (s_.isArmPending || s_.hasDeliveredPress) return Action::none;
        s_.isArmPending = true;
        return Action::scheduleArm;
      case In::deliverRelease:
        return endPress(Action::deliverRelease);
      case In::deliverCancel:
        return endPress(Action::deliverCancel);
    }
    return Action::none;
  }

  // The arm delay ran out (or was zero). The argument is the press reducer's isPressActive now.
  constexpr Action armDelayElapsed(bool physicalPressIsActive) {
    if (s_.isArmPending && physicalPressIsActive) {
      s_ = {.isArmPending = false, .hasDeliveredPress = true};
      return Action::deliverPress;
    }
    s_.isArmPending = false;
    return Action::none;
  }

  constexpr void reset() { s_ = {}; }

  friend constexpr bool operator==(const ModifierOnlyHotKeyArmReducer&,
                                   const ModifierOnlyHotKeyArmReducer&) = default;

 private:
  // A release or cancel inside the arm delay ends the pending arm silently: the owner never
  // heard of that press.
  constexpr Action endPress(Action delivered) {
    if (s_.hasDeliveredPress) {
      s_ = {};
      return delivered;
    }
    s_.isArmPending = false;
    return Action::none;
  }

  State s_;
};

}  // namespace kiv
