#include "KivVeskVoice/KivVeskVoiceApp/ApplicationInstanceChannel.h"

#include "common/PrivateFiles.h"
#include "inputbridge/KivVoiceSocketFilePolicy.h"
#include "textcore/VoiceL10n.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace kiv {

namespace {

std::string failure(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// The one message a later launch sends.
constexpr std::string_view reopenMessage = "reopen";

std::string refusal(const char* what, std::optional<KivVoiceSocketFileSnapshot> snapshot,
                    std::expected<void, KivVoiceSocketFilePolicyError> (*validate)(const KivVoiceSocketFileSnapshot&,
                                                                                 std::uint32_t)) {
  if (!snapshot) return std::string(what) + ": cannot be examined";
  auto valid = validate(*snapshot, static_cast<std::uint32_t>(::geteuid()));
  if (valid) return {};
  switch (valid.error()) {
    case KivVoiceSocketFilePolicyError::wrongKind: return std::string(what) + ": wrong kind";
    case KivVoiceSocketFilePolicyError::wrongOwner: return std::string(what) + ": another owner";
    case KivVoiceSocketFilePolicyError::unsafePermissions: return std::string(what) + ": unsafe permissions";
  }
  return std::string(what) + ": refused";
}

bool makeAddress(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

ApplicationInstanceChannel::ApplicationInstanceChannel(std::filesystem::path directory)
    : directory_(std::move(directory)), socketPath_(directory_ / socketName) {}

ApplicationInstanceChannel::~ApplicationInstanceChannel() {
  if (listener_ >= 0) {
    ::close(listener_);
    std::error_code ignored;
    std::filesystem::remove(socketPath_, ignored);
  }
  if (lock_ >= 0) ::close(lock_);
}

bool ApplicationInstanceChannel::askRunningInstance() const {
  auto delivered = deliver(reopenMessage, true);
  if (!delivered) return false;
  ::close(*delivered);
  return true;
}

std::expected<void, std::string> ApplicationInstanceChannel::send(const ApplicationKeyCommand& command,
                                                                  std::chrono::milliseconds patience) const {
  std::error_code missing;
  if (!std::filesystem::exists(std::filesystem::symlink_status(directory_, missing)))
    return std::unexpected(VoiceL10n::format("KivVoice is not running (no %@)", directory_.string()));
  if (auto refused = refusal("folder", KivVoiceSocketFileSnapshot::ofPath(directory_),
                             &KivVoiceSocketFilePolicy::validateDirectory);
      !refused.empty()) {
    return std::unexpected(VoiceL10n::format("KivVoice's runtime folder is refused (%@)", refused));
  }
  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto delivered = deliver(command.message() + '\n', false);
  // A full backlog: a burst of other connections, or a frozen instance. Tried again within the
  // patience, so that a burst costs a moment and a frozen instance the bound.
  while (!delivered && delivered.error().error == EAGAIN && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    delivered = deliver(command.message() + '\n', false);
  }
  if (!delivered) {
    if (delivered.error().error == EAGAIN)
      return std::unexpected(VoiceL10n::format("KivVoice is running but does not take keys (busy or frozen)"));
    return std::unexpected(VoiceL10n::format("KivVoice is not running (%@)", delivered.error().text));
  }
  const int fd = *delivered;
  std::string answer;
  bool ended = false;
  while (!ended && !answer.ends_with('\n') && answer.size() <= ApplicationKeyCommand::maximumMessageSize) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) ended = true;
    else answer.append(buffer, static_cast<std::size_t>(n));
  }
  // The one point where this side decides: the go-ahead sent means applied; the instance
  // applies nothing without it, and refuses it once it stopped waiting (the send then fails).
  bool applied = false;
  if (answer == readyAnswer)
    applied = ::send(fd, goAhead.data(), goAhead.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(goAhead.size());
  ::close(fd);
  if (applied) return {};
  if (answer == readyAnswer) return std::unexpected(VoiceL10n::format("KivVoice ended the connection without applying the key"));
  if (answer.starts_with(droppedAnswer)) {
    std::string reason = answer.substr(droppedAnswer.size());
    if (!reason.empty() && reason.front() == ' ') reason.erase(0, 1);
    // The instance gives its reason in English, which is the key of this side's table.
    return std::unexpected(reason.empty() ? VoiceL10n::format("KivVoice did not apply the key")
                                          : VoiceL10n::format("KivVoice did not apply the key (%@)", VoiceL10n::lookup(reason)));
  }
  if (ended) return std::unexpected(VoiceL10n::format("KivVoice ended the connection without applying the key"));
  return std::unexpected(VoiceL10n::format("KivVoice is running but did not answer within %.1f s (busy or frozen)",
                                           static_cast<double>(patience.count()) / 1000));
}

ApplicationInstanceChannel::KeyAnswer& ApplicationInstanceChannel::KeyAnswer::operator=(KeyAnswer&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ApplicationInstanceChannel::KeyAnswer::~KeyAnswer() { close(); }

void ApplicationInstanceChannel::KeyAnswer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ApplicationInstanceChannel::KeyAnswer::senderGone() const {
  if (fd_ < 0) return true;
  // The sender keeps its end open while it waits; closed, it reads as a hang-up here.
  pollfd state{fd_, POLLIN | POLLRDHUP, 0};
  return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR)) != 0;
}

bool ApplicationInstanceChannel::KeyAnswer::confirm(std::chrono::milliseconds patience) {
  if (fd_ < 0) return false;
  if (::send(fd_, readyAnswer.data(), readyAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
      static_cast<ssize_t>(readyAnswer.size())) {
    close();
    return false;
  }
  std::string reply;
  const auto collect = [&] {
    char buffer[16];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) return true;  // the end of the stream
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
      reply.append(buffer, static_cast<std::size_t>(n));
      if (reply.size() >= goAhead.size()) return true;
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (collect()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // Closed for reading first: a go-ahead sent before this point is read below, and any
      // later one fails at the sender, which then reports the key as not applied.
      ::shutdown(fd_, SHUT_RD);
      collect();
      break;
    }
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
  }
  close();
  return reply == goAhead;
}

void ApplicationInstanceChannel::KeyAnswer::refuse(std::string_view reason) {
  if (fd_ < 0) return;
  std::string text(droppedAnswer);
  if (!reason.empty()) {
    text += ' ';
    text += reason.substr(0, ApplicationKeyCommand::maximumMessageSize - text.size());
  }
  // The sender may have given up already; a full or closed socket just loses the answer.
  ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  close();
}

std::expected<int, ApplicationInstanceChannel::Undelivered> ApplicationInstanceChannel::deliver(
    std::string_view message, bool last) const {
  // Only a socket of this user's own, with the expected mode, is spoken to.
  if (auto refused = refusal("socket", KivVoiceSocketFileSnapshot::ofPath(socketPath_),
                             &KivVoiceSocketFilePolicy::validateSocket);
      !refused.empty()) {
    return std::unexpected(Undelivered{0, refused});
  }
  sockaddr_un address;
  if (!makeAddress(socketPath_, address)) return std::unexpected(Undelivered{ENAMETOOLONG, failure("socket path", ENAMETOOLONG)});
  // Non-blocking: a frozen instance whose backlog is full makes connect fail at once (EAGAIN)
  // instead of waiting for it for ever.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(Undelivered{errno, failure("socket", errno)});
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int error = errno;
    ::close(fd);
    return std::unexpected(Undelivered{error, failure("connect", error)});
  }
  const bool sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
  int error = errno;
  if (!sent) {
    ::close(fd);
    return std::unexpected(Undelivered{error, failure("send", error)});
  }
  // The end of the message; the answer, if any, still comes back.
  if (last) ::shutdown(fd, SHUT_WR);
  return fd;
}

