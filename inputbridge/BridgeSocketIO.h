#pragma once
// The blocking steps both ends of the bridge take on a connected socket. Each receive or send
// call that would block waits through a BridgeSocketWaiter for at most the bridge's I/O
// time-out, and an interrupted call is retried.
#include "inputbridge/BridgeSocketWaiter.h"
#include "inputbridge/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include <sys/socket.h>

namespace kiv {

// A connected socket that is shut down in both directions before it is closed, on every path.
class BridgeConnection {
 public:
  BridgeConnection() = default;
  explicit BridgeConnection(int fd) : fd_(fd) {}
  BridgeConnection(BridgeConnection&&) noexcept = default;
  BridgeConnection& operator=(BridgeConnection&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::move(other.fd_);
    }
    return *this;
  }
  ~BridgeConnection() { close(); }

  int get() const { return fd_.get(); }
  explicit operator bool() const { return static_cast<bool>(fd_); }
  void close() {
    if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
    fd_.reset();
  }

 private:
  UniqueFd fd_;
};

// Sets the send and receive time-outs to the bridge's I/O time-out. Close-on-exec is set when
// the socket is made; this system has no SO_NOSIGPIPE, so every send passes MSG_NOSIGNAL instead.
bool bridgeSetSocketTimeouts(int fd);

// Reads exactly `buffer.size()` bytes; end of stream, a failure or a time-out is false.
bool bridgeReceiveExactly(int fd, std::span<std::uint8_t> buffer, BridgeSocketWaiter& waiter);

// Sends without raising SIGPIPE; returns the number of bytes that left before sending stopped.
std::size_t bridgeSendAll(int fd, std::span<const std::uint8_t> bytes, BridgeSocketWaiter& waiter);

}  // namespace kiv
