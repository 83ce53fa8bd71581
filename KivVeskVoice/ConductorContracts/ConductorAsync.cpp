#include "KivVeskVoice/ConductorContracts/ConductorAsync.h"

namespace kiv {

struct ConductorCancellationHandle::State {
  std::mutex mutex;
  TaskHandle token = TaskHandle::make();
  std::vector<std::function<void()>> reactions;
};

ConductorCancellationHandle ConductorCancellationHandle::make() {
  return ConductorCancellationHandle(std::make_shared<State>());
}

void ConductorCancellationHandle::cancel() const {
  if (!state_) return;
  std::vector<std::function<void()>> reactions;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->token.isCancelled()) return;
    state_->token.cancel();
    reactions.swap(state_->reactions);
  }
  // Outside the lock: a reaction may cancel another handle or register on this one.
  for (auto& reaction : reactions) reaction();
}

bool ConductorCancellationHandle::isCancelled() const { return state_ && state_->token.isCancelled(); }

TaskHandle ConductorCancellationHandle::token() const { return state_ ? state_->token : TaskHandle(); }

void ConductorCancellationHandle::onCancel(std::function<void()> reaction) const {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->token.isCancelled()) {
      state_->reactions.push_back(std::move(reaction));
      return;
    }
  }
  reaction();
}

}  // namespace kiv
