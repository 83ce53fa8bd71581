#include "KivVeskVoice/KivVeskVoiceApp/ApplicationInstanceChannel.h"
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyIntake.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "common/Logger.h"
#include "common/ManualExecutor.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/MainThreadProbe.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <expected>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kiv {
namespace {

using Role = ApplicationInstanceChannel::Role;
using namespace std::chrono_literals;

class InstanceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-instance-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    folder = root / "KivVoice";
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::filesystem::path root, folder;
};

TEST_F(InstanceChannelTest, ALaterLaunchAsksTheRunningOneToComeForward) {
  ApplicationInstanceChannel first(folder);
  ASSERT_EQ(first.claim(), Role::primary);
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(first.acceptRequests().reopen, 0);

  for (int launch = 0; launch < 2; ++launch) {
    ApplicationInstanceChannel later(folder);
    EXPECT_EQ(later.claim(), Role::secondary);
    EXPECT_EQ(later.fileDescriptor(), -1);
  }
  EXPECT_EQ(first.acceptRequests().reopen, 2);
  EXPECT_EQ(first.acceptRequests().reopen, 0);
}

TEST_F(InstanceChannelTest, AnEndedOrCrashedInstanceLeavesTheWayFree) {
  {
    ApplicationInstanceChannel ended(folder);
    ASSERT_EQ(ended.claim(), Role::primary);
  }
  // A crash leaves the socket file but no lock: the next launch takes over.
  std::filesystem::create_directories(folder);
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder / ApplicationInstanceChannel::socketName).c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);

  ApplicationInstanceChannel next(folder);
  ASSERT_EQ(next.claim(), Role::primary);
  ApplicationInstanceChannel later(folder);
  EXPECT_EQ(later.claim(), Role::secondary);
  EXPECT_EQ(next.acceptRequests().reopen, 1);
}

