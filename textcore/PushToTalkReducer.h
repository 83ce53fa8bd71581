#pragma once
// Decides whether a push-to-talk press starts a capture and whether its release stops it. A
// press while a session is listening or processing is remembered, so its release is consumed,
// but it neither starts nor stops anything; a release stops only the capture its own press
// started. Pure: three Booleans, no clock, no allocation.
#include <type_traits>
#include <variant>

namespace kiv {

class PushToTalkReducer {
 public:
  enum class Action { none, startCapture, stopCapture };

  // The session controller's state as far as push-to-talk cares.
  struct SessionPhase {
    struct Ready {
      bool needsInsertion = false;
      friend constexpr bool operator==(const Ready&, const Ready&) = default;
    };
    struct Idle {
      friend constexpr bool operator==(const Idle&, const Idle&) = default;
    };
    struct Listening {
      friend constexpr bool operator==(const Listening&, const Listening&) = default;
    };
    struct Processing {
      friend constexpr bool operator==(const Processing&, const Processing&) = default;
    };
    struct Inserted {
      friend constexpr bool operator==(const Inserted&, const Inserted&) = default;
    };
    struct Failed {
      friend constexpr bool operator==(const Failed&, const Failed&) = default;
    };
    // Declaration order of the cases.
    using Value = std::variant<Ready, Idle, Listening, Processing, Inserted, Failed>;

    Value value;

    template <class C>
    requires std::is_constructible_v<Value, C>
    constexpr SessionPhase(C c) : value(c) {}  // NOLINT: a phase is its case

    constexpr bool isListening() const { return std::holds_alternative<Listening>(value); }
    constexpr bool isProcessing() const { return std::holds_alternative<Processing>(value); }

    friend constexpr bool operator==(const SessionPhase&, const SessionPhase&) = default;
  };

  struct State {
    // A push-to-talk press is in progress.
    bool isPressActive = false;
    // This press started the capture that is running now, so its release stops it.
    bool ownsCapture = false;
    // The capture was started by a held key: a result that arrives before the release waits.
    bool requiresReleaseBeforeCompletion = false;
    friend constexpr bool operator==(const State&, const State&) = default;
  };

  constexpr PushToTalkReducer() = default;
  // Resumes from a known state.
  constexpr explicit PushToTalkReducer(State state) : s_(state) {}

  constexpr State state() const { return s_; }
  constexpr bool isPressActive() const { return s_.isPressActive; }
  constexpr bool ownsCapture() const { return s_.ownsCapture; }
  constexpr bool requiresReleaseBeforeCompletion() const { return s_.requiresReleaseBeforeCompletion; }

  constexpr Action press(const SessionPhase& phase) {
    if (s_.isPressActive) return Action::none;
    s_.isPressActive = true;
    return phase.isListening() || phase.isProcessing() ? Action::none : Action::startCapture;
  }

  // Right after the controller tried to start a capture for a press.
  constexpr void captureStartResolved(bool started) {
    s_.ownsCapture = s_.isPressActive && started;
    s_.requiresReleaseBeforeCompletion = s_.ownsCapture;
  }

  constexpr Action release(const SessionPhase& phase) {
    if (!s_.isPressActive) return Action::none;
    bool stops = s_.ownsCapture && phase.isListening();
    s_ = {};
    return stops ? Action::stopCapture : Action::none;
  }

  // The capture stopped by other means, for example a recognition that ended on its own.
  constexpr void captureEnded() { s_.ownsCapture = false; }

  constexpr void reset() { s_ = {}; }

  friend constexpr bool operator==(const PushToTalkReducer&, const PushToTalkReducer&) = default;

 private:
  State s_;
};

}  // namespace kiv
