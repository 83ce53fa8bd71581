#include "KivVoiceInputMethod/KivVoiceInputMethodSocketServer.h"

#include "inputbridge/BridgeSocketIO.h"
#include "inputbridge/KivVoiceInputBridgeFrame.h"
#include "inputbridge/KivVoiceInputBridgeSocketLocation.h"
#include "inputbridge/KivVoiceSocketFilePolicy.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

namespace kiv {

namespace fs = std::filesystem;
using Error = KivVoiceInputMethodSocketServer::ServerError;
using FilePolicy = KivVoiceSocketFilePolicy;

// Stands in for a read source on the listening socket: a watcher thread that, whenever a
// connection is waiting, queues one accept pass and waits for it to finish before it looks
// again. Cancelling wakes the watcher and waits for it to end; a pass already queued still
// runs and finds the listener closed.
class KivVoiceInputMethodSocketServer::ReadSource {
 public:
  ReadSource(int fd, SerialQueue& queue, std::function<void()> handler)
      : fd_(fd), queue_(queue), handler_(std::move(handler)), cancelFd_(::eventfd(0, EFD_CLOEXEC)) {
    thread_ = std::thread([this] { watch(); });
  }
  ~ReadSource() {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->cancelled = true;
    }
    shared_->passDone.notify_all();
    std::uint64_t one = 1;
    (void)!::write(cancelFd_.get(), &one, sizeof one);
    thread_.join();
  }
  ReadSource(const ReadSource&) = delete;
  ReadSource& operator=(const ReadSource&) = delete;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable passDone;
    bool passPending = false;
    bool cancelled = false;
  };

  void watch() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {cancelFd_.get(), POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || fds[1].revents != 0 || (fds[0].revents & POLLNVAL)) return;
      {
        std::lock_guard lock(shared_->mutex);
        shared_->passPending = true;
      }
      queue_.async([shared = shared_, handler = handler_] {
        handler();
        {
          std::lock_guard lock(shared->mutex);
          shared->passPending = false;
        }
        shared->passDone.notify_all();
      });
      std::unique_lock lock(shared_->mutex);
      shared_->passDone.wait(lock, [&] { return !shared_->passPending || shared_->cancelled; });
      if (shared_->cancelled) return;
    }
  }

  int fd_;
  SerialQueue& queue_;
  std::function<void()> handler_;
  UniqueFd cancelFd_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread thread_;
};

std::expected<std::unique_ptr<KivVoiceInputMethodSocketServer>, Error> KivVoiceInputMethodSocketServer::make(
    std::shared_ptr<const KivVoicePeerAuthenticator> authenticator, const fs::path& userTemporaryDirectory,
    KivVoiceInputMethodInsertionEndpoint& endpoint, Executor& main, Environment environment) {
  std::unique_ptr<KivVoiceInputMethodSocketServer> server(new KivVoiceInputMethodSocketServer(
      std::move(authenticator), userTemporaryDirectory, endpoint, main, std::move(environment)));
  auto prepared = server->prepareFilesystem();
  if (prepared) prepared = server->prepareListener();
  if (!prepared) {
    server->closePreparedResources();
    return std::unexpected(prepared.error());
  }
  return server;
}

std::expected<std::unique_ptr<KivVoiceInputMethodSocketServer>, Error> KivVoiceInputMethodSocketServer::make(
    std::shared_ptr<const KivVoicePeerAuthenticator> authenticator, const fs::path& userTemporaryDirectory,
    KivVoiceInputMethodInsertionEndpoint& endpoint, Executor& main) {
  return make(std::move(authenticator), userTemporaryDirectory, endpoint, main, Environment{});
}

KivVoiceInputMethodSocketServer::KivVoiceInputMethodSocketServer(
    std::shared_ptr<const KivVoicePeerAuthenticator> authenticator, const fs::path& userTemporaryDirectory,
    KivVoiceInputMethodInsertionEndpoint& endpoint, Executor& main, Environment environment)
    : authenticator_(std::move(authenticator)),
      endpoint_(endpoint),
      main_(main),
      environment_(std::move(environment)),
      socketURL_(KivVoiceInputBridgeSocketLocation::socketURL(userTemporaryDirectory)),
      lockURL_(KivVoiceInputBridgeSocketLocation::lockURL(userTemporaryDirectory)),
      effectiveUserIdentifier_(static_cast<std::uint32_t>(::geteuid())),
      queue_(std::make_unique<SerialQueue>(queueLabel)) {}

