// Enabling the input-method helper of a temporary application: the helper bundle of this build
// is the copy shipped in the application, running helpers are real child processes (a stand-in
// program laid out as the helper's executable), hashes come from the real signature manifests,
// whether the helper answers is scripted, and the input-source registry is simulated (the IBus
// one is tried against a real daemon in the helper's desktop tests).
#include "KivVeskVoice/HotKeysInsertion/BackgroundInputMethodCompatibility.h"
#include "KivVeskVoice/HotKeysInsertion/InputMethodCompatibilityService.h"
#include "common/ManualExecutor.h"

#include "common/Sha256.h"
#include "inputbridge/CodeSignatureManifest.h"
#include "platform/linux/IBusInputSourceRegistry.h"
#include "platform/linux/XdgOpenWorkspace.h"
#include "platform/sim/SimulatedInputSourceRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kiv {
namespace {

namespace fs = std::filesystem;
using CompatibilityService = InputMethodCompatibilityService;
using State = CompatibilityService::State;
using CompatibilityError = CompatibilityService::ServiceError;
using Property = InputSourceRegistry::Property;

const fs::path buildHelperBundle = fs::path(KIV_HELPER_PROGRAM).parent_path().parent_path().parent_path();
constexpr const char* helperInfo =
    R"({"CFBundleIdentifier":"com.kivvoice.inputmethod","CFBundleExecutable":"KivVoiceInputMethod",)"
    R"("TISInputSourceID":"com.kivvoice.inputmethod","InputMethodType":"palette","ComponentInvisibleInSystemUI":false})";

std::string message(const CompatibilityError& error) { return error.errorDescription(); }

fs::path executableOf(const fs::path& bundle) { return bundle / "Contents/MacOS/KivVoiceInputMethod"; }

void writeText(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string hashOf(const fs::path& file) { return sha256HexOfFile(file).value_or(""); }

void sign(const fs::path& executable) {
  CodeSignatureManifest manifest;
  manifest.bundleIdentifier = manifest.signingIdentifier = "com.kivvoice.inputmethod";
  Sha256 hash;
  std::ifstream in(executable, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  hash.update(bytes);
  auto digest = hash.finish();
  manifest.executableSHA256.assign(digest.begin(), digest.end());
  writeText(CodeSignatureManifest::pathBeside(executable), manifest.render());
}

// Appends a byte: the program still runs, but no longer matches its manifest.
void alter(const fs::path& executable) { std::ofstream(executable, std::ios::binary | std::ios::app) << '\0'; }

// A helper bundle at `bundle` whose executable is a copy of `program`, signed.
void placeBundle(const fs::path& bundle, const fs::path& program, std::string_view info = helperInfo) {
  fs::create_directories(executableOf(bundle).parent_path());
  fs::copy_file(program, executableOf(bundle), fs::copy_options::overwrite_existing);
  sign(executableOf(bundle));
  writeText(bundle / "Contents/Info.json", info);
}

// The Linux process table, limited to the processes this test started (other programs of this
// user may run helpers of their own meanwhile), with every termination request recorded.
class ChildProcessWorkspace : public Workspace {
 public:
  std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
  std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier) const override {
    auto all = linux_.runningApplications(bundleIdentifier);
    std::erase_if(all, [&](const auto& a) { return !children.contains(a.processIdentifier); });
    return all;
  }
  bool terminate(const RunningApplication& application) override {
    signalled.insert(application.processIdentifier);
    if (onTerminate) onTerminate(application.processIdentifier);
    return linux_.terminate(application);
  }
  bool isTerminated(const RunningApplication& application) const override { return linux_.isTerminated(application); }

  std::set<std::int32_t> children;
  std::set<std::int32_t> signalled;
  // Runs as a process is asked to quit.
  std::function<void(std::int32_t)> onTerminate;

 private:
  XdgOpenWorkspace linux_{nullptr};
};

// The real resolver, counting the bundles it reads from disk.
class CountingResolver : public KivVoiceSecurityIdentityResolver {
 public:
  std::optional<KivVoiceCodeIdentity> currentProcessIdentity() const override { return real.currentProcessIdentity(); }
  std::optional<KivVoiceCodeIdentity> staticIdentity(const fs::path& path, std::uint32_t euid) const override {
    ++staticReads[path];
    return real.staticIdentity(path, euid);
  }
  std::optional<KivVoiceCodeIdentity> connectedPeerIdentity(int socket) const override {
    return real.connectedPeerIdentity(socket);
  }
  std::optional<KivVoiceCodeIdentity> runningProcessIdentity(std::int32_t pid) const override {
    return real.runningProcessIdentity(pid);
  }

  LinuxSecurityIdentityResolver real;
  mutable std::map<fs::path, int> staticReads;
};

class InputMethodCompatibilityServiceTest : public ::testing::Test {
 protected:
  InputMethodCompatibilityServiceTest() {
    char pattern[] = "/tmp/kiv-imcompat-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(home() / "Library");
    ::chmod((home() / "Library").c_str(), 0700);
    fs::create_directories(source().parent_path());
    fs::copy(buildHelperBundle, source(), fs::copy_options::recursive);
    Logger::setSink([this](const LogRecord& record) {
      std::lock_guard lock(logMutex_);
      logs.push_back(record);
    });
  }
  ~InputMethodCompatibilityServiceTest() override {
    Logger::setSink({});
    for (auto pid : workspace.children) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const fs::path& root() const { return root_; }
  fs::path home() const { return root_ / "home"; }
  fs::path application() const { return root_ / "KivVoice.app"; }
  fs::path source() const { return application() / "Contents/Helpers/KivVoiceInputMethod.app"; }
  fs::path inputMethods() const { return home() / "Library/Input Methods"; }
  fs::path installed() const { return inputMethods() / "KivVoiceInputMethod.app"; }
  fs::path elsewhere() const { return root_ / "elsewhere"; }

  CompatibilityService& service() {
    if (!service_)
      service_ = std::make_unique<CompatibilityService>(
          CompatibilityService::Environment{resolver, workspace, *registry, files,
                               [this](std::chrono::milliseconds wait) {
                                 sleeps.push_back(wait);
                                 if (onSleep) onSleep();
                               },
                               static_cast<std::uint32_t>(::geteuid()), [this] { return helperAnswers; }},
          application(), home());
    return *service_;
  }

  // An older helper, valid but of another build, at `at`.
  void installOlderHelper(const fs::path& at) {
    fs::create_directories(at.parent_path());
    placeBundle(at, KIV_STAND_IN_HELPER);
  }

  std::int32_t start(const fs::path& bundle, std::vector<std::string> arguments = {}) {
    auto program = executableOf(bundle).string();
    std::vector<char*> argv{program.data()};
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    workspace.children.insert(pid);
    return pid;
  }
  static bool alive(std::int32_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

  SimulatedInputSourceRegistry simulated;
  InputSourceRegistry* registry = &simulated;
  CountingResolver resolver;
  ChildProcessWorkspace workspace;
  HelperFileManager files;
  bool helperAnswers = true;
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void()> onSleep;
  std::vector<LogRecord> logs;

 private:
  fs::path root_;
  std::unique_ptr<CompatibilityService> service_;
  std::mutex logMutex_;
};

TEST_F(InputMethodCompatibilityServiceTest, EnableRegistersTheHelperOfTheInstallByItsPathAndCopiesNothing) {
  fs::remove_all(home() / "Library");
  service().refresh();
  EXPECT_EQ(service().state(), State::notInstalled);
  EXPECT_EQ(service().detailMessage(), "");

  service().installAndEnable();
  EXPECT_EQ(service().state(), State::ready);
  EXPECT_EQ(service().detailMessage(), "Browser and Electron input compatibility is ready.");
  EXPECT_EQ(simulated.registeredBundles, std::vector<fs::path>{source()});
  EXPECT_EQ(simulated.enableCalls, 1);
  EXPECT_FALSE(fs::exists(home() / "Library"));
  EXPECT_TRUE(logs.empty());
  EXPECT_EQ(service().sourceURL(), source());
}

// Settings' view of the service: the operations run on a queue of their own in the order
// asked, so a helper that does not answer holds only that queue; each answer reaches the main
// executor alone, and one still on its way when the object goes is dropped.
TEST_F(InputMethodCompatibilityServiceTest, InTheBackgroundTheOperationsRunInOrderAndAnswerOnTheMainExecutor) {
  ManualExecutor main;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto background = std::make_unique<BackgroundInputMethodCompatibility>(
      main,
      CompatibilityService::Environment{resolver, workspace, *registry, files, [](std::chrono::milliseconds) {},
                                        static_cast<std::uint32_t>(::geteuid()),
                                        [released] {
                                          released.wait();
                                          return true;
                                        }},
      application(), home());
  int changes = 0;
  auto connection = background->changed.connect([&] { ++changes; });
  background->installAndEnable();  // waits on the helper's answer
  background->disable();
  main.runUntilIdle();
  EXPECT_TRUE(background->isWorking());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(background->state(), State::unavailableInBuild);

  release.set_value();
  background->waitForQueuedWork();
  EXPECT_EQ(changes, 0) << "answers are delivered on the main executor only";
  main.runUntilIdle();
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(background->isWorking());
  EXPECT_EQ(simulated.enableCalls, 1);
  EXPECT_EQ(background->state(), State::notInstalled);
  EXPECT_EQ(background->detailMessage(), "Browser and Electron input compatibility is disabled.");

  background->refresh();
  background->waitForQueuedWork();
  background.reset();
  main.runUntilIdle();
  EXPECT_EQ(changes, 2);
}

// Ready only while the registry lists the helper's source as enabled and the helper answers; no
// fact of this process stands in for either.
TEST_F(InputMethodCompatibilityServiceTest, ReadyOnlyWhileTheDaemonListsTheHelperAndItAnswers) {
  EXPECT_FALSE(CompatibilityService::helperIsEnabled(simulated));
  service().installAndEnable();
  ASSERT_EQ(service().state(), State::ready);
  EXPECT_TRUE(CompatibilityService::helperIsEnabled(simulated));

  // The helper died: the daemon still lists a source here, but nothing answers.
  helperAnswers = false;
  service().refresh();
  EXPECT_EQ(service().state(), State::notInstalled);
  EXPECT_EQ(service().detailMessage(),
            "The KivVoice input helper is not running. The next dictation starts it again; Enable starts it now.");
  helperAnswers = true;
  service().refresh();
  EXPECT_EQ(service().state(), State::ready);
  EXPECT_EQ(service().detailMessage(), "");

  // The daemon stops listing it as enabled (its engine left): the route is no longer offered.
  simulated.find(CompatibilityService::helperBundleIdentifier)->at(Property::isEnabled) = false;
  EXPECT_FALSE(CompatibilityService::helperIsEnabled(simulated));
  service().refresh();
  EXPECT_EQ(service().state(), State::notInstalled);

  // Enabling when something else answers for the engine (a helper of another copy): not ready.
  helperAnswers = false;
  service().installAndEnable();
  EXPECT_EQ(service().state(), State::notInstalled);
  EXPECT_EQ(service().detailMessage(), message(CompatibilityError::HelperStillRunning{}));
  helperAnswers = true;
  service().installAndEnable();
  EXPECT_EQ(service().state(), State::ready);

  // Disabled: nothing is said of a helper that stopped, since it was asked to.
  service().disable();
  EXPECT_EQ(service().state(), State::notInstalled);
  EXPECT_EQ(service().detailMessage(), "Browser and Electron input compatibility is disabled.");
  EXPECT_FALSE(CompatibilityService::helperIsEnabled(simulated));
  service().refresh();
  EXPECT_EQ(service().detailMessage(), "");
}

// The helper starting or ending (which the user did not ask about) changes the state, and the
// sentence goes with a state that changed; the sentence of what the user did stays while the
// state it speaks of holds, where a refresh drops it.
TEST_F(InputMethodCompatibilityServiceTest, ARecheckKeepsTheSentenceOfAStateThatStillHolds) {
  struct Case {
    const char* what;
    std::function<void()> before;
    std::function<void()> change;
    State state;
    std::string detail;
  };
  const std::string stopped =
      "The KivVoice input helper is not running. The next dictation starts it again; Enable starts it now.";
  const std::vector<Case> cases = {
      {"enabled, the helper already announced", [this] { service().installAndEnable(); }, [] {}, State::ready,
       "Browser and Electron input compatibility is ready."},
      {"enabled, then the helper ends", [this] { service().installAndEnable(); }, [this] { helperAnswers = false; },
       State::notInstalled, stopped},
      {"disabled, the helper gone as asked",
       [this] {
         service().installAndEnable();
         service().disable();
       },
       [] {}, State::notInstalled, "Browser and Electron input compatibility is disabled."},
      {"stopped, then started again",
       [this] {
         service().installAndEnable();
         helperAnswers = false;
         service().refresh();
       },
       [this] { helperAnswers = true; }, State::ready, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    helperAnswers = true;
    c.before();
    c.change();
    service().recheck();
    EXPECT_EQ(service().state(), c.state);
    EXPECT_EQ(service().detailMessage(), c.detail);
  }
}

TEST_F(InputMethodCompatibilityServiceTest, RemoveDeletesTheCopyEarlierVersionsInstalledAndNothingElse) {
  const auto target = elsewhere() / "KivVoiceInputMethod.app";
  installOlderHelper(target);
  const auto targetHash = hashOf(executableOf(target));
  fs::create_directories(inputMethods());
  fs::create_directory_symlink(target, installed());
  service().refresh();
  EXPECT_EQ(service().state(), State::installedDisabled);
  // A link is removed, not what it points to.
  service().remove();
  EXPECT_FALSE(fs::exists(fs::symlink_status(installed())));
  EXPECT_EQ(hashOf(executableOf(target)), targetHash);
  EXPECT_EQ(service().state(), State::notInstalled);
  EXPECT_EQ(service().detailMessage(), "");

  installOlderHelper(installed());
  service().remove();
  EXPECT_FALSE(fs::exists(installed()));
  EXPECT_TRUE(fs::exists(source()));

  // A copy of another user's stays.
  installOlderHelper(installed());
  ASSERT_EQ(::lchown(installed().c_str(), 65534, 65534), 0);
  service().remove();
  EXPECT_EQ(service().detailMessage(), message(CompatibilityError::UnsafeExistingInstallation{}));
  EXPECT_TRUE(fs::exists(executableOf(installed())));

  // So does anything behind a linked folder.
  fs::remove_all(home() / "Library");
  fs::create_directories(root() / "target/Input Methods");
  fs::create_directory_symlink(root() / "target", home() / "Library");
  placeBundle(root() / "target/Input Methods/KivVoiceInputMethod.app", KIV_STAND_IN_HELPER);
  service().remove();
  EXPECT_EQ(service().detailMessage(), message(CompatibilityError::UnsafeInstallDirectory{}));
  EXPECT_TRUE(fs::exists(root() / "target/Input Methods/KivVoiceInputMethod.app"));
}

TEST_F(InputMethodCompatibilityServiceTest, ABadBundledHelperIsNeverRegistered) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
  } cases[] = {
      {"visibility flag missing",
       [&] {
         writeText(source() / "Contents/Info.json",
                   R"({"CFBundleIdentifier":"com.kivvoice.inputmethod","TISInputSourceID":"com.kivvoice.inputmethod","InputMethodType":"palette"})");
       }},
      {"visible in the system's interface",
       [&] {
         writeText(source() / "Contents/Info.json",
                   R"({"CFBundleIdentifier":"com.kivvoice.inputmethod","TISInputSourceID":"com.kivvoice.inputmethod","InputMethodType":"palette","ComponentInvisibleInSystemUI":true})");
       }},
      {"not a palette",
       [&] {
         writeText(source() / "Contents/Info.json",
                   R"({"CFBundleIdentifier":"com.kivvoice.inputmethod","TISInputSourceID":"com.kivvoice.inputmethod","InputMethodType":"keyboard","ComponentInvisibleInSystemUI":false})");
       }},
      {"information not JSON", [&] { writeText(source() / "Contents/Info.json", "{\"CFBundleIdentifier\":"); }},
      {"broken manifest",
       [&] { writeText(CodeSignatureManifest::pathBeside(executableOf(source())), R"({"executableSHA256":"12"})"); }},
      {"executable changed after signing", [&] { alter(executableOf(source())); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(source());
    fs::copy(buildHelperBundle, source(), fs::copy_options::recursive);
    c.spoil();
    service().refresh();
    EXPECT_EQ(service().state(), State::unavailableInBuild);
    EXPECT_EQ(service().detailMessage(), message(CompatibilityError::InvalidBundledHelper{}));
    service().installAndEnable();
    EXPECT_EQ(service().detailMessage(), message(CompatibilityError::InvalidBundledHelper{}));
    EXPECT_TRUE(simulated.registeredBundles.empty());
  }

  fs::remove_all(source());
  service().refresh();
  EXPECT_EQ(service().state(), State::unavailableInBuild);
  EXPECT_EQ(service().detailMessage(), "");
  service().installAndEnable();
  EXPECT_EQ(service().detailMessage(), "The browser and Electron input helper is not included in this build.");
}

TEST_F(InputMethodCompatibilityServiceTest, ARunningHelperThatIsNotTheInstallsOwnIsNeverSignalled) {
  struct Case {
    const char* name;
    std::function<std::int32_t()> run;
  } cases[] = {
      {"copy at another path",
       [&] {
         installOlderHelper(elsewhere() / "KivVoiceInputMethod.app");
         return start(elsewhere() / "KivVoiceInputMethod.app");
       }},
      {"the install's path, but its file changed since it started",
       [&] {
         placeBundle(source(), KIV_STAND_IN_HELPER);
         auto pid = start(source());
         // A new file takes the executable's name, signed: the running image is no longer it.
         auto replacement = executableOf(source()).string() + ".new";
         fs::copy_file(KIV_STAND_IN_HELPER, replacement);
         alter(replacement);
         fs::rename(replacement, executableOf(source()));
         sign(executableOf(source()));
         return pid;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pid = c.run();
    service().disable();
    EXPECT_EQ(service().detailMessage(), message(CompatibilityError::HelperStillRunning{}));
    EXPECT_TRUE(alive(pid));
    EXPECT_TRUE(workspace.signalled.empty());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    workspace.children.erase(pid);
  }
}

TEST_F(InputMethodCompatibilityServiceTest, DisableStopsTheInstallsRunningHelper) {
  service().installAndEnable();
  placeBundle(source(), KIV_STAND_IN_HELPER);
  auto pid = start(source());
  // Instead of 50 ms, the wait lasts until the helper has ended (it is not reaped yet).
  onSleep = [pid] {
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  };
  service().disable();
  EXPECT_EQ(service().detailMessage(), "Browser and Electron input compatibility is disabled.");
  EXPECT_LE(sleeps.size(), 1u) << "ended at the first or second look";
  EXPECT_EQ(workspace.signalled, std::set<std::int32_t>{pid});
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  workspace.children.erase(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(simulated.disableCalls, 1);
}

// The helper's watchdog, a second process of the same file, ends with the helper: once the
// first is asked to quit, the other is gone before its turn, and that is no obstacle.
TEST_F(InputMethodCompatibilityServiceTest, ACopyThatEndsWhileAnotherIsStoppedCountsAsStopped) {
  placeBundle(source(), KIV_STAND_IN_HELPER);
  const std::set<std::int32_t> pids{start(source()), start(source())};
  const auto ended = [](std::int32_t pid) {
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  };
  workspace.onTerminate = [&](std::int32_t asked) {
    workspace.onTerminate = nullptr;
    for (auto pid : pids) {
      if (pid == asked) continue;
      ::kill(pid, SIGKILL);
      ended(pid);
    }
  };
  onSleep = [&] {
    for (auto pid : pids) ended(pid);
  };
  service().disable();
  EXPECT_EQ(service().detailMessage(), "Browser and Electron input compatibility is disabled.");
  EXPECT_EQ(workspace.signalled.size(), 1u);
  for (auto pid : pids) {
    ::waitpid(pid, nullptr, 0);
    workspace.children.erase(pid);
  }
}

TEST_F(InputMethodCompatibilityServiceTest, AHelperThatDoesNotQuitWithinASecondIsReported) {
  // The stand-in in the install's place: the real helper would end at once in this layout.
  placeBundle(source(), KIV_STAND_IN_HELPER);
  auto pid = start(source(), {"--ignore-term"});
  // Asked to quit only once it ignores the request (SIGTERM in its ignored signals).
  const auto ignoresTerm = [pid] {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
    return false;
  };
  for (int i = 0; i < 500 && !ignoresTerm(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  service().disable();
  EXPECT_EQ(service().detailMessage(), message(CompatibilityError::HelperStillRunning{}));
  EXPECT_EQ(workspace.signalled, std::set<std::int32_t>{pid});
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(20, std::chrono::milliseconds(50)));
  EXPECT_TRUE(alive(pid));
}

TEST_F(InputMethodCompatibilityServiceTest, RegistryFailuresAreReportedWithTheirStatus) {
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string message;
    std::string code;
  } cases[] = {
      // The status goes to the log, never into the sentence.
      {"registration", [&] { simulated.registerStatus = -50; }, "The desktop could not register the input helper.",
       "registration_failed status=-50"},
      {"enabling", [&] { simulated.enableStatus = -51; }, "The desktop could not enable the input helper.",
       "enable_failed status=-51"},
      {"source not enable-capable",
       [&] {
         simulated.addSource({{Property::inputSourceID, std::string(CompatibilityService::helperBundleIdentifier)},
                              {Property::bundleID, std::string(CompatibilityService::helperBundleIdentifier)},
                              {Property::category, std::string(InputSourceRegistry::paletteCategory)},
                              {Property::isEnableCapable, std::string("yes")}});
       },
       "macOS did not expose the registered KivVoice input helper.", "input_source_unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    simulated = SimulatedInputSourceRegistry();
    logs.clear();
    c.script();
    service().installAndEnable();
    EXPECT_EQ(service().detailMessage(), c.message);
    EXPECT_EQ(service().state(), State::notInstalled);
    EXPECT_FALSE(CompatibilityService::helperIsEnabled(simulated));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].message, "Input compatibility setup failed code=" + c.code);
  }
}

TEST_F(InputMethodCompatibilityServiceTest, ARefusedDisablingLeavesTheHelperReady) {
  service().installAndEnable();
  simulated.disableStatus = -7;
  service().disable();
  EXPECT_EQ(service().detailMessage(), "The desktop could not disable the input helper.");
  EXPECT_EQ(service().state(), State::ready);
  EXPECT_TRUE(CompatibilityService::helperIsEnabled(simulated));
}

// Without an IBus daemon to list its engine the helper is never reported enabled, and no login
// entry is written. (With a daemon: the helper's desktop tests.)
TEST_F(InputMethodCompatibilityServiceTest, WithoutAnIBusDaemonTheHelperIsNeverReportedEnabled) {
  const char* previous = std::getenv("IBUS_ADDRESS");
  const std::string saved = previous ? previous : "";
  ::setenv("IBUS_ADDRESS", ("unix:path=" + (home() / "no-daemon").string()).c_str(), 1);
  IBusInputSourceRegistry::Environment environment;
  environment.autostartFolder = home() / ".config/autostart";
  environment.startProgram = [](const fs::path&) {
    ADD_FAILURE() << "started without a daemon";
    return false;
  };
  IBusInputSourceRegistry ibusRegistry("com.kivvoice.inputmethod", environment);
  registry = &ibusRegistry;
  service().installAndEnable();
  EXPECT_EQ(service().detailMessage(), "The desktop could not register the input helper.");
  EXPECT_EQ(service().state(), State::notInstalled);
  EXPECT_FALSE(CompatibilityService::registeredInputSourceIsReady(ibusRegistry));
  EXPECT_FALSE(CompatibilityService::helperIsEnabled(ibusRegistry));
  EXPECT_FALSE(fs::exists(ibusRegistry.autostartEntry()));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], (LogRecord{LogLevel::error, "InputCompatibility",
                                "Input compatibility setup failed code=registration_failed status=" +
                                    std::to_string(IBusInputSourceRegistry::daemonUnavailableStatus)}));
  EXPECT_FALSE(ibusRegistry.startIfEnabledButNotListed(source()));
  service().disable();
  EXPECT_EQ(service().state(), State::notInstalled);
  // A login entry left from an earlier session (the daemon gone since) is removed by Disable.
  fs::create_directories(ibusRegistry.autostartEntry().parent_path());
  writeText(ibusRegistry.autostartEntry(), "[Desktop Entry]\n");
  EXPECT_FALSE(CompatibilityService::helperIsEnabled(ibusRegistry));
  service().disable();
  EXPECT_EQ(service().detailMessage(), "Browser and Electron input compatibility is disabled.");
  EXPECT_FALSE(fs::exists(ibusRegistry.autostartEntry()));
  if (previous)
    ::setenv("IBUS_ADDRESS", saved.c_str(), 1);
  else
    ::unsetenv("IBUS_ADDRESS");
}

TEST_F(InputMethodCompatibilityServiceTest, RefreshReadsTheHelperOnce) {
  installOlderHelper(installed());
  service().refresh();
  EXPECT_EQ(resolver.staticReads, (std::map<fs::path, int>{{source(), 1}}));
}

}  // namespace
}  // namespace kiv
