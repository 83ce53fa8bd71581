#pragma once
// Shared pieces of the bridge tests: private temporary folders, identities, a scripted identity
// resolver, a small bridge server on a real socket, and a socket waiter on a virtual clock.
#include "inputbridge/BridgeSocketWaiter.h"
#include "inputbridge/KivVoiceInputBridgeSocketLocation.h"
#include "inputbridge/KivVoiceInputMethodInsertRequest.h"
#include "inputbridge/KivVoiceSecurityIdentityResolver.h"
#include "inputbridge/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::test {

// A fresh 0700 folder under the system's temporary folder, removed with everything inside.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);
std::string readFile(const std::filesystem::path& path);
std::vector<std::uint8_t> sha256OfFile(const std::filesystem::path& path);
// Writes the signature manifest beside `executable`, with the executable's real hash unless
// `hash` is given.
void signExecutable(const std::filesystem::path& executable, const std::string& identifier,
                    std::optional<std::string> team = std::nullopt,
                    std::optional<std::vector<std::uint8_t>> hash = std::nullopt);

KivVoiceCodeIdentity applicationIdentity();
KivVoiceCodeIdentity companionIdentity();
// The helper of the application's install as read from disk (process identifier 0).
KivVoiceCodeIdentity staticCompanionIdentity();

// A request that passes every check at `now` (a 5 s lifetime from `now`).
KivVoiceInputMethodInsertRequest validRequest(BridgeDate now, std::string text = "Hello, world");
BridgeDate testNow();

// Answers with scripted identities and remembers what it was asked.
class ScriptedResolver : public KivVoiceSecurityIdentityResolver {
 public:
  std::optional<KivVoiceCodeIdentity> current = applicationIdentity();
  std::optional<KivVoiceCodeIdentity> installed;
  std::optional<KivVoiceCodeIdentity> shipped = staticCompanionIdentity();
  std::optional<KivVoiceCodeIdentity> peer = companionIdentity();
  std::filesystem::path installedPath;  // asked paths other than this one get `shipped`
  std::function<void()> beforePeerLookup;
  mutable std::vector<std::filesystem::path> staticPaths;

  std::optional<KivVoiceCodeIdentity> currentProcessIdentity() const override { return current; }
  std::optional<KivVoiceCodeIdentity> staticIdentity(const std::filesystem::path& path,
                                                     std::uint32_t euid) const override;
  std::optional<KivVoiceCodeIdentity> connectedPeerIdentity(int socket) const override;
};

// Reports ready as soon as the socket is; a wait that would block once the test server has
// finished its script (so nothing more will come) is a time-out at once, and the virtual
// clock moves on by the time-out asked for.
class VirtualClockWaiter : public BridgeSocketWaiter {
 public:
  explicit VirtualClockWaiter(int serverDoneFd) : serverDone_(serverDoneFd) {}
  Result wait(int fd, short events, std::chrono::duration<double> timeout) override;
  std::chrono::duration<double> elapsed() const;
  std::vector<std::chrono::duration<double>> timeouts() const;

 private:
  int serverDone_;
  mutable std::mutex mutex_;
  std::chrono::duration<double> elapsed_{0};
  std::vector<std::chrono::duration<double>> timeouts_;
};

// Listens on the bridge socket of a private temporary folder (folder 0700, socket 0600) and
// runs `script` on each accepted connection, one at a time, on its own thread. After each
// script it signals `doneFd` (an event counter that the virtual-clock waiter watches).
class TestBridgeServer {
 public:
  using Script = std::function<void(int connection)>;
  TestBridgeServer(const std::filesystem::path& userTemporaryDirectory, int doneFd);
  ~TestBridgeServer();

  void start(Script script);
  // Blocks until the script of the first connection has returned.
  void waitUntilDone();
  int connectionCount() const { return connections_.load(); }
  std::filesystem::path socketPath() const;

  // Script building blocks.
  static std::vector<std::uint8_t> readFrame(int fd);  // empty when the peer sent no whole frame
  static void writeAll(int fd, const std::vector<std::uint8_t>& bytes);
  static void answer(int fd, std::string_view payload);  // frames the payload bytes as they are

  std::vector<std::uint8_t> received() const;
  void setReceived(std::vector<std::uint8_t> bytes);
  // Closes the accepted connection now instead of when the server stops.
  void closeConnection();

 private:
  std::filesystem::path directory_;
  UniqueFd listener_;
  int done_;
  std::thread thread_;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> received_;
  UniqueFd connection_;
};

// A program started for a test, its standard output read through a pipe. Killed (by its own
// process identifier) and reaped if it is still running when the object goes.
class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  // One line of output without its line break; empty at end of output or after 20 s.
  std::string readLine();
  // The rest of the output and the exit status (-1 when it did not end within 20 s).
  std::pair<std::string, int> finish();

 private:
  bool fill();
  int pid_ = -1;
  UniqueFd out_;
  std::string buffer_;
};

// The test peer program built beside the tests.
std::filesystem::path testPeerExecutable();

}  // namespace kiv::test
