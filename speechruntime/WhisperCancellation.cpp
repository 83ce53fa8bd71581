#include "speechruntime/WhisperCancellation.h"

namespace kiv {

void WhisperCancellation::cancel() {
  std::lock_guard guard(lock_);
  cancelled_ = true;
}

bool WhisperCancellation::isCancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

}  // namespace kiv
