// The socket server on real sockets in private temporary folders; the peer's identity comes
// from a scripted resolver, and the 2 s socket time-outs pass on a virtual clock.
#include "KivVoiceInputMethod/KivVoiceInputController.h"
#include "KivVoiceInputMethod/KivVoiceInputMethodSocketServer.h"
#include "inputbridge/KivVoiceInputBridgeFrame.h"
#include "inputbridge/KivVoiceInputBridgeSocketLocation.h"
#include "platform/sim/SimulatedInputMethodServer.h"
#include "platform/sim/SimulatedSecureEventInput.h"
#include "platform/sim/SimulatedWorkspace.h"

#include "common/ManualExecutor.h"
#include "inputbridge/tests/BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Server = KivVoiceInputMethodSocketServer;
using ServerError = Server::ServerError;
using Location = KivVoiceInputBridgeSocketLocation;

struct stat statOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// A socket file at `path` with `mode`, left by a listener that is gone.
void leaveSocket(const fs::path& path, mode_t mode) {
  auto address = Location::socketAddress(path);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

bool lockIsFree(const fs::path& lock) {
  UniqueFd fd(::open(lock.c_str(), O_RDWR | O_CLOEXEC));
  return !fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

class SocketServerTest : public ::testing::Test {
 protected:
  SocketServerTest() {
    resolver->current = test::companionIdentity();
    resolver->peer = test::applicationIdentity();
    // The application of the helper's own install, as read from disk.
    resolver->shipped = test::applicationIdentity();
    resolver->shipped->processIdentifier = 0;
    resolver->shipped->teamIdentifier.reset();
    auto made = KivVoicePeerAuthenticator::make(Bundle::atPath(tmp.path() / "KivVoiceInputMethod.app"), resolver);
    EXPECT_TRUE(made);
    authenticator = std::make_shared<const KivVoicePeerAuthenticator>(std::move(*made));
    workspace.setFrontmostApplication(RunningApplication{4242, "com.example.editor"});
  }

  fs::path temporary() const { return temporary_; }
  fs::path socketPath() const { return Location::socketURL(temporary()); }
  fs::path lockPath() const { return Location::lockURL(temporary()); }

  std::expected<std::unique_ptr<Server>, ServerError> make(const fs::path& temporaryDirectory,
                                                           Server::ListenerCalls calls = {}) {
    Server::Environment environment;
    environment.waiter = waiter;
    environment.clock = [this] { return now; };
    environment.calls = std::move(calls);
    return Server::make(authenticator, temporaryDirectory, endpoint, main, std::move(environment));
  }
  std::unique_ptr<Server> started() {
    auto server = make(temporary());
    EXPECT_TRUE(server);
    if (!server) return nullptr;
    (*server)->start();
    return std::move(*server);
  }

  // A text client of the editor, active through the helper's input source.
  void activateSession() {
    controller = inputMethodServer.connect(client);
    inputMethodServer.activate(*controller);
  }

  UniqueFd connect() {
    auto address = Location::socketAddress(socketPath());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length), 0);
    return fd;
  }
  // Tells the virtual clock that this peer will send nothing more.
  void peerIsDone() {
    std::uint64_t one = 1;
    ASSERT_EQ(::write(peerDone.get(), &one, sizeof one), 8);
  }
  // Everything the server sends until it closes, taking up main-thread work meanwhile.
  std::string answer(int fd) {
    std::string bytes;
    for (;;) {
      char buffer[64];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        return bytes;
      } else if (main.waitForWork(10ms)) {
        main.runUntilIdle();
      }
    }
  }
  std::string exchange(const KivVoiceInputMethodInsertRequest& request) {
    auto fd = connect();
    test::TestBridgeServer::writeAll(fd.get(), *KivVoiceInputBridgeFrame::encode(request));
    return answer(fd.get());
  }

  test::TempDir tmp;
  fs::path temporary_ = tmp.path();
  std::shared_ptr<test::ScriptedResolver> resolver = std::make_shared<test::ScriptedResolver>();
  std::shared_ptr<const KivVoicePeerAuthenticator> authenticator;
  ManualExecutor main;
  SimulatedWorkspace workspace;
  SimulatedSecureEventInput secure;
  KivVoiceInputMethodInsertionEndpoint endpoint{workspace, secure};
  SimulatedInputMethodServer inputMethodServer{"connection", "com.kivvoice.inputmethod",
                                               KivVoiceInputController::factory(endpoint)};
  std::shared_ptr<SimulatedInputSessionClient> client = std::make_shared<SimulatedInputSessionClient>();
  std::shared_ptr<InputMethodController> controller;
  BridgeDate now = test::testNow();
  UniqueFd peerDone{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  std::shared_ptr<test::VirtualClockWaiter> waiter = std::make_shared<test::VirtualClockWaiter>(peerDone.get());
};