std::expected<void, std::string> ApplicationInstanceChannel::listen() {
  sockaddr_un address;
  if (!makeAddress(socketPath_, address)) return std::unexpected(failure("socket path", ENAMETOOLONG));
  // Whatever sits at the path is a leftover: the lock says no instance is running.
  std::error_code ignored;
  std::filesystem::remove(socketPath_, ignored);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(failure("socket", errno));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(fd, listenBacklog) != 0) {
    int error = errno;
    ::close(fd);
    return std::unexpected(failure("listen", error));
  }
  if (auto refused = refusal("socket", KivVoiceSocketFileSnapshot::ofPath(socketPath_),
                             &KivVoiceSocketFilePolicy::validateSocket);
      !refused.empty()) {
    ::close(fd);
    return std::unexpected(refused);
  }
  listener_ = fd;
  return {};
}

std::expected<ApplicationInstanceChannel::Role, std::string> ApplicationInstanceChannel::claim(
    std::chrono::milliseconds patience) {
  if (auto made = createPrivateDirectory(directory_); !made) return std::unexpected(made.error().description());
  if (auto refused = refusal("folder", KivVoiceSocketFileSnapshot::ofPath(directory_),
                             &KivVoiceSocketFilePolicy::validateDirectory);
      !refused.empty()) {
    return std::unexpected(refused);
  }
  const auto lockPath = directory_ / lockName;
  lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_ < 0) return std::unexpected(failure("lock file", errno));
  if (auto refused = refusal("lock file", KivVoiceSocketFileSnapshot::ofDescriptor(lock_),
                             &KivVoiceSocketFilePolicy::validateLockFile);
      !refused.empty()) {
    ::close(lock_);
    lock_ = -1;
    return std::unexpected(refused);
  }
  if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
    if (auto listening = listen(); !listening) return std::unexpected(listening.error());
    return Role::primary;
  }
  if (errno != EWOULDBLOCK) return std::unexpected(failure("lock", errno));
  ::close(lock_);
  lock_ = -1;
  // The running instance may still be on its way to listening.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (askRunningInstance()) return Role::secondary;
    if (std::chrono::steady_clock::now() >= deadline) return Role::unreachable;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

