#include "BridgeTestSupport.h"

#include "inputbridge/CodeSignatureManifest.h"
#include "inputbridge/KivVoiceInputBridgeFrame.h"
#include "inputbridge/KivVoicePeerAuthenticationPolicy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivbridge.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore access to folders a test made unreadable so everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  ::chmod(path.c_str(), mode);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::uint8_t> sha256OfFile(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  auto digest = sha256OfDescriptor(fd.get());
  return digest ? *digest : std::vector<std::uint8_t>{};
}

void signExecutable(const std::filesystem::path& executable, const std::string& identifier,
                    std::optional<std::string> team, std::optional<std::vector<std::uint8_t>> hash) {
  CodeSignatureManifest m;
  m.bundleIdentifier = identifier;
  m.signingIdentifier = identifier;
  m.teamIdentifier = std::move(team);
  m.executableSHA256 = hash ? *hash : sha256OfFile(executable);
  writeFile(CodeSignatureManifest::pathBeside(executable), m.render());
}

namespace {

KivVoiceCodeIdentity identityFor(std::string_view identifier, std::string path, std::uint8_t hashByte) {
  KivVoiceCodeIdentity id;
  id.effectiveUserIdentifier = static_cast<std::uint32_t>(::geteuid());
  id.processIdentifier = static_cast<std::int32_t>(::getpid());
  id.bundleIdentifier = std::string(identifier);
  id.signingIdentifier = std::string(identifier);
  id.teamIdentifier = "TEAM123456";
  id.cdHash = std::vector<std::uint8_t>(32, hashByte);
  id.mainExecutablePath = std::move(path);
  id.signatureIsValid = true;
  id.executableFile = KivVoiceFileIdentity{0x801, hashByte};
  id.installIsProtected = true;
  return id;
}

}  // namespace

KivVoiceCodeIdentity applicationIdentity() {
  return identityFor(KivVoicePeerAuthenticationPolicy::applicationBundleIdentifier,
                     "/Applications/KivVoice.app/Contents/MacOS/KivVoice", 0xA1);
}

KivVoiceCodeIdentity companionIdentity() {
  return identityFor(KivVoicePeerAuthenticationPolicy::companionBundleIdentifier,
                     "/Applications/KivVoice.app/Contents/Helpers/KivVoiceInputMethod.app/Contents/MacOS/"
                     "KivVoiceInputMethod",
                     0xC1);
}

KivVoiceCodeIdentity staticCompanionIdentity() {
  auto id = companionIdentity();
  id.processIdentifier = 0;
  return id;
}

BridgeDate testNow() { return bridgeDateFromMilliseconds(1700000000000.0); }

KivVoiceInputMethodInsertRequest validRequest(BridgeDate now, std::string text) {
  KivVoiceInputMethodInsertRequest r;
  r.requestID = Uuid::random();
  r.targetProcessIdentifier = 4242;
  r.targetBundleIdentifier = "com.example.editor";
  r.issuedAt = now;
  r.expiresAt = now + std::chrono::seconds(5);
  r.finalizedText = std::move(text);
  return r;
}

std::optional<KivVoiceCodeIdentity> ScriptedResolver::staticIdentity(const std::filesystem::path& path,
                                                                     std::uint32_t) const {
  staticPaths.push_back(path);
  return path == installedPath ? installed : shipped;
}

std::optional<KivVoiceCodeIdentity> ScriptedResolver::connectedPeerIdentity(int) const {
  if (beforePeerLookup) beforePeerLookup();
  return peer;
}

BridgeSocketWaiter::Result VirtualClockWaiter::wait(int fd, short events, std::chrono::duration<double> timeout) {
  pollfd fds[2] = {{fd, events, 0}, {serverDone_, POLLIN, 0}};
  // The real bound only keeps a broken test from hanging; it is never reached when it passes.
  int n = ::poll(fds, 2, 20000);
  if (n > 0 && fds[0].revents != 0) return Result::ready;
  if (n > 0 && fds[1].revents != 0) {
    std::lock_guard lock(mutex_);
    elapsed_ += timeout;
    timeouts_.push_back(timeout);
    return Result::timedOut;
  }
  ADD_FAILURE() << "test server neither answered nor finished";
  return Result::failed;
}