const std::string blocked("\x00\x00\x00\x09\"blocked\"", 13);
const std::string accepted("\x00\x00\x00\x0A\"accepted\"", 14);

TEST_F(SocketServerTest, PreparesPrivateFilesServesAndCleansUp) {
  auto server = started();
  auto directory = statOf(socketPath().parent_path());
  EXPECT_TRUE(S_ISDIR(directory.st_mode));
  EXPECT_EQ(directory.st_mode & 07777, 0700u);
  EXPECT_EQ(statOf(lockPath()).st_mode & 07777, 0600u);
  EXPECT_TRUE(S_ISSOCK(statOf(socketPath()).st_mode));
  EXPECT_EQ(statOf(socketPath()).st_mode & 07777, 0600u);
  EXPECT_FALSE(lockIsFree(lockPath()));

  activateSession();
  auto request = test::validRequest(now, "dictated text");
  EXPECT_EQ(exchange(request), accepted);
  EXPECT_EQ(exchange(request), blocked);  // the replay
  ASSERT_EQ(client->insertions.size(), 1u);
  EXPECT_EQ(client->insertions[0].text, "dictated text");

  server->stop();
  EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
  EXPECT_TRUE(fs::exists(lockPath()));  // the lock file stays, unlocked
  EXPECT_TRUE(lockIsFree(lockPath()));
}

TEST_F(SocketServerTest, EveryRefusalOfTheEndpointIsBlocked) {
  auto server = started();
  EXPECT_EQ(exchange(test::validRequest(now)), blocked);  // no text client is active
  activateSession();
  secure.setEnabled(true);
  EXPECT_EQ(exchange(test::validRequest(now)), blocked);
  secure.setEnabled(false);
  auto stale = test::validRequest(now - 10s);
  EXPECT_EQ(exchange(stale), blocked);
  EXPECT_TRUE(client->insertions.empty());
}

TEST_F(SocketServerTest, ConnectionsMadeBeforeStartWaitInTheBacklog) {
  auto server = make(temporary());
  ASSERT_TRUE(server);
  auto fd = connect();
  test::TestBridgeServer::writeAll(fd.get(), *KivVoiceInputBridgeFrame::encode(test::validRequest(now)));
  (*server)->start();
  EXPECT_EQ(answer(fd.get()), blocked);
}

TEST_F(SocketServerTest, ARefusedPeerReceivesNoBytesAndNothingIsRead) {
  auto server = started();
  activateSession();
  for (auto peer : {std::optional<KivVoiceCodeIdentity>{}, std::optional(test::companionIdentity())}) {
    resolver->peer = peer;
    auto fd = connect();
    test::TestBridgeServer::writeAll(fd.get(), *KivVoiceInputBridgeFrame::encode(test::validRequest(now)));
    EXPECT_EQ(answer(fd.get()), "");
  }
  EXPECT_TRUE(waiter->timeouts().empty());
  EXPECT_EQ(main.pendingCount(), 0u);
  EXPECT_TRUE(client->insertions.empty());
}

