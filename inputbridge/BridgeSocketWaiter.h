#pragma once
// Waits for a bridge socket to become ready, for at most a given time. Every blocking step of
// the bridge goes through one of these, so time-outs can be driven by a virtual clock in tests.
#include <chrono>

namespace kiv {

class BridgeSocketWaiter {
 public:
  enum class Result { ready, timedOut, failed };
  virtual ~BridgeSocketWaiter() = default;
  // `events` is POLLIN or POLLOUT. Ready also when the peer has closed or the socket has an
  // error: the next receive or send call then reports it.
  virtual Result wait(int fd, short events, std::chrono::duration<double> timeout) = 0;
};

// poll(2) on the steady clock; an interrupted wait resumes with the time that is left.
class PollSocketWaiter final : public BridgeSocketWaiter {
 public:
  Result wait(int fd, short events, std::chrono::duration<double> timeout) override;
};

}  // namespace kiv
