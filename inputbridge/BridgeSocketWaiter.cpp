#include "inputbridge/BridgeSocketWaiter.h"

#include <cerrno>
#include <algorithm>

#include <poll.h>

namespace kiv {

BridgeSocketWaiter::Result PollSocketWaiter::wait(int fd, short events, std::chrono::duration<double> timeout) {
  using namespace std::chrono;
  auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(timeout);
  for (;;) {
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::max<milliseconds::rep>(0, left.count())));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (p.revents & POLLNVAL)) return Result::failed;
    if (n == 0) {
      if (steady_clock::now() < deadline) continue;  // poll rounds down to whole milliseconds
      return Result::timedOut;
    }
    return Result::ready;
  }
}

}  // namespace kiv