TEST_F(SocketServerTest, AnUnreadableRequestIsBlockedAfterAtMostOneTimeOut) {
  auto header = [](std::uint32_t n) {
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::chrono::duration<double> waited;  // of virtual time
  } cases[] = {
      {"silent peer", "", 2s},
      {"half a header", header(10).substr(0, 2), 2s},
      {"short payload", header(10) + "{\"a\"", 2s},
      // Refused from the header alone: the payload is never waited for.
      {"zero length", header(0) + "{}", 0s},
      {"one byte over the limit", header(1048577), 0s},
      {"largest header", header(0xFFFFFFFF), 0s},
      {"not a request", header(7) + "\"hello\"", 0s},
      {"request missing a key", header(2) + "{}", 0s},
  };
  auto server = started();
  activateSession();
  for (const auto& c : cases) {
    auto before = waiter->elapsed();
    auto fd = connect();
    test::TestBridgeServer::writeAll(fd.get(), std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
    peerIsDone();
    EXPECT_EQ(answer(fd.get()), blocked) << c.name;
    EXPECT_EQ(waiter->elapsed() - before, c.waited) << c.name;
    std::uint64_t count = 0;
    ASSERT_EQ(::read(peerDone.get(), &count, sizeof count), 8);  // the next peer is not done yet
  }
  for (auto timeout : waiter->timeouts()) EXPECT_EQ(timeout, 2s);
  EXPECT_TRUE(client->insertions.empty());
  EXPECT_EQ(exchange(test::validRequest(now)), accepted);  // still serving
}

TEST_F(SocketServerTest, AReleasedServerClosesWaitingConnectionsWithoutAnAnswer) {
  auto server = started();
  activateSession();
  auto fd = connect();
  test::TestBridgeServer::writeAll(fd.get(), *KivVoiceInputBridgeFrame::encode(test::validRequest(now)));
  ASSERT_TRUE(main.waitForWork(20s));  // the request waits for the main thread
  server.reset();
  main.runUntilIdle();
  EXPECT_EQ(answer(fd.get()), "");
  EXPECT_TRUE(client->insertions.empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
}

TEST_F(SocketServerTest, AStaleSocketOfOursIsReplaced) {
  fs::create_directory(socketPath().parent_path());
  ::chmod(socketPath().parent_path().c_str(), 0700);
  leaveSocket(socketPath(), 0600);
  // A second name keeps the stale socket's inode in use, so the new socket cannot reuse it.
  ASSERT_EQ(::link(socketPath().c_str(), (temporary() / "stale").c_str()), 0);
  auto staleInode = statOf(socketPath()).st_ino;
  auto server = started();
  ASSERT_TRUE(server);
  EXPECT_NE(statOf(socketPath()).st_ino, staleInode);
  EXPECT_EQ(exchange(test::validRequest(now)), blocked);
}

TEST_F(SocketServerTest, ASecondServerIsRefusedAndTheFirstKeepsServing) {
  auto first = started();
  auto inode = statOf(socketPath()).st_ino;
  auto second = make(temporary());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), ServerError::anotherListenerIsRunning);
  EXPECT_EQ(statOf(socketPath()).st_ino, inode);
  activateSession();
  EXPECT_EQ(exchange(test::validRequest(now)), accepted);
}

TEST_F(SocketServerTest, AFileSwappedInBySomeoneElseSurvivesStop) {
  auto server = started();
  ASSERT_EQ(::unlink(socketPath().c_str()), 0);
  leaveSocket(socketPath(), 0600);
  auto theirs = statOf(socketPath()).st_ino;
  server->stop();
  EXPECT_EQ(statOf(socketPath()).st_ino, theirs);
}

TEST_F(SocketServerTest, TheSocketPathMayHoldUpTo103Bytes) {
  // The temporary folder is padded so that ".../com.kivvoice.inputmethod/bridge-v1.sock" has
  // exactly the length wanted.
  const std::size_t suffix = Location::socketURL("/").native().size();
  for (std::size_t length : {std::size_t{103}, std::size_t{104}}) {
    auto padded = tmp.path() / std::string(length - suffix - tmp.path().native().size() - 1, 'p');
    ASSERT_EQ(::mkdir(padded.c_str(), 0700), 0);
    ASSERT_EQ(Location::socketURL(padded).native().size(), length);
    auto server = make(padded);
    if (length == 103) {
      EXPECT_TRUE(server);
    } else {
      ASSERT_FALSE(server);
      EXPECT_EQ(server.error(), ServerError::socketPathTooLong);
      EXPECT_TRUE(lockIsFree(Location::lockURL(padded)));
    }
  }
}