std::chrono::duration<double> VirtualClockWaiter::elapsed() const {
  std::lock_guard lock(mutex_);
  return elapsed_;
}

std::vector<std::chrono::duration<double>> VirtualClockWaiter::timeouts() const {
  std::lock_guard lock(mutex_);
  return timeouts_;
}

TestBridgeServer::TestBridgeServer(const std::filesystem::path& tmp, int doneFd)
    : directory_(KivVoiceInputBridgeSocketLocation::directoryURL(tmp)), done_(doneFd) {
  std::filesystem::create_directory(directory_);
  ::chmod(directory_.c_str(), 0700);
  auto address = KivVoiceInputBridgeSocketLocation::socketAddress(socketPath());
  if (!address) throw std::runtime_error("socket path too long");
  listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0 ||
      ::chmod(socketPath().c_str(), 0600) != 0 || ::listen(listener_.get(), 8) != 0)
    throw std::runtime_error("cannot listen");
}

TestBridgeServer::~TestBridgeServer() {
  stopping_ = true;
  ::shutdown(listener_.get(), SHUT_RDWR);  // wakes a blocked accept
  if (thread_.joinable()) thread_.join();
}

std::filesystem::path TestBridgeServer::socketPath() const {
  return directory_ / KivVoiceInputBridgeSocketLocation::socketFileName;
}

void TestBridgeServer::start(Script script) {
  thread_ = std::thread([this, script = std::move(script)] {
    while (!stopping_) {
      int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      ++connections_;
      {
        std::lock_guard lock(mutex_);
        connection_.reset(fd);
      }
      script(fd);
      std::uint64_t one = 1;
      (void)!::write(done_, &one, sizeof one);
    }
  });
}

void TestBridgeServer::waitUntilDone() {
  pollfd p{done_, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1) << "test server script did not finish";
}

void TestBridgeServer::closeConnection() {
  std::lock_guard lock(mutex_);
  connection_.reset();
}

std::vector<std::uint8_t> TestBridgeServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void TestBridgeServer::setReceived(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  received_ = std::move(bytes);
}

namespace {

bool readExactly(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::recv(fd, data + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> TestBridgeServer::readFrame(int fd) {
  std::vector<std::uint8_t> frame(KivVoiceInputBridgeFrame::headerLength);
  if (!readExactly(fd, frame.data(), frame.size())) return {};
  auto length = KivVoiceInputBridgeFrame::payloadLength(frame);
  if (!length) return {};
  frame.resize(frame.size() + static_cast<std::size_t>(*length));
  if (!readExactly(fd, frame.data() + 4, static_cast<std::size_t>(*length))) return {};
  return frame;
}

void TestBridgeServer::writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void TestBridgeServer::answer(int fd, std::string_view payload) {
  auto frame = KivVoiceInputBridgeFrame::framePayload(payload);
  ASSERT_TRUE(frame);
  writeAll(fd, *frame);
}

ChildProcess::ChildProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  std::vector<std::string> args{executable.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("spawn failed");
  pid_ = pid;
  out_ = std::move(readEnd);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::fill() {
  pollfd p{out_.get(), POLLIN, 0};
  if (::poll(&p, 1, 20000) != 1) return false;
  char chunk[4096];
  ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::string ChildProcess::readLine() {
  for (;;) {
    if (auto at = buffer_.find('\n'); at != std::string::npos) {
      std::string line = buffer_.substr(0, at);
      buffer_.erase(0, at + 1);
      return line;
    }
    if (!fill()) return {};
  }
}

std::pair<std::string, int> ChildProcess::finish() {
  while (fill()) {
  }
  pollfd p{out_.get(), POLLIN, 0};
  bool ended = ::poll(&p, 1, 0) == 1;  // end of output: the program has exited or closed it
  if (!ended) ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return {std::exchange(buffer_, {}), ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::filesystem::path testPeerExecutable() { return KIV_BRIDGE_TEST_PEER; }

}  // namespace kiv::test
