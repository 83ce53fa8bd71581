#include "KivVeskVoice/Overlay/VoiceOverlayDismissalTimer.h"

namespace kiv {

void VoiceOverlayDismissalTimer::cancel() {
  task_.cancel();
  posted_.cancel();
  task_ = {};
  posted_ = {};
}

void VoiceOverlayDismissalTimer::schedule(Executor::Duration delay, std::function<void()> action) {
  cancel();
  TaskHandle task = TaskHandle::make();
  // The flag is checked when the delay ends, so work an executor had already taken off its
  // queue when it was cancelled still does nothing.
  posted_ = executor_.postAfter(delay, [task, action = std::move(action)] {
    if (task.isCancelled()) return;
    action();
  });
  task_ = task;
}

}  // namespace kiv