TEST_F(SocketServerTest, FilesystemFailuresLeaveWhatIsThereUntouched) {
  auto directory = [&] { return socketPath().parent_path(); };
  auto privateDirectory = [&] {
    fs::create_directory(directory());
    ::chmod(directory().c_str(), 0700);
  };
  enum Untouched { temporaryFolder, bridgeFolder, lockFile, socketFile };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    ServerError expected;
    Untouched untouched;  // its inode, mode and owner must not change
  } cases[] = {
      {"temporary folder open to others", [&] { ::chmod(temporary().c_str(), 0755); },
       ServerError::invalidTemporaryDirectory, temporaryFolder},
      {"bridge folder open to others", [&] { fs::create_directory(directory()), ::chmod(directory().c_str(), 0755); },
       ServerError::invalidBridgeDirectory, bridgeFolder},
      {"bridge folder is a file", [&] { test::writeFile(directory(), "x", 0600); }, ServerError::invalidBridgeDirectory,
       bridgeFolder},
      {"bridge folder is a link",
       [&] {
         fs::create_directory(temporary() / "elsewhere");
         ::chmod((temporary() / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(temporary() / "elsewhere", directory());
       },
       ServerError::invalidBridgeDirectory, bridgeFolder},
      {"lock file readable by others", [&] { privateDirectory(), test::writeFile(lockPath(), "", 0644); },
       ServerError::invalidLockFile, lockFile},
      {"lock file is a link",
       [&] {
         privateDirectory();
         test::writeFile(temporary() / "target", "", 0600);
         fs::create_symlink(temporary() / "target", lockPath());
       },
       ServerError::invalidLockFile, lockFile},
      {"regular file at the socket path", [&] { privateDirectory(), test::writeFile(socketPath(), "keep", 0600); },
       ServerError::unsafeStaleSocket, socketFile},
      {"link at the socket path",
       [&] {
         privateDirectory();
         leaveSocket(temporary() / "real.sock", 0600);
         fs::create_symlink(temporary() / "real.sock", socketPath());
       },
       ServerError::unsafeStaleSocket, socketFile},
      {"socket open to others", [&] { privateDirectory(), leaveSocket(socketPath(), 0666); },
       ServerError::unsafeStaleSocket, socketFile},
      {"socket of another user",
       [&] {
         privateDirectory();
         leaveSocket(socketPath(), 0600);
         ASSERT_EQ(::lchown(socketPath().c_str(), ::geteuid() + 1, ::getegid()), 0);
       },
       ServerError::unsafeStaleSocket, socketFile},
  };
  int n = 0;
  for (const auto& c : cases) {
    temporary_ = tmp.path() / std::to_string(++n);
    ASSERT_EQ(::mkdir(temporary_.c_str(), 0700), 0);
    c.prepare();
    const fs::path paths[] = {temporary(), directory(), lockPath(), socketPath()};
    auto before = statOf(paths[c.untouched]);
    auto server = make(temporary());
    ASSERT_FALSE(server) << c.name;
    EXPECT_EQ(server.error(), c.expected) << c.name;
    auto after = statOf(paths[c.untouched]);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
    if (c.untouched != socketFile) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath()))) << c.name;
    }
  }
}

TEST_F(SocketServerTest, ListenerFailuresCloseEverythingAgain) {
  auto fail = [](auto...) {
    errno = EIO;
    return -1;
  };
  struct Case {
    const char* name;
    std::function<void(Server::ListenerCalls&)> breakIt;
    ServerError expected;
  } cases[] = {
      {"socket", [&](auto& c) { c.socket = fail; }, ServerError::socketCreationFailed},
      {"bind", [&](auto& c) { c.bind = fail; }, ServerError::socketBindFailed},
      {"chmod", [&](auto& c) { c.chmod = fail; }, ServerError::socketConfigurationFailed},
      // Bound, but the mode is not the one asked for.
      {"mode", [&](auto& c) { c.chmod = [](const char* path, mode_t) { return ::chmod(path, 0640); }; },
       ServerError::socketConfigurationFailed},
      {"listen", [&](auto& c) { c.listen = fail; }, ServerError::socketListenFailed},
  };
  for (const auto& c : cases) {
    Server::ListenerCalls calls;
    c.breakIt(calls);
    auto server = make(temporary(), calls);
    ASSERT_FALSE(server) << c.name;
    EXPECT_EQ(server.error(), c.expected) << c.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath()))) << c.name;
    EXPECT_TRUE(lockIsFree(lockPath())) << c.name;
  }
  EXPECT_TRUE(make(temporary()));
}

}  // namespace
}  // namespace kiv
