#pragma once
// Takes the overlay down after a delay: at most one dismissal is pending, each schedule
// replaces the one before, and dropping the timer cancels what is pending. Used on the main
// thread, whose executor runs the action.
#include "common/Executor.h"

#include <functional>

namespace kiv {

class VoiceOverlayDismissalTimer {
 public:
  explicit VoiceOverlayDismissalTimer(Executor& mainExecutor) : executor_(mainExecutor) {}
  ~VoiceOverlayDismissalTimer() { cancel(); }
  VoiceOverlayDismissalTimer(const VoiceOverlayDismissalTimer&) = delete;
  VoiceOverlayDismissalTimer& operator=(const VoiceOverlayDismissalTimer&) = delete;

  // Cancels the pending dismissal and runs `action` after `delay`.
  void schedule(Executor::Duration delay, std::function<void()> action);
  // Cancels the pending dismissal, if any (the Action Review window opening).
  void cancel();

 private:
  Executor& executor_;
  TaskHandle task_;  // our own flag, read when the delay ends
  TaskHandle posted_;
};

}  // namespace kiv