ApplicationInstanceChannel::Requests ApplicationInstanceChannel::acceptRequests() {
  Requests requests;
  struct Reading {
    int fd;
    std::string message;
  };
  std::vector<Reading> reading;
  while (reading.size() < maximumWaiting) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) break;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid()) {
      reading.push_back({fd, {}});
    } else {
      ::close(fd);
    }
  }
  // The sender writes at once: a reopen request and then its end, a key and then a line's end
  // (it stays to answer). All of them are read together, within one bound from now, so that
  // connections that send nothing, or a byte at a time, hold up nobody for longer than it.
  std::vector<std::pair<std::size_t, ApplicationKeyCommand>> keys;
  std::vector<int> keyConnections;
  const auto take = [&](std::size_t index) {
    Reading& connection = reading[index];
    const std::string& message = connection.message;
    std::optional<ApplicationKeyCommand> key;
    if (message.ends_with('\n')) key = ApplicationKeyCommand::fromMessage(std::string_view(message).substr(0, message.size() - 1));
    if (key) {
      keys.emplace_back(index, *key);
      keyConnections.push_back(connection.fd);
    } else {
      if (message == reopenMessage) ++requests.reopen;
      ::close(connection.fd);
    }
    connection.fd = -1;
  };
  const auto deadline = std::chrono::steady_clock::now() + readBound;
  for (;;) {
    std::vector<pollfd> waiting;
    std::vector<std::size_t> waitingIndex;
    for (std::size_t index = 0; index < reading.size(); ++index) {
      Reading& connection = reading[index];
      if (connection.fd < 0) continue;
      bool done = false;
      for (;;) {
        char buffer[64];
        const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
          done = true;  // its end, or an error
          break;
        }
        connection.message.append(buffer, static_cast<std::size_t>(n));
        if (connection.message.ends_with('\n') || connection.message.size() > ApplicationKeyCommand::maximumMessageSize) {
          done = true;
          break;
        }
      }
      if (done) take(index);
      else {
        waiting.push_back({connection.fd, POLLIN, 0});
        waitingIndex.push_back(index);
      }
    }
    if (waiting.empty()) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // Silent or too slow: a reopen request whose end did not come still counts, nothing else.
      for (std::size_t index : waitingIndex) take(index);
      break;
    }
    if (::poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
      for (std::size_t index : waitingIndex) take(index);
      break;
    }
  }
  // In the order they connected.
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::sort(order, {}, [&](std::size_t i) { return keys[i].first; });
  for (std::size_t i : order) {
    requests.keys.push_back(keys[i].second);
    requests.answers.emplace_back(keyConnections[i]);
  }
  return requests;
}

}  // namespace kiv
