#pragma once
// The helper's end of the bridge: a Unix-domain socket in a private folder of the user's
// temporary folder, on which the application delivers one insertion request per connection.
// The server owns the socket files and their checks, lets at most one helper of the user
// listen at a time (an exclusive lock on the lock file), authenticates each connecting
// process before reading anything from it, reads exactly one framed request, hands it to the
// insertion endpoint on the main thread and writes back exactly one framed response. A peer
// learns nothing beyond the three response values; a refused peer gets no byte at all.
//
// Its state lives on its own serial queue, "com.kivvoice.inputmethod.socket": a watcher on the
// listening socket feeds the accept loop there, and reading and writing happen there too. Only
// the endpoint call runs on the main executor. The server must be made, and released, on the
// main executor's thread.
#include "KivVoiceInputMethod/KivVoiceInputMethodInsertionEndpoint.h"
#include "KivVoiceInputMethod/KivVoicePeerAuthenticator.h"
#include "inputbridge/BridgeSocketIO.h"
#include "inputbridge/BridgeSocketWaiter.h"

#include "common/Executor.h"
#include "common/SerialQueue.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kiv {

class KivVoiceInputMethodSocketServer {
 public:
  enum class ServerError {
    invalidTemporaryDirectory,
    invalidBridgeDirectory,
    invalidLockFile,
    anotherListenerIsRunning,
    unsafeStaleSocket,
    socketPathTooLong,
    socketCreationFailed,
    socketConfigurationFailed,
    socketBindFailed,
    socketListenFailed,
  };

  static constexpr const char* queueLabel = "com.kivvoice.inputmethod.socket";
  static constexpr int listenBacklog = 4;

  // The system calls that make the listener, replaceable so tests can make each one fail.
  struct ListenerCalls {
    std::function<int(int domain, int type, int protocol)> socket = ::socket;
    std::function<int(int fd, const sockaddr* address, socklen_t length)> bind = ::bind;
    std::function<int(const char* path, mode_t mode)> chmod = ::chmod;
    std::function<int(int fd, int backlog)> listen = ::listen;
  };

  struct Environment {
    std::shared_ptr<BridgeSocketWaiter> waiter = std::make_shared<PollSocketWaiter>();
    // The wall clock the endpoint judges requests by.
    std::function<BridgeDate()> clock = bridgeDateNow;
    ListenerCalls calls;
  };

  // Prepares the bridge folder, the lock file and the listening socket in
  // `userTemporaryDirectory`. From then on connections wait in the backlog until start().
  // On failure everything opened is closed again, and the error says which step failed.
  static std::expected<std::unique_ptr<KivVoiceInputMethodSocketServer>, ServerError> make(
      std::shared_ptr<const KivVoicePeerAuthenticator> authenticator,
      const std::filesystem::path& userTemporaryDirectory, KivVoiceInputMethodInsertionEndpoint& endpoint,
      Executor& main, Environment environment);
  static std::expected<std::unique_ptr<KivVoiceInputMethodSocketServer>, ServerError> make(
      std::shared_ptr<const KivVoicePeerAuthenticator> authenticator,
      const std::filesystem::path& userTemporaryDirectory, KivVoiceInputMethodInsertionEndpoint& endpoint,
      Executor& main);

  // Stops first if still started; removes the socket file only if it is still the one made here.
  ~KivVoiceInputMethodSocketServer();
  KivVoiceInputMethodSocketServer(const KivVoiceInputMethodSocketServer&) = delete;
  KivVoiceInputMethodSocketServer& operator=(const KivVoiceInputMethodSocketServer&) = delete;

  // Both run synchronously on the server's queue. start() begins accepting; stop() ends it,
  // closes the listener, removes the socket file if it is still ours and releases the lock.
  void start();
  void stop();

  const std::filesystem::path& socketURL() const { return socketURL_; }
  const std::filesystem::path& lockURL() const { return lockURL_; }

 private:
  class ReadSource;
  struct Lifetime {};

  KivVoiceInputMethodSocketServer(std::shared_ptr<const KivVoicePeerAuthenticator> authenticator,
                                  const std::filesystem::path& userTemporaryDirectory,
                                  KivVoiceInputMethodInsertionEndpoint& endpoint, Executor& main,
                                  Environment environment);
  std::expected<void, ServerError> prepareFilesystem();
  std::expected<void, ServerError> prepareListener();
  void closePreparedResources();
  void runOnQueue(const std::function<void()>& work);
  void acceptPass();
  void handle(int connection);
  void respond(BridgeConnection& connection, KivVoiceInputMethodResponse response);

  std::shared_ptr<const KivVoicePeerAuthenticator> authenticator_;
  KivVoiceInputMethodInsertionEndpoint& endpoint_;
  Executor& main_;
  Environment environment_;
  std::filesystem::path socketURL_;
  std::filesystem::path lockURL_;
  std::uint32_t effectiveUserIdentifier_ = 0;
  // Read and written only on the queue once made.
  int listenerFileDescriptor_ = -1;
  int lockFileDescriptor_ = -1;
  std::optional<dev_t> socketDevice_;
  std::optional<ino_t> socketInode_;
  std::unique_ptr<ReadSource> source_;
  bool started_ = false;
  // Work waiting for the main thread holds this weakly: once it is gone, so is the server.
  std::shared_ptr<Lifetime> lifetime_ = std::make_shared<Lifetime>();
  // Last, so it is the first member to go: its thread has finished before anything it touches.
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace kiv