TEST_F(InstanceChannelTest, AHeldLockWithoutAnswerIsUnreachable) {
  std::filesystem::create_directories(folder);
  int holder = ::open((folder / ApplicationInstanceChannel::lockName).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ApplicationInstanceChannel later(folder);
  EXPECT_EQ(later.claim(20ms), Role::unreachable);
  ::close(holder);
}

TEST_F(InstanceChannelTest, OnlyTheReopenMessageCounts) {
  ApplicationInstanceChannel first(folder);
  ASSERT_EQ(first.claim(), Role::primary);
  EXPECT_EQ(std::filesystem::status(first.socketPath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (std::string message : {"", "reope", "reopen!", "quit", "reopenreopen"}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, first.socketPath().c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (!message.empty()) {
      ASSERT_EQ(::send(fd, message.data(), message.size(), 0), ssize_t(message.size()));
    }
    ::close(fd);
    EXPECT_EQ(first.acceptRequests().reopen, 0) << message;
  }
  ApplicationInstanceChannel later(folder);
  EXPECT_EQ(later.claim(), Role::secondary);
  EXPECT_EQ(first.acceptRequests().reopen, 1);
}

TEST_F(InstanceChannelTest, ALinkedFolderOrALooseLockFileIsRefused) {
  // A folder that is a link to somewhere else is not ours to trust, private or not.
  std::filesystem::create_directories(root / "elsewhere");
  ::chmod((root / "elsewhere").c_str(), 0700);
  std::filesystem::create_directory_symlink(root / "elsewhere", folder);
  auto linked = ApplicationInstanceChannel(folder).claim();
  ASSERT_FALSE(linked.has_value());
  EXPECT_NE(linked.error().find("folder"), std::string::npos);
  std::filesystem::remove(folder);

  std::filesystem::create_directories(folder);
  ::close(::open((folder / ApplicationInstanceChannel::lockName).c_str(), O_CREAT | O_WRONLY, 0644));
  ::chmod((folder / ApplicationInstanceChannel::lockName).c_str(), 0644);
  auto refused = ApplicationInstanceChannel(folder).claim();
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("lock file"), std::string::npos);
  ::chmod((folder / ApplicationInstanceChannel::lockName).c_str(), 0600);
  EXPECT_EQ(ApplicationInstanceChannel(folder).claim(), Role::primary);
}

// Answers every key that reaches `channel` until `stop`, dropping the ones `drop` picks.
class KeyAnswerer {
 public:
  KeyAnswerer(ApplicationInstanceChannel& channel, std::function<bool(const ApplicationKeyCommand&)> drop = {})
      : thread_([this, &channel, drop] {
          while (!stop_) {
            pollfd waiting{channel.fileDescriptor(), POLLIN, 0};
            if (::poll(&waiting, 1, 10) <= 0) continue;
            auto requests = channel.acceptRequests();
            std::lock_guard lock(mutex_);
            reopen_ += requests.reopen;
            for (std::size_t i = 0; i < requests.keys.size(); ++i) {
              keys_.push_back(requests.keys[i]);
              if (drop && drop(requests.keys[i])) requests.answers[i].refuse("out of order");
              else requests.answers[i].confirm();
            }
          }
        }) {}
  ~KeyAnswerer() {
    stop_ = true;
    thread_.join();
  }
  std::vector<ApplicationKeyCommand> keys() {
    std::lock_guard lock(mutex_);
    return keys_;
  }
  int reopen() {
    std::lock_guard lock(mutex_);
    return reopen_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<ApplicationKeyCommand> keys_;
  int reopen_ = 0;
  std::thread thread_;
};

TEST_F(InstanceChannelTest, KeysReachTheRunningInstanceInTheOrderSentAndAreAnswered) {
  using Key = ApplicationKeyCommand::Key;
  using Phase = ApplicationKeyCommand::Phase;
  // Nobody listens yet: the key is not handed over, and nothing is claimed.
  auto nobody = ApplicationInstanceChannel(folder).send({Key::dictation, Phase::press, 1});
  ASSERT_FALSE(nobody.has_value());
  EXPECT_NE(nobody.error().find("not running"), std::string::npos) << nobody.error();
  EXPECT_FALSE(std::filesystem::exists(folder / ApplicationInstanceChannel::socketName));

  ApplicationInstanceChannel first(folder);
  ASSERT_EQ(first.claim(), Role::primary);
  const std::vector<ApplicationKeyCommand> keys{
      {Key::dictation, Phase::press, 1}, {Key::dictation, Phase::release, 2}, {Key::undo, Phase::press, 3}};
  {
    KeyAnswerer answerer(first, [](const ApplicationKeyCommand& key) { return key.key == Key::undo; });
    EXPECT_TRUE(ApplicationInstanceChannel(folder).send(keys[0]).has_value());
    EXPECT_TRUE(ApplicationInstanceChannel(folder).send(keys[1]).has_value());
    // A key the instance drops is a failure with its reason.
    auto dropped = ApplicationInstanceChannel(folder).send(keys[2]);
    ASSERT_FALSE(dropped.has_value());
    EXPECT_EQ(dropped.error(), "KivVoice did not apply the key (out of order)");
    ApplicationInstanceChannel later(folder);
    EXPECT_EQ(later.claim(), Role::secondary);
    EXPECT_EQ(answerer.keys(), keys);
    // The reopen request needs no answer, so it may still be on its way.
    for (int wait = 0; wait < 200 && answerer.reopen() == 0; ++wait) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(answerer.reopen(), 1);
  }
  EXPECT_TRUE(first.acceptRequests().keys.empty());

  // A key nobody answers (the request is read but never answered) fails within its bound.
  const auto started = std::chrono::steady_clock::now();
  auto unanswered = ApplicationInstanceChannel(folder).send(keys[0], 100ms);
  ASSERT_FALSE(unanswered.has_value());
  EXPECT_NE(unanswered.error().find("did not answer within 0.1 s"), std::string::npos) << unanswered.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(first.acceptRequests().keys.size(), 1u);  // the one given up on
  // Read but closed without an answer: a failure too, not a success.
  std::thread sender([&] {
    auto closed = ApplicationInstanceChannel(folder).send(keys[1], 5s);
    ASSERT_FALSE(closed.has_value());
    EXPECT_NE(closed.error().find("without applying"), std::string::npos) << closed.error();
  });
  while (true) {
    auto requests = first.acceptRequests();
    if (!requests.keys.empty()) break;  // the answers go out of scope unanswered
    std::this_thread::sleep_for(5ms);
  }
  sender.join();

  // A folder anyone may enter is not trusted with a key.
  ::chmod(folder.c_str(), 0755);
  auto refused = ApplicationInstanceChannel(folder).send(keys.front());
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("folder"), std::string::npos);
  ::chmod(folder.c_str(), 0700);
  EXPECT_TRUE(first.acceptRequests().keys.empty());
}

// The sender reports a key as applied only once it said to go ahead, and the instance applies it
// only once that came: whichever side gives up first, the two never disagree.
TEST_F(InstanceChannelTest, AKeyIsAppliedOnlyWithTheGoAheadOfASenderStillWaiting) {
  using Key = ApplicationKeyCommand::Key;
  using Phase = ApplicationKeyCommand::Phase;
  ApplicationInstanceChannel first(folder);
  ASSERT_EQ(first.claim(), Role::primary);
  const ApplicationKeyCommand press{Key::dictation, Phase::press, 7};
  const auto oneKey = [&] {
    for (int wait = 0; wait < 400; ++wait) {
      auto requests = first.acceptRequests();
      if (!requests.keys.empty()) return requests;
      std::this_thread::sleep_for(5ms);
    }
    return ApplicationInstanceChannel::Requests{};
  };

  // A sender that gave up before the instance read its key has gone: nothing to confirm.
  auto gaveUp = ApplicationInstanceChannel(folder).send(press, 30ms);
  ASSERT_FALSE(gaveUp.has_value());
  auto late = first.acceptRequests();
  ASSERT_EQ(late.keys, std::vector<ApplicationKeyCommand>{press});
  EXPECT_TRUE(late.answers[0].senderGone());
  EXPECT_FALSE(late.answers[0].confirm(1s));

  // A sender still waiting gives the go-ahead and reports success.
  std::expected<void, std::string> waited;
  std::thread sender([&] { waited = ApplicationInstanceChannel(folder).send(press, 5s); });
  auto current = oneKey();
  ASSERT_EQ(current.keys.size(), 1u);
  EXPECT_FALSE(current.answers[0].senderGone());
  EXPECT_TRUE(current.answers[0].confirm());
  sender.join();
  EXPECT_TRUE(waited.has_value()) << waited.error();

  // A sender that does not give the go-ahead in time cannot give it afterwards: it learns the
  // instance stopped listening, and so reports the key as not applied.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, first.socketPath().c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string message = press.message() + "\n";
  ASSERT_EQ(::send(fd, message.data(), message.size(), 0), ssize_t(message.size()));
  auto slow = oneKey();
  ASSERT_EQ(slow.keys.size(), 1u);
  EXPECT_FALSE(slow.answers[0].confirm(30ms));
  char ready[16] = {};
  EXPECT_EQ(::recv(fd, ready, sizeof ready, 0), ssize_t(ApplicationInstanceChannel::readyAnswer.size()));
  EXPECT_EQ(::send(fd, "go\n", 3, MSG_NOSIGNAL), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fd);

  // A key without its line's end is not a key: its sender could never give the go-ahead.
  fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::send(fd, message.data(), message.size() - 1, 0), ssize_t(message.size() - 1));
  ::shutdown(fd, SHUT_WR);
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(first.acceptRequests().keys.empty());
  ::close(fd);
}

// A refused key shows in a desktop notification, so its reason speaks the user's language: the
// instance answers in English and the sender words it, and its own failures, by its table.
TEST_F(InstanceChannelTest, AKeysFailureIsWordedByTheUsersTable) {
  using Key = ApplicationKeyCommand::Key;
  using Phase = ApplicationKeyCommand::Phase;
  VoiceL10n::setTable({{"KivVoice is not running (no %@)", "KivVoice läuft nicht (kein %@)"},
                       {"KivVoice did not apply the key (%@)", "KivVoice hat die Taste nicht angewendet (%@)"},
                       {"out of order", "zu spät"},
                       {"KivVoice is running but did not answer within %.1f s (busy or frozen)",
                        "KivVoice antwortete nicht innerhalb von %.1f s"}});
  struct English {
    ~English() { VoiceL10n::setTable({}); }
  } english;
  auto nobody = ApplicationInstanceChannel(folder).send({Key::undo, Phase::press, 1});
  ASSERT_FALSE(nobody.has_value());
  EXPECT_EQ(nobody.error(), "KivVoice läuft nicht (kein " + folder.string() + ")");

  ApplicationInstanceChannel first(folder);
  ASSERT_EQ(first.claim(), Role::primary);
  {
    KeyAnswerer answerer(first, [](const ApplicationKeyCommand&) { return true; });
    auto dropped = ApplicationInstanceChannel(folder).send({Key::undo, Phase::press, 2});
    ASSERT_FALSE(dropped.has_value());
    EXPECT_EQ(dropped.error(), "KivVoice hat die Taste nicht angewendet (zu spät)");
  }
  auto unanswered = ApplicationInstanceChannel(folder).send({Key::undo, Phase::press, 3}, 100ms);
  ASSERT_FALSE(unanswered.has_value());
  EXPECT_EQ(unanswered.error().rfind("KivVoice antwortete nicht innerhalb von 0", 0), 0u) << unanswered.error();
  EXPECT_EQ(first.acceptRequests().keys.size(), 1u);
}

// A real running instance in another process, stopped as a hung one would be: the key command
// must come back within its bound, also once the instance's backlog is full, and say so.
TEST_F(InstanceChannelTest, AFrozenOrEndedInstanceMakesTheKeyFailWithinItsBound) {
  using Key = ApplicationKeyCommand::Key;
  using Phase = ApplicationKeyCommand::Phase;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    // The program's own intake, its log on standard error into a file, and each operation it
    // reaches written to another.
    const int logFile = ::open((root / "instance.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(logFile, STDERR_FILENO);
    Logger::setStandardErrorLevel(LogLevel::notice);
    ApplicationInstanceChannel instance(folder);
    if (instance.claim() != Role::primary) ::_exit(1);
    ManualExecutor executor;
    ApplicationKeyRelay relay(executor);
    SimulatedVoiceAppController model;
    for (;;) {
      pollfd waiting{instance.fileDescriptor(), POLLIN, 0};
      if (::poll(&waiting, 1, -1) <= 0) continue;
      auto requests = instance.acceptRequests();
      takeKeyRequests(requests, relay, [&](const ApplicationKeyCommand& key) { relay.apply(key, model); });
      std::ofstream(root / "operations", std::ios::trunc) << ::testing::PrintToString(model.calls);
    }
  }
  // What the instance applied, once it reads `expected` (the sender's success comes with its
  // go-ahead, a moment before the instance applies the key).
  const auto operations = [&](const std::string& expected) {
    std::string text;
    for (int wait = 0; wait < 400 && text != expected; ++wait) {
      if (wait) std::this_thread::sleep_for(5ms);
      std::ifstream in(root / "operations");
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  };
  const auto key = [](Key key, Phase phase) { return ApplicationKeyCommand{key, phase, ApplicationKeyCommand::now()}; };
  bool answered = false;
  for (int attempt = 0; attempt < 200 && !answered; ++attempt) {
    answered = ApplicationInstanceChannel(folder).send(key(Key::conductor, Phase::toggle), 1s).has_value();
    if (!answered) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(answered);
  ASSERT_EQ(operations("{ \"toggleConductor\" }"), "{ \"toggleConductor\" }");

  ASSERT_EQ(::kill(child, SIGSTOP), 0);
  std::vector<std::string> errors;
  const auto started = std::chrono::steady_clock::now();
  for (int count = 0; count < ApplicationInstanceChannel::listenBacklog + 8; ++count) {
    const auto one = std::chrono::steady_clock::now();
    const ApplicationKeyCommand press = count % 2 ? key(Key::undo, Phase::press) : key(Key::dictation, Phase::press);
    auto sent = ApplicationInstanceChannel(folder).send(press, count < 2 ? 50ms : 5ms);
    EXPECT_LT(std::chrono::steady_clock::now() - one, 1s);
    ASSERT_FALSE(sent.has_value());
    errors.push_back(sent.error());
    if (errors.back().find("does not take keys") != std::string::npos) break;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_NE(errors.front().find("did not answer"), std::string::npos) << errors.front();
  // Its backlog is full by now: refused within the key's bound rather than waited for.
  EXPECT_NE(errors.back().find("does not take keys"), std::string::npos) << errors.back();

  // Let go, it finds the keys it was sent while stopped, all reported as not applied: it drops
  // them all and says so, and applies the next key as usual.
  ASSERT_EQ(::kill(child, SIGCONT), 0);
  // Its backlog may still be full for a moment.
  std::expected<void, std::string> next = std::unexpected(std::string());
  for (int attempt = 0; attempt < 100 && !next; ++attempt) {
    if (attempt) std::this_thread::sleep_for(10ms);
    next = ApplicationInstanceChannel(folder).send(key(Key::dictation, Phase::toggle), 2s);
    if (!next && next.error().find("does not take keys") == std::string::npos) break;
  }
  ASSERT_TRUE(next.has_value()) << next.error();
  const std::string both = "{ \"toggleConductor\", \"toggleDictation\" }";
  EXPECT_EQ(operations(both), both);
  std::ifstream in(root / "instance.log");
  const std::string log(std::istreambuf_iterator<char>(in), {});
  std::size_t dropped = 0;
  for (auto at = log.find("event=key_command_dropped"); at != std::string::npos;
       at = log.find("event=key_command_dropped", at + 1))
    ++dropped;
  // The ones that reached its backlog before it was full.
  EXPECT_GE(dropped, 8u) << log;
  EXPECT_NE(log.find("key=dictation phase=press reason=sender_gone when=received"), std::string::npos) << log;
  EXPECT_NE(log.find("key=undo phase=press reason=sender_gone when=received"), std::string::npos) << log;

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  auto ended = ApplicationInstanceChannel(folder).send(key(Key::dictation, Phase::press), 50ms);
  ASSERT_FALSE(ended.has_value());
  EXPECT_NE(ended.error().find("not running"), std::string::npos) << ended.error();
}

// The running program's side of the channel: its own thread reads, checks and answers, and what
// its senders confirmed reaches the main executor, applied there by the relay.
struct ServedChannel {
  explicit ServedChannel(const std::filesystem::path& folder) : channel(folder) {}
  ApplicationInstanceChannel channel;
  ManualExecutor main;
  ApplicationKeyRelay relay{main};
  SimulatedVoiceAppController model;
  std::size_t received = 0;
  std::optional<ApplicationKeyIntake> intake;
  // Claims the channel and serves it; false when it could not claim it.
  bool serve() {
    if (channel.claim() != Role::primary) return false;
    intake.emplace(channel, relay, main, [this](ApplicationKeyIntake::Delivery delivery) {
      received += delivery.received;
      for (const auto& key : delivery.keys) relay.apply(key, model);
    });
    return true;
  }
};

sockaddr_un addressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  return address;
}

// Another program of the user's fills the channel with connections that send nothing, and one
// that sends a key a byte at a time: the main thread keeps answering within 100 ms, and the keys
// of real senders are applied meanwhile, each reported as applied.
TEST_F(InstanceChannelTest, SilentAndDrippingConnectionsHoldNeitherTheMainThreadNorRealKeys) {
  using Key = ApplicationKeyCommand::Key;
  using Phase = ApplicationKeyCommand::Phase;
  ServedChannel served(folder);
  ASSERT_TRUE(served.serve());
  const sockaddr_un address = addressOf(served.channel.socketPath());

  std::atomic<bool> stop{false};
  std::atomic<int> silentMade{0};
  std::thread silent([&] {
    std::vector<int> held;
    while (held.size() < 200 && !stop) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // A blocking connect: it waits for room in the backlog, as a patient attacker would.
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        held.push_back(fd);
        ++silentMade;
      } else {
        ::close(fd);
      }
    }
    while (!stop) std::this_thread::sleep_for(10ms);
    for (int fd : held) ::close(fd);
  });
  std::atomic<bool> dripCut{false};
  std::thread drip([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string message = ApplicationKeyCommand{Key::conductor, Phase::press, ApplicationKeyCommand::now()}.message() + "\n";
    for (char byte : message) {
      if (stop) break;
      if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
        dripCut = true;
        break;
      }
      std::this_thread::sleep_for(190ms);
    }
    ::close(fd);
  });
  while (silentMade < 50) std::this_thread::sleep_for(1ms);

  testing::MainThreadProbe probe(served.main);
  std::vector<std::expected<void, std::string>> sent;
  std::chrono::steady_clock::duration slowestKey{};
  std::atomic<bool> sendersDone{false};
  std::thread sender([&] {
    for (Phase phase : {Phase::press, Phase::release, Phase::press, Phase::release}) {
      const auto started = std::chrono::steady_clock::now();
      sent.push_back(ApplicationInstanceChannel(folder).send({Key::dictation, phase, ApplicationKeyCommand::now()}));
      slowestKey = std::max(slowestKey, std::chrono::steady_clock::now() - started);
      std::this_thread::sleep_for(100ms);
    }
    sendersDone = true;
  });
  const bool applied = testsupport::pumpUntil(
      served.main, [&] { return sendersDone && served.model.calls.size() >= 4 && silentMade == 200; }, 20'000ms);
  // The probe runs on while the drip goes on: the sender is cut off at the read bound.
  testsupport::pumpUntil(served.main, [&] { return dripCut.load(); }, 5'000ms);
  probe.stop();
  served.main.runUntilIdle();
  stop = true;
  sender.join();
  silent.join();
  drip.join();

  EXPECT_TRUE(applied);
  for (const auto& one : sent) EXPECT_TRUE(one.has_value()) << one.error();
  EXPECT_EQ(served.model.calls, (std::vector<std::string>{"pressDictationKey", "releaseDictationKey",
                                                          "pressDictationKey", "releaseDictationKey"}));
  EXPECT_TRUE(dripCut) << "a sender that drips its key is closed at the read bound";
  EXPECT_EQ(served.received, 4u) << "the dripped key never counts as one";
  EXPECT_GT(probe.answered(), 20u);
  EXPECT_LT(probe.worstDelay(), 100ms);
  std::printf("key channel under 200 silent connections and a drip: main thread's worst delay %.1f ms, "
              "slowest real key %.0f ms\n",
              std::chrono::duration<double, std::milli>(probe.worstDelay()).count(),
              std::chrono::duration<double, std::milli>(slowestKey).count());
}

// A key stamped ahead of the program's clock, sent as a user's program could (a complete
// handshake), is refused with the reason and changes nothing: the real keys after it apply.
TEST_F(InstanceChannelTest, AKeyStampedAheadIsRefusedAndTheRealKeysStillApply) {
  using Key = ApplicationKeyCommand::Key;
  using Phase = ApplicationKeyCommand::Phase;
  ServedChannel served(folder);
  ASSERT_TRUE(served.serve());
  std::vector<std::expected<void, std::string>> sent;
  std::thread sender([&] {
    for (const ApplicationKeyCommand& key :
         {ApplicationKeyCommand{Key::dictation, Phase::release, UINT64_MAX},
          ApplicationKeyCommand{Key::dictation, Phase::press, ApplicationKeyCommand::now() + 60'000'000'000ULL},
          ApplicationKeyCommand{Key::dictation, Phase::press, 0}})
      sent.push_back(ApplicationInstanceChannel(folder).send(key));
    sent.push_back(ApplicationInstanceChannel(folder).send({Key::dictation, Phase::press, ApplicationKeyCommand::now()}));
    sent.push_back(ApplicationInstanceChannel(folder).send({Key::dictation, Phase::release, ApplicationKeyCommand::now()}));
  });
  testsupport::pumpUntil(served.main, [&] { return served.model.calls.size() >= 2; }, 10'000ms);
  sender.join();
  served.main.runUntilIdle();
  ASSERT_EQ(sent.size(), 5u);
  for (int i : {0, 1}) {
    ASSERT_FALSE(sent[i].has_value());
    EXPECT_EQ(sent[i].error(), "KivVoice did not apply the key (its time stamp is ahead of KivVoice's clock)");
  }
  ASSERT_FALSE(sent[2].has_value());
  EXPECT_EQ(sent[2].error(), "KivVoice did not apply the key (it is older than the time the command waits)");
  EXPECT_TRUE(sent[3].has_value());
  EXPECT_TRUE(sent[4].has_value());
  EXPECT_EQ(served.model.calls, (std::vector<std::string>{"pressDictationKey", "releaseDictationKey"}));
  EXPECT_EQ(served.received, 5u);
}

TEST_F(InstanceChannelTest, AnUnusableFolderIsAnError) {
  std::filesystem::create_directories(root);
  std::filesystem::path file = root / "file";
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  ApplicationInstanceChannel channel(file / "KivVoice");
  EXPECT_FALSE(channel.claim().has_value());
}

}  // namespace
}  // namespace kiv
