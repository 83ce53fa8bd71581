#include "inputbridge/BridgeSocketIO.h"

#include "inputbridge/KivVoiceInputBridgePolicy.h"

#include <cerrno>

#include <poll.h>
#include <sys/time.h>

namespace kiv {

bool bridgeSetSocketTimeouts(int fd) {
  timeval timeout{static_cast<time_t>(KivVoiceInputBridgePolicy::socketIOTimeout.count()), 0};
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
}

bool bridgeReceiveExactly(int fd, std::span<std::uint8_t> buffer, BridgeSocketWaiter& waiter) {
  std::size_t received = 0;
  while (received < buffer.size()) {
    ssize_t n = ::recv(fd, buffer.data() + received, buffer.size() - received, MSG_DONTWAIT);
    if (n > 0) {
      received += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return false;
    } else if (errno == EINTR) {
      continue;
    } else if ((errno == EAGAIN || errno == EWOULDBLOCK) &&
               waiter.wait(fd, POLLIN, KivVoiceInputBridgePolicy::socketIOTimeout) ==
                   BridgeSocketWaiter::Result::ready) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

std::size_t bridgeSendAll(int fd, std::span<const std::uint8_t> bytes, BridgeSocketWaiter& waiter) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
               waiter.wait(fd, POLLOUT, KivVoiceInputBridgePolicy::socketIOTimeout) ==
                   BridgeSocketWaiter::Result::ready) {
      continue;
    } else {
      break;
    }
  }
  return sent;
}

}  // namespace kiv
