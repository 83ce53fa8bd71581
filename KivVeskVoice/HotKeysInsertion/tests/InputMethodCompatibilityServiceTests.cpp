// Installing the input-method helper into a temporary home: the helper bundle of this build is
// the copy shipped in a temporary application, running helpers are real child processes (a
// stand-in program laid out as the helper's executable), hashes come from the real signature
// manifests, and the input-source registry is simulated (the IBus one is tried against a real
// daemon in the helper's desktop tests).
#include "KivVeskVoice/HotKeysInsertion/InputMethodCompatibilityService.h"

#include "common/Sha256.h"
#include "inputbridge/CodeSignatureManifest.h"
#include "platform/linux/IBusInputSourceRegistry.h"
#include "platform/linux/XdgOpenWorkspace.h"
#include "platform/sim/SimulatedInputSourceRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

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

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The real file operations, counted; the first copy that lands at the installed place can be
// corrupted, as a copy that goes wrong between the checks would be.
class RecordingFileManager : public HelperFileManager {
 public:
  std::expected<void, FileError> copyItem(const fs::path& from, const fs::path& to) override {
    ++copies;
    return HelperFileManager::copyItem(from, to);
  }
  std::expected<void, FileError> moveItem(const fs::path& from, const fs::path& to) override {
    auto result = HelperFileManager::moveItem(from, to);
    if (result && to == installed) corruptOnce();
    return result;
  }
  std::expected<void, FileError> exchangeItems(const fs::path& a, const fs::path& b) override {
    auto result = HelperFileManager::exchangeItems(a, b);
    if (result && (a == installed || b == installed)) corruptOnce();
    return result;
  }

  fs::path installed;
  bool corruptsLanding = false;
  int copies = 0;

 private:
  void corruptOnce() {
    if (!corruptsLanding) return;
    corruptsLanding = false;
    alter(executableOf(installed));
  }
};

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
    files.installed = installed();
    CompatibilityService::setEnabledDuringCurrentProcess(false);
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
                               static_cast<std::uint32_t>(::geteuid())},
          application(), home());
    return *service_;
  }

  // An older helper, valid but of another build, installed in place.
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
  RecordingFileManager files;
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void()> onSleep;
  std::vector<LogRecord> logs;

 private:
  fs::path root_;
  std::unique_ptr<CompatibilityService> service_;
  std::mutex logMutex_;
};

