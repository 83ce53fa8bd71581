#pragma once
// The cancellation of one recognition session, shared between the caller and the decoding
// threads. Once set it stays set; each session makes a new one.
#include <mutex>

namespace kiv {

class WhisperCancellation {
 public:
  void cancel();
  bool isCancelled() const;

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;
};

}  // namespace kiv