KivVoiceInputMethodSocketServer::~KivVoiceInputMethodSocketServer() {
  runOnQueue([this] {
    source_.reset();
    started_ = false;
    closePreparedResources();
  });
  lifetime_.reset();
  queue_.reset();  // runs what is still queued (responses on their way out), then ends
}

std::expected<void, Error> KivVoiceInputMethodSocketServer::prepareFilesystem() {
  const auto euid = effectiveUserIdentifier_;
  auto temporary = KivVoiceSocketFileSnapshot::ofPath(socketURL_.parent_path().parent_path());
  if (!temporary || !FilePolicy::validateDirectory(*temporary, euid)) return std::unexpected(Error::invalidTemporaryDirectory);

  const fs::path directory = socketURL_.parent_path();
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(Error::invalidBridgeDirectory);
  // An existing folder is only checked, never changed.
  auto bridge = KivVoiceSocketFileSnapshot::ofPath(directory);
  if (!bridge || !FilePolicy::validateDirectory(*bridge, euid)) return std::unexpected(Error::invalidBridgeDirectory);

  lockFileDescriptor_ = ::open(lockURL_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFileDescriptor_ < 0) return std::unexpected(Error::invalidLockFile);
  auto lock = KivVoiceSocketFileSnapshot::ofDescriptor(lockFileDescriptor_);
  if (!lock || !FilePolicy::validateLockFile(*lock, euid)) return std::unexpected(Error::invalidLockFile);
  if (::flock(lockFileDescriptor_, LOCK_EX | LOCK_NB) != 0) return std::unexpected(Error::anotherListenerIsRunning);

  // A socket left by an earlier helper is removed, but only while we hold the lock, and only
  // when it is exactly what a helper of ours makes.
  struct stat st {};
  if (::lstat(socketURL_.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(Error::unsafeStaleSocket);
  }
  auto stale = KivVoiceSocketFileSnapshot::ofPath(socketURL_);
  if (!stale || !FilePolicy::validateSocket(*stale, euid) || ::unlink(socketURL_.c_str()) != 0)
    return std::unexpected(Error::unsafeStaleSocket);
  return {};
}

std::expected<void, Error> KivVoiceInputMethodSocketServer::prepareListener() {
  auto& calls = environment_.calls;
  auto address = KivVoiceInputBridgeSocketLocation::socketAddress(socketURL_);
  if (!address) return std::unexpected(Error::socketPathTooLong);
  listenerFileDescriptor_ = calls.socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenerFileDescriptor_ < 0) return std::unexpected(Error::socketCreationFailed);

  // Made 0600 from the start: the socket is never reachable by others, not even briefly.
  mode_t previous = ::umask(0177);
  int bound = calls.bind(listenerFileDescriptor_, reinterpret_cast<const sockaddr*>(&address->address), address->length);
  ::umask(previous);
  if (bound != 0) return std::unexpected(Error::socketBindFailed);

  struct stat st {};
  if (::lstat(socketURL_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != effectiveUserIdentifier_)
    return std::unexpected(Error::socketConfigurationFailed);
  socketDevice_ = st.st_dev;
  socketInode_ = st.st_ino;
  if (calls.chmod(socketURL_.c_str(), 0600) != 0) return std::unexpected(Error::socketConfigurationFailed);
  auto socket = KivVoiceSocketFileSnapshot::ofPath(socketURL_);
  if (!socket || !FilePolicy::validateSocket(*socket, effectiveUserIdentifier_))
    return std::unexpected(Error::socketConfigurationFailed);

  if (calls.listen(listenerFileDescriptor_, listenBacklog) != 0) return std::unexpected(Error::socketListenFailed);
  int flags = ::fcntl(listenerFileDescriptor_, F_GETFL);
  if (flags < 0 || ::fcntl(listenerFileDescriptor_, F_SETFL, flags | O_NONBLOCK) != 0)
    return std::unexpected(Error::socketConfigurationFailed);
  return {};
}

void KivVoiceInputMethodSocketServer::closePreparedResources() {
  if (listenerFileDescriptor_ >= 0) {
    ::close(listenerFileDescriptor_);
    listenerFileDescriptor_ = -1;
  }
  if (socketDevice_ && socketInode_) {
    // Another process may have put its own file at this path since; that one stays.
    struct stat st {};
    if (::lstat(socketURL_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == *socketDevice_ &&
        st.st_ino == *socketInode_)
      ::unlink(socketURL_.c_str());
  }
  socketDevice_.reset();
  socketInode_.reset();
  if (lockFileDescriptor_ >= 0) {
    ::flock(lockFileDescriptor_, LOCK_UN);
    ::close(lockFileDescriptor_);  // the lock file itself stays
    lockFileDescriptor_ = -1;
  }
}

void KivVoiceInputMethodSocketServer::runOnQueue(const std::function<void()>& work) {
  if (queue_->isCurrent()) {
    work();
    return;
  }
  std::promise<void> done;
  queue_->async([&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

void KivVoiceInputMethodSocketServer::start() {
  runOnQueue([this] {
    if (started_ || listenerFileDescriptor_ < 0) return;
    started_ = true;
    source_ = std::make_unique<ReadSource>(listenerFileDescriptor_, *queue_, [this] { acceptPass(); });
  });
}

void KivVoiceInputMethodSocketServer::stop() {
  runOnQueue([this] {
    if (!started_ && listenerFileDescriptor_ < 0) return;
    started_ = false;
    source_.reset();
    closePreparedResources();
  });
}

void KivVoiceInputMethodSocketServer::acceptPass() {
  while (listenerFileDescriptor_ >= 0) {
    int connection = ::accept4(listenerFileDescriptor_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) {
      handle(connection);
    } else if (errno != EINTR) {
      return;  // drained (would block) or failed: the watcher calls again when one is waiting
    }
  }
}

void KivVoiceInputMethodSocketServer::handle(int fd) {
  BridgeConnection connection(fd);
  // Blocking, with time-outs as a backstop to the waiter's; SIGPIPE is avoided per send.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !bridgeSetSocketTimeouts(fd)) return;

  // Before a single byte is read. A refused peer sees the connection end and nothing else.
  if (!authenticator_->authenticate(fd)) return;

  auto& waiter = *environment_.waiter;
  std::array<std::uint8_t, KivVoiceInputBridgeFrame::headerLength> header{};
  std::optional<KivVoiceInputMethodInsertRequest> request;
  if (bridgeReceiveExactly(fd, header, waiter)) {
    // The length is checked from the header alone, so a refused frame's payload is never read.
    if (auto length = KivVoiceInputBridgeFrame::payloadLength(header)) {
      BridgeBytes frame(header.size() + static_cast<std::size_t>(*length));
      std::copy(header.begin(), header.end(), frame.begin());
      if (bridgeReceiveExactly(fd, std::span(frame).subspan(header.size()), waiter)) {
        if (auto decoded = KivVoiceInputBridgeFrame::decode<KivVoiceInputMethodInsertRequest>(frame))
          request = std::move(*decoded);
      }
    }
  }
  if (!request) {
    respond(connection, KivVoiceInputMethodResponse::blocked);
    return;
  }

  // The endpoint runs on the main thread; the accept loop moves on meanwhile. The connection
  // travels with the work and is closed without an answer if the work never runs.
  auto shared = std::make_shared<BridgeConnection>(std::move(connection));
  main_.post([this, lifetime = std::weak_ptr<Lifetime>(lifetime_), shared, request = std::move(*request)] {
    if (lifetime.expired()) return;  // the server is gone: no answer
    endpoint_.submitInInputSession(request, environment_.clock,
                                   [this, lifetime, shared](KivVoiceInputMethodInsertionEndpoint::SubmissionResult result) {
                                     if (lifetime.expired()) return;
                                     auto response = result.response();
                                     queue_->async([this, shared, response] { respond(*shared, response); });
                                   });
  });
}

void KivVoiceInputMethodSocketServer::respond(BridgeConnection& connection, KivVoiceInputMethodResponse response) {
  if (auto frame = KivVoiceInputBridgeFrame::encode(response))
    bridgeSendAll(connection.get(), *frame, *environment_.waiter);
  connection.close();
}

}  // namespace kiv