TEST_F(InputMethodCompatibilityServiceTest, FreshInstallCreatesAPrivateFolderAndEndsReady) {
  // A Linux home has no "Library" of its own: it is made private like "Input Methods".
  fs::remove_all(home() / "Library");
  service().refresh();
  EXPECT_EQ(service().state(), State::notInstalled);
  EXPECT_EQ(service().detailMessage(), "");

  int changes = 0;
  auto connection = service().changed.connect([&] { ++changes; });
  service().installAndEnable();
  EXPECT_EQ(service().state(), State::ready);
  EXPECT_EQ(service().detailMessage(), "Browser and Electron input compatibility is ready.");
  EXPECT_EQ(changes, 1);

  for (const auto& folder : {home() / "Library", inputMethods()}) {
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  // Exactly one helper is left: no staging or backup entry.
  EXPECT_EQ(entries(inputMethods()), std::set<std::string>{"KivVoiceInputMethod.app"});
  EXPECT_EQ(hashOf(executableOf(installed())), hashOf(KIV_HELPER_PROGRAM));
  EXPECT_EQ(simulated.registeredBundles, std::vector<fs::path>{installed()});
  EXPECT_TRUE(CompatibilityService::enabledDuringCurrentProcess());
  EXPECT_TRUE(CompatibilityService::registeredInputSourceIsReady(simulated));

  service().refresh();
  EXPECT_EQ(service().state(), State::ready);
  EXPECT_TRUE(logs.empty());
}

// A Linux home has no Library folder until the first installation makes it.
TEST_F(InputMethodCompatibilityServiceTest, AHomeWithoutLibraryGetsAPrivateOneAndTheHelper) {
  fs::remove_all(home() / "Library");
  service().refresh();
  EXPECT_EQ(service().state(), State::notInstalled);
  service().installAndEnable();
  EXPECT_EQ(service().state(), State::ready) << service().detailMessage();
  for (const fs::path& folder : {home() / "Library", inputMethods()}) {
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  EXPECT_EQ(hashOf(executableOf(installed())), hashOf(KIV_HELPER_PROGRAM));
}

TEST_F(InputMethodCompatibilityServiceTest, AnIdenticalInstalledCopyIsOnlyRegisteredAndEnabled) {
  fs::create_directories(inputMethods());
  fs::copy(source(), installed(), fs::copy_options::recursive);
  struct stat before {};
  ::lstat(executableOf(installed()).c_str(), &before);

  service().refresh();
  EXPECT_EQ(service().state(), State::installedDisabled);
  service().installAndEnable();
  EXPECT_EQ(service().state(), State::ready);
  EXPECT_EQ(files.copies, 0);
  struct stat after {};
  ::lstat(executableOf(installed()).c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(simulated.registeredBundles.size(), 1u);
  EXPECT_EQ(simulated.enableCalls, 1);
}

TEST_F(InputMethodCompatibilityServiceTest, AnUpdateReplacesTheOlderCopyAndRemovesItsBackup) {
  installOlderHelper(installed());
  service().refresh();
  EXPECT_EQ(service().state(), State::updateAvailable);

  service().installAndEnable();
  EXPECT_EQ(service().state(), State::ready);
  EXPECT_EQ(hashOf(executableOf(installed())), hashOf(KIV_HELPER_PROGRAM));
  EXPECT_EQ(entries(inputMethods()), std::set<std::string>{"KivVoiceInputMethod.app"});
}

TEST_F(InputMethodCompatibilityServiceTest, AFailedFinalCheckPutsTheEarlierCopyBack) {
  installOlderHelper(installed());
  const auto older = hashOf(executableOf(installed()));
  files.corruptsLanding = true;

  service().installAndEnable();
  EXPECT_EQ(service().detailMessage(), message(CompatibilityError::CopyFailed{}));
  EXPECT_EQ(hashOf(executableOf(installed())), older);
  EXPECT_EQ(service().state(), State::updateAvailable);
  EXPECT_EQ(entries(inputMethods()), std::set<std::string>{"KivVoiceInputMethod.app"});
  EXPECT_FALSE(CompatibilityService::enabledDuringCurrentProcess());
  EXPECT_TRUE(simulated.registeredBundles.empty());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], (LogRecord{LogLevel::error, "InputCompatibility", "Input compatibility setup failed code=copy_failed"}));
}

TEST_F(InputMethodCompatibilityServiceTest, WithoutAnEarlierCopyAFailedFinalCheckLeavesTheNewCopyInvalid) {
  files.corruptsLanding = true;
  service().installAndEnable();
  EXPECT_EQ(service().detailMessage(), message(CompatibilityError::CopyFailed{}));
  EXPECT_EQ(service().state(), State::invalidInstallation);
  EXPECT_EQ(entries(inputMethods()), std::set<std::string>{"KivVoiceInputMethod.app"});
  service().refresh();
  EXPECT_EQ(service().detailMessage(), message(CompatibilityError::UnsafeExistingInstallation{}));
}

TEST_F(InputMethodCompatibilityServiceTest, LinkedFoldersOnTheWayAreRefused) {
  const auto target = root() / "target";
  fs::create_directories(target / "Input Methods");
  struct Case {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"Library is a link",
       [&] {
         fs::remove_all(home() / "Library");
         fs::create_directory_symlink(target, home() / "Library");
       }},
      {"Input Methods is a link",
       [&] {
         fs::remove_all(home() / "Library");
         fs::create_directories(home() / "Library");
         fs::create_directory_symlink(target / "Input Methods", inputMethods());
       }},
      {"Input Methods is a file",
       [&] {
         fs::remove_all(home() / "Library");
         fs::create_directories(home() / "Library");
         writeText(inputMethods(), "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    service().installAndEnable();
    EXPECT_EQ(service().detailMessage(), message(CompatibilityError::UnsafeInstallDirectory{}));
    EXPECT_TRUE(fs::is_empty(target / "Input Methods"));
    EXPECT_FALSE(CompatibilityService::enabledDuringCurrentProcess());
  }
}

TEST_F(InputMethodCompatibilityServiceTest, ALinkOrAForeignCopyIsNeverReplacedAndRemoveDeletesOnlyTheUsersLink) {
  const auto target = elsewhere() / "KivVoiceInputMethod.app";
  installOlderHelper(target);
  const auto targetHash = hashOf(executableOf(target));
  fs::create_directories(inputMethods());
  fs::create_directory_symlink(target, installed());

  service().refresh();
  EXPECT_EQ(service().state(), State::invalidInstallation);
  service().installAndEnable();
  EXPECT_EQ(service().detailMessage(), message(CompatibilityError::UnsafeExistingInstallation{}));
  EXPECT_TRUE(fs::is_symlink(installed()));
  EXPECT_EQ(hashOf(executableOf(target)), targetHash);

  service().remove();
  EXPECT_FALSE(fs::exists(fs::symlink_status(installed())));
  EXPECT_EQ(hashOf(executableOf(target)), targetHash);
  EXPECT_EQ(service().state(), State::notInstalled);
  EXPECT_EQ(service().detailMessage(), "");

  // A copy of another user's.
  installOlderHelper(installed());
  ASSERT_EQ(::lchown(installed().c_str(), 65534, 65534), 0);
  service().installAndEnable();
  EXPECT_EQ(service().detailMessage(), message(CompatibilityError::UnsafeExistingInstallation{}));
  service().remove();
  EXPECT_EQ(service().detailMessage(), message(CompatibilityError::UnsafeExistingInstallation{}));
  EXPECT_TRUE(fs::exists(executableOf(installed())));
  EXPECT_EQ(service().state(), State::invalidInstallation);
}

TEST_F(InputMethodCompatibilityServiceTest, ABadBundledHelperIsNeverInstalled) {
  installOlderHelper(installed());
  const auto older = hashOf(executableOf(installed()));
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
    EXPECT_EQ(hashOf(executableOf(installed())), older);
  }

  fs::remove_all(source());
  service().refresh();
  EXPECT_EQ(service().state(), State::unavailableInBuild);
  EXPECT_EQ(service().detailMessage(), "");
  service().installAndEnable();
  EXPECT_EQ(service().detailMessage(), "The browser and Electron input helper is not included in this build.");
}

TEST_F(InputMethodCompatibilityServiceTest, ARunningHelperThatIsNotTheInstalledCopyIsNeverSignalled) {
  installOlderHelper(installed());
  struct Case {
    const char* name;
    std::function<std::int32_t()> run;
  } cases[] = {
      {"copy at another path",
       [&] {
         installOlderHelper(elsewhere() / "KivVoiceInputMethod.app");
         return start(elsewhere() / "KivVoiceInputMethod.app");
       }},
      {"installed path, but its file changed since it started",
       [&] {
         auto pid = start(installed());
         // A new file takes the executable's name, signed: the running image is no longer it.
         auto replacement = executableOf(installed()).string() + ".new";
         fs::copy_file(KIV_STAND_IN_HELPER, replacement);
         alter(replacement);
         fs::rename(replacement, executableOf(installed()));
         sign(executableOf(installed()));
         return pid;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pid = c.run();
    service().installAndEnable();
    EXPECT_EQ(service().detailMessage(), message(CompatibilityError::HelperStillRunning{}));
    EXPECT_TRUE(alive(pid));
    EXPECT_TRUE(workspace.signalled.empty());
    EXPECT_NE(hashOf(executableOf(installed())), hashOf(KIV_HELPER_PROGRAM));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    workspace.children.erase(pid);
  }
}

TEST_F(InputMethodCompatibilityServiceTest, TheRunningInstalledCopyIsStoppedThenReplaced) {
  installOlderHelper(installed());
  auto pid = start(installed());
  // Instead of 50 ms, the wait lasts until the helper has ended (it is not reaped yet).
  onSleep = [pid] {
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  };
  service().installAndEnable();
  EXPECT_EQ(service().state(), State::ready);
  EXPECT_LE(sleeps.size(), 1u) << "ended at the first or second look";
  EXPECT_EQ(workspace.signalled, std::set<std::int32_t>{pid});
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  workspace.children.erase(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(hashOf(executableOf(installed())), hashOf(KIV_HELPER_PROGRAM));
}

// The helper's watchdog, a second process of the installed copy, ends with the helper: once the
// first is asked to quit, the other is gone before its turn, and that is no obstacle.
TEST_F(InputMethodCompatibilityServiceTest, ACopyThatEndsWhileAnotherIsStoppedCountsAsStopped) {
  installOlderHelper(installed());
  const std::set<std::int32_t> pids{start(installed()), start(installed())};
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
  service().installAndEnable();
  EXPECT_EQ(service().state(), State::ready) << service().detailMessage();
  EXPECT_EQ(workspace.signalled.size(), 1u);
  for (auto pid : pids) {
    ::waitpid(pid, nullptr, 0);
    workspace.children.erase(pid);
  }
}

TEST_F(InputMethodCompatibilityServiceTest, AHelperThatDoesNotQuitWithinASecondBlocksTheChange) {
  installOlderHelper(installed());
  const auto older = hashOf(executableOf(installed()));
  auto pid = start(installed(), {"--ignore-term"});
  service().installAndEnable();
  EXPECT_EQ(service().detailMessage(), message(CompatibilityError::HelperStillRunning{}));
  EXPECT_EQ(workspace.signalled, std::set<std::int32_t>{pid});
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(20, std::chrono::milliseconds(50)));
  EXPECT_TRUE(alive(pid));
  EXPECT_EQ(hashOf(executableOf(installed())), older);

  sleeps.clear();
  service().disable();
  EXPECT_EQ(service().detailMessage(), message(CompatibilityError::HelperStillRunning{}));
  EXPECT_EQ(sleeps.size(), 20u);
}

TEST_F(InputMethodCompatibilityServiceTest, RegistryFailuresAreReportedWithTheirStatus) {
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string message;
    std::string code;
  } cases[] = {
      {"registration", [&] { simulated.registerStatus = -50; }, "macOS could not register the input helper (-50).",
       "registration_failed"},
      {"enabling", [&] { simulated.enableStatus = -51; }, "macOS could not enable the input helper (-51).",
       "enable_failed"},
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
    EXPECT_EQ(service().state(), State::installedDisabled);
    EXPECT_FALSE(CompatibilityService::enabledDuringCurrentProcess());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].message, "Input compatibility setup failed code=" + c.code);
  }
}

TEST_F(InputMethodCompatibilityServiceTest, DisableAndRemoveFollowTheProcessWideFacts) {
  // Nothing installed: removing succeeds and logs nothing.
  service().remove();
  EXPECT_EQ(service().state(), State::notInstalled);
  EXPECT_EQ(service().detailMessage(), "");
  EXPECT_TRUE(logs.empty());

  EXPECT_FALSE(CompatibilityService::helperIsEnabled(simulated));
  service().installAndEnable();
  EXPECT_TRUE(CompatibilityService::enabledDuringCurrentProcess());
  EXPECT_TRUE(CompatibilityService::registeredInputSourceIsReady(simulated));
  EXPECT_TRUE(CompatibilityService::helperIsEnabled(simulated));

  // A refused disabling changes neither fact.
  simulated.disableStatus = -7;
  service().disable();
  EXPECT_EQ(service().detailMessage(), "macOS could not disable the input helper (-7).");
  EXPECT_TRUE(CompatibilityService::enabledDuringCurrentProcess());
  EXPECT_EQ(service().state(), State::ready);
  EXPECT_TRUE(logs.empty());

  simulated.disableStatus = 0;
  service().disable();
  EXPECT_EQ(service().detailMessage(), "Browser and Electron input compatibility is disabled.");
  EXPECT_EQ(service().state(), State::installedDisabled);
  EXPECT_FALSE(CompatibilityService::enabledDuringCurrentProcess());
  EXPECT_FALSE(CompatibilityService::registeredInputSourceIsReady(simulated));

  // Enabled by someone else: the registry alone makes the helper ready.
  simulated.find(CompatibilityService::helperBundleIdentifier)->at(Property::isEnabled) = true;
  service().refresh();
  EXPECT_EQ(service().state(), State::ready);
  EXPECT_TRUE(CompatibilityService::helperIsEnabled(simulated));

  // An update starts by turning both off; a failed replacement leaves them off.
  fs::remove_all(installed());
  installOlderHelper(installed());
  files.corruptsLanding = true;
  CompatibilityService::setEnabledDuringCurrentProcess(true);
  service().installAndEnable();
  EXPECT_FALSE(CompatibilityService::enabledDuringCurrentProcess());
  EXPECT_FALSE(CompatibilityService::registeredInputSourceIsReady(simulated));

  service().installAndEnable();
  EXPECT_TRUE(CompatibilityService::enabledDuringCurrentProcess());
  service().remove();
  EXPECT_EQ(service().state(), State::notInstalled);
  EXPECT_FALSE(CompatibilityService::enabledDuringCurrentProcess());
  EXPECT_FALSE(CompatibilityService::registeredInputSourceIsReady(simulated));
  EXPECT_FALSE(fs::exists(installed()));
}

// Without an IBus daemon to list its engine the helper is never reported enabled, and no login
// entry is written. (With a daemon: the helper's desktop tests.)
TEST_F(InputMethodCompatibilityServiceTest, WithoutAnIBusDaemonTheCopyIsInstalledButNeverReportedEnabled) {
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
  EXPECT_EQ(service().detailMessage(), "macOS could not register the input helper (-1).");
  EXPECT_EQ(service().state(), State::installedDisabled);
  EXPECT_EQ(hashOf(executableOf(installed())), hashOf(KIV_HELPER_PROGRAM));
  EXPECT_FALSE(CompatibilityService::enabledDuringCurrentProcess());
  EXPECT_FALSE(CompatibilityService::registeredInputSourceIsReady(ibusRegistry));
  EXPECT_FALSE(CompatibilityService::helperIsEnabled(ibusRegistry));
  EXPECT_FALSE(fs::exists(ibusRegistry.autostartEntry()));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], (LogRecord{LogLevel::error, "InputCompatibility",
                                "Input compatibility setup failed code=registration_failed"}));
  service().disable();
  EXPECT_EQ(service().state(), State::installedDisabled);
  if (previous)
    ::setenv("IBUS_ADDRESS", saved.c_str(), 1);
  else
    ::unsetenv("IBUS_ADDRESS");
}

TEST_F(InputMethodCompatibilityServiceTest, RefreshReadsEachBundleOnce) {
  installOlderHelper(installed());
  service().refresh();
  EXPECT_EQ(service().state(), State::updateAvailable);
  EXPECT_EQ(resolver.staticReads, (std::map<fs::path, int>{{source(), 1}, {installed(), 1}}));
}

}  // namespace
}  // namespace kiv
