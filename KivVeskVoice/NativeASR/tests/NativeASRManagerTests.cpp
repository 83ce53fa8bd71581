// The native engine's manager with a temporary models folder, an injected free-space reader,
// the scripted download session or the loopback HTTPS server, and the scripted worker (whose
// answer to the real engine names the file "scripted-asr-command" in its home decides).
#include "KivVeskVoice/NativeASR/NativeASRManager.h"

#include "common/ByteCountFormat.h"
#include "common/ManualExecutor.h"
#include "common/Sha256.h"
#include "common/tests/TempFolder.h"
#include "platform/linux/CurlDownloadSession.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/sim/SimulatedDownloadSession.h"
#include "platform/sim/SimulatedOperatingSystemVersionQuery.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/HttpsTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <set>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kiv::testing::HttpsTestServer;
using kiv::testing::TempFolder;
using kiv::testing::TestResponse;
using testsupport::pumpUntil;

const std::string kRevision = "89abcdef0123456789abcdef0123456789abcdef";
const std::string kDirectoryName = "parakeet-" + kRevision;

const std::string kDownloading = "Downloading speech model\u2026";
const std::string kVerifying = "Verifying speech model\u2026";
const std::string kPreparing = "Preparing speech engine\u2026";
const std::string kReady = "Ready \u00B7 Japanese speech recognition runs on this Mac.";
const std::string kNotDownloaded = "Download the model to use this engine.";
const std::string kCanceled = "Canceled. You can retry or select Whisper.";
const std::string kTooOld = "Experimental engines require macOS 15 or later.";

std::string invalidModel() { return errorDescription(NativeASRError::invalidModel); }

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t modeOf(const fs::path& path) {
  struct stat attributes {};
  ::stat(path.c_str(), &attributes);
  return attributes.st_mode & 07777;
}

struct ModelFile {
  std::string path;
  std::string content;
  std::optional<std::int64_t> bytes{};  // the pinned size: the content's unless set
};

// Hands the manager a scripted session whose reports reach the manager's delegate only while
// the manager holds the session, as with a real one; the scripted session itself stays with the
// test, so its tasks can be inspected after the manager has dropped it.
class ScriptedSessions {
 public:
  struct Relay final : DownloadDelegate {
    void didWriteData(DownloadTask& t, std::int64_t a, std::int64_t b, std::int64_t c) override {
      if (target) target->didWriteData(t, a, b, c);
    }
    bool willPerformRedirection(DownloadTask& t, int s, const std::string& u) override {
      return target && target->willPerformRedirection(t, s, u);
    }
    void didFinishDownloading(DownloadTask& t, const fs::path& l) override {
      if (target) target->didFinishDownloading(t, l);
    }
    void didComplete(DownloadTask& t, const std::optional<DownloadError>& e) override {
      if (target) target->didComplete(t, e);
    }
    DownloadDelegate* target = nullptr;
  };
  struct Scripted {
    Relay relay;
    std::unique_ptr<SimulatedDownloadSession> session;
  };
  class Handle final : public DownloadSession {
   public:
    explicit Handle(Scripted& s) : scripted_(s) {}
    ~Handle() override { scripted_.relay.target = nullptr; }
    std::shared_ptr<DownloadTask> downloadTask(const std::string& url) override {
      return scripted_.session->downloadTask(url);
    }

   private:
    Scripted& scripted_;
  };

  std::unique_ptr<DownloadSession> make(Executor& main, DownloadDelegate& delegate, const fs::path& folder) {
    auto& s = *all.emplace_back(std::make_unique<Scripted>());
    s.relay.target = &delegate;
    s.session = std::make_unique<SimulatedDownloadSession>(main, s.relay, folder);
    return std::make_unique<Handle>(s);
  }
  std::vector<std::unique_ptr<Scripted>> all;
};

struct Harness {
  Harness() {
    writeFile(resources / "WhisperModelCatalog.json", R"({"host": "localhost", "owner": "owner"})");
    fs::create_directories(home);
    defaults.set(NativeASREngines::selectionKey, "parakeet");
    setCatalog(files);
    script("text:loaded");
  }

  virtual ~Harness() {
    manager.reset();
    main.runUntilIdle();
  }

  void setCatalog(const std::vector<ModelFile>& modelFiles) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& f : modelFiles)
      list.push_back({{"path", f.path},
                      {"url", "https://localhost/owner/repo/resolve/" + kRevision + "/" + f.path},
                      {"bytes", f.bytes.value_or(static_cast<std::int64_t>(f.content.size()))},
                      {"sha256", sha256Hex(f.content)}});
    writeFile(resources / "NativeASRCatalog.json",
              nlohmann::json::array({{{"id", "parakeet"}, {"revision", kRevision}, {"files", list}}}).dump());
  }

  // What the worker answers to the next requests for a real engine.
  void script(const std::string& command) { writeFile(home / "scripted-asr-command", command); }

  NativeASRManager::Options options() {
    return NativeASRManager::Options{
        .resourceDirectory = resources,
        .root = root,
        .workerExecutable = KIV_SCRIPTED_ASR_WORKER,
        .workerHomeDirectory = home,
        .system = &system,
        .capacity = [this](const fs::path&) -> std::expected<std::optional<std::int64_t>, FileError> {
          capacityAsked.push_back(root);
          return capacity;
        },
        .makeDownloadSession =
            [this](Executor& e, DownloadDelegate& d, DownloadConfiguration c) -> std::unique_ptr<DownloadSession> {
          configurations.push_back(c);
          auto handle = scripted.make(e, d, c.temporaryDirectory);
          session = scripted.all.back()->session.get();
          return handle;
        },
        .moveItem = {}};
  }

  void make(NativeASRManager::Options o) {
    manager = std::make_unique<NativeASRManager>(main, defaults, std::move(o));
    connection = manager->changed.connect([this] {
      if (statuses.empty() || statuses.back() != manager->status()) statuses.push_back(manager->status());
      progresses.push_back(manager->progress());
    });
  }
  void make() { make(options()); }

  fs::path modelDirectory() const { return root / kDirectoryName; }
  void install(const std::vector<ModelFile>& modelFiles) {
    for (const auto& f : modelFiles) writeFile(modelDirectory() / f.path, f.content);
  }

  // Waits (in real time) for hashing and the worker, running the executor meanwhile.
  bool settle(const std::function<bool()>& done) {
    main.runUntilIdle();
    return pumpUntil(main, done, 10000ms);
  }
  bool settled(const std::string& status) {
    return settle([&] { return manager->status() == status && !manager->isWorking(); });
  }

  // Names in the models folder.
  std::set<std::string> rootEntries() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) names.insert(entry.path().filename().string());
    return names;
  }
  bool hasScratchFolders() const {
    for (const auto& name : rootEntries())
      if (name.starts_with(".partial-") || name.starts_with(".previous-")) return true;
    return false;
  }

  // One scripted transfer: progress, the file, the end.
  void transfer(std::size_t index, const std::string& content, int status = 200) {
    auto& task = *session->tasks().at(index);
    session->setStatusCode(task, status);
    session->progress(task, static_cast<std::int64_t>(content.size()), static_cast<std::int64_t>(content.size()),
                      static_cast<std::int64_t>(content.size()));
    session->deliverFile(task, content);
    session->complete(task);
  }

  TempFolder folder;
  fs::path resources = folder / "resources";
  fs::path root = folder / "models";
  fs::path home = folder / "home";
  std::vector<ModelFile> files{{"encoder.bin", std::string(100, 'e')}, {"vocab/tokens.txt", std::string(300, 't')}};

  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  SimulatedOperatingSystemVersionQuery system{{15, 0, 0}};
  std::expected<std::optional<std::int64_t>, FileError> capacity = std::optional<std::int64_t>(std::int64_t{1} << 40);
  std::vector<fs::path> capacityAsked;
  std::vector<DownloadConfiguration> configurations;
  ScriptedSessions scripted;  // outlives the manager
  SimulatedDownloadSession* session = nullptr;
  bool sessionHeld() const { return !scripted.all.empty() && scripted.all.back()->relay.target != nullptr; }

  std::unique_ptr<NativeASRManager> manager;
  Connection connection;
  std::vector<std::string> statuses;
  std::vector<std::optional<double>> progresses;
};

class NativeASRManagerTest : public ::testing::Test, public Harness {};

// ---- creation and the published rows that need no task ----

TEST_F(NativeASRManagerTest, CreationEndsInTheRowThatFitsWithoutAnyTask) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> setUp;
    std::string status;
  };
  const Case cases[] = {
      {"fresh installation", [](auto&) {}, kNotDownloaded},
      {"standard chosen", [](Harness& t) { t.defaults.set(NativeASREngines::selectionKey, "standard"); }, ""},
      {"nothing stored", [](Harness& t) { t.defaults.remove(NativeASREngines::selectionKey); }, ""},
      {"system too old", [](Harness& t) { t.system.running = {14, 7, 1}; }, kTooOld},
      {"no entry for the engine",
       [](Harness& t) { writeFile(t.resources / "NativeASRCatalog.json", R"([{"id":"other","revision":"r","files":[]}])"); },
       invalidModel()},
      {"entry missing a key", [](Harness& t) { writeFile(t.resources / "NativeASRCatalog.json", R"([{"id":"parakeet"}])"); },
       invalidModel()},
      {"entry breaking a rule", [](Harness& t) { t.setCatalog({{"../escape.bin", "x"}}); }, invalidModel()},
      {"untrusted host", [](Harness& t) { writeFile(t.resources / "WhisperModelCatalog.json", "{}"); }, invalidModel()},
      {"installed model", [](Harness& t) { t.install(t.files); }, kVerifying},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness t;
    c.setUp(t);
    t.make();
    EXPECT_EQ(t.manager->status(), c.status);
    EXPECT_EQ(t.manager->isWorking(), c.status == kVerifying);
    EXPECT_FALSE(t.manager->readyURL());
    EXPECT_FALSE(t.manager->progress());
    t.main.runUntilIdle();
    if (c.status != kVerifying) {
      EXPECT_FALSE(fs::exists(t.root)) << "nothing is created without a task";
    }
  }
}

TEST_F(NativeASRManagerTest, TheShippedCatalogIsRefusedAndShowsNoSize) {
  auto o = options();
  o.resourceDirectory = fs::path(KIV_TEST_SOURCE_DIR) / "../Resources";
  make(std::move(o));
  EXPECT_EQ(manager->status(), invalidModel());
  EXPECT_EQ(manager->sizeLabel(), "Zero KB");
  manager->prepare(true);
  EXPECT_EQ(manager->status(), invalidModel());
  EXPECT_FALSE(manager->isWorking());
}

TEST_F(NativeASRManagerTest, SizeLabelSumsTheChosenModel) {
  files = {{"a.bin", std::string(1500, 'a')}, {"b.bin", "b", 2'500'000}};
  setCatalog(files);
  make();
  EXPECT_EQ(manager->sizeLabel(), "2.5 MB");
  manager->setSelection(NativeASREngine::standard);
  EXPECT_EQ(manager->sizeLabel(), "Zero KB");
}

// ---- the selection ----

TEST_F(NativeASRManagerTest, EveryAssignmentStoresAndPreparesAgain) {
  install(files);
  make();
  ASSERT_TRUE(settled(kReady));
  int writes = 0;
  auto counting = defaults.changed.connect([&](const std::string&) { ++writes; });
  statuses.clear();
  manager->setSelection(NativeASREngine::parakeet);  // already chosen: still stored and checked again
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(manager->status(), kVerifying);
  EXPECT_FALSE(manager->readyURL());
  ASSERT_TRUE(settled(kReady));
  EXPECT_EQ(statuses, (std::vector<std::string>{kVerifying, kPreparing, kReady}));
  EXPECT_EQ(manager->readyURL(), modelDirectory());

  manager->setSelection(NativeASREngine::standard);
  EXPECT_EQ(defaults.stringValue(NativeASREngines::selectionKey), "standard");
  EXPECT_EQ(manager->status(), "");
  EXPECT_FALSE(manager->readyURL());
  EXPECT_EQ(writes, 2);
}

TEST_F(NativeASRManagerTest, ChoosingStandardDuringADownloadCleansUp) {
  make();
  manager->prepare(true);
  main.runUntilIdle();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(session->tasks().size(), 1u);
  ASSERT_TRUE(hasScratchFolders());
  manager->setSelection(NativeASREngine::standard);
  EXPECT_EQ(manager->status(), "");
  EXPECT_FALSE(manager->isWorking());
  EXPECT_FALSE(manager->progress());
  EXPECT_FALSE(sessionHeld());  // the session went with its run
  EXPECT_EQ(session->tasks()[0]->cancelCount(), 1);
  EXPECT_FALSE(hasScratchFolders());
  main.runUntilIdle();
  EXPECT_EQ(manager->status(), "");
  EXPECT_TRUE(rootEntries().empty());
}

// ---- verifying the installed model ----

TEST_F(NativeASRManagerTest, VerifyingTheInstalledModelWarmsTheWorkerUp) {
  install(files);
  make();
  EXPECT_EQ(manager->status(), kVerifying);
  ASSERT_TRUE(settled(kReady));
  EXPECT_EQ(statuses, (std::vector<std::string>{kPreparing, kReady}));
  EXPECT_EQ(manager->readyURL(), modelDirectory());
  // One request without samples, for the chosen engine and the model folder.
  const auto log = readFile(modelDirectory() / "requests.log");
  const auto request = nlohmann::json::parse(log.substr(0, log.find('\n')));
  EXPECT_EQ(request["engine"], "parakeet");
  EXPECT_EQ(request["modelDirectory"], modelDirectory().string());
  EXPECT_FALSE(request.contains("pcm"));
}

TEST_F(NativeASRManagerTest, AnInstalledModelThatFailsVerificationIsReportedAndKept) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> damage;
    std::string status;
  };
  const Case cases[] = {
      {"one byte short", [](Harness& t) { writeFile(t.modelDirectory() / "encoder.bin", std::string(99, 'e')); }, invalidModel()},
      {"one byte changed", [](Harness& t) { writeFile(t.modelDirectory() / "vocab/tokens.txt", std::string(299, 't') + "T"); },
       invalidModel()},
      {"a link", [](Harness& t) {
         fs::rename(t.modelDirectory() / "encoder.bin", t.folder / "encoder.bin");
         fs::create_symlink(t.folder / "encoder.bin", t.modelDirectory() / "encoder.bin");
       }, invalidModel()},
      {"a file missing", [](Harness& t) { fs::remove(t.modelDirectory() / "vocab/tokens.txt"); },
       "The model file could not be read for its check. Check the models folder, then download the model again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness t;
    t.install(t.files);
    c.damage(t);
    t.make();
    ASSERT_TRUE(t.settled(c.status));
    EXPECT_FALSE(t.manager->readyURL());
    EXPECT_FALSE(t.manager->progress());
    EXPECT_TRUE(fs::exists(t.modelDirectory() / "encoder.bin"));  // nothing installed is deleted
    EXPECT_FALSE(fs::exists(t.modelDirectory() / "requests.log"));  // the worker never heard of it
  }
}

TEST_F(NativeASRManagerTest, AWarmUpFailureShowsTheWorkersError) {
  install(files);
  script("error:no model");
  make();
  ASSERT_TRUE(settled(errorDescription(NativeASRError::failed)));
  EXPECT_FALSE(manager->readyURL());

  // No worker ships here: the engine is unavailable, and says so.
  Harness t;
  t.install(t.files);
  auto o = t.options();
  o.workerExecutable = t.folder / "no-worker";
  t.make(std::move(o));
  EXPECT_TRUE(t.settled(errorDescription(NativeASRError::unavailable)));
}

// ---- the download ----

TEST_F(NativeASRManagerTest, ADownloadVerifiesEachFileAndReportsProgressThatNeverFalls) {
  make();
  manager->prepare(true);
  EXPECT_EQ(manager->status(), kDownloading);
  EXPECT_TRUE(manager->isWorking());
  main.runUntilIdle();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(configurations.size(), 1u);
  EXPECT_EQ(configurations[0].requestTimeout, std::chrono::seconds(120));
  EXPECT_EQ(modeOf(root), 0700u);
  ASSERT_EQ(session->tasks().size(), 1u);
  EXPECT_EQ(session->tasks()[0]->originalURL(), "https://localhost/owner/repo/resolve/" + kRevision + "/encoder.bin");
  EXPECT_EQ(session->tasks()[0]->resumeCount(), 1);

  auto& first = *session->tasks()[0];
  session->progress(first, 60, 60, 100);
  main.runUntilIdle();
  EXPECT_EQ(manager->progress(), 60.0 / 400);
  transfer(0, files[0].content);
  ASSERT_TRUE(settle([&] { return session->tasks().size() == 2; }));
  EXPECT_EQ(manager->progress(), 0.25);  // after the first file is verified

  auto& second = *session->tasks()[1];
  session->setStatusCode(second, 200);
  session->progress(second, 200, 200, 300);
  session->progress(second, 0, 100, 300);  // a lower report lowers nothing
  main.runUntilIdle();
  EXPECT_EQ(manager->progress(), 0.75);
  progresses.clear();
  session->deliverFile(second, files[1].content);
  session->complete(second);
  ASSERT_TRUE(settled(kReady));
  EXPECT_EQ(statuses, (std::vector<std::string>{kDownloading, kPreparing, kReady}));
  // 1.0 once the last file is verified, then none from the warm-up on.
  ASSERT_GE(progresses.size(), 2u);
  EXPECT_EQ(progresses.front(), 1.0);
  EXPECT_EQ(progresses.back(), std::nullopt);

  EXPECT_EQ(manager->readyURL(), modelDirectory());
  EXPECT_EQ(rootEntries(), (std::set<std::string>{kDirectoryName}));
  EXPECT_EQ(readFile(modelDirectory() / "vocab/tokens.txt"), files[1].content);
  EXPECT_EQ(modeOf(modelDirectory() / "encoder.bin"), 0600u);
  EXPECT_EQ(modeOf(modelDirectory()), 0700u);  // the staging folder it was
}

TEST_F(NativeASRManagerTest, ADownloadOverAnInstalledModelReplacesItOnlyAtTheEnd) {
  const std::vector<ModelFile> old{{"encoder.bin", "old"}};
  install(old);
  writeFile(modelDirectory() / "old-only.txt", "x");
  make();
  manager->prepare(true);
  main.runUntilIdle();
  transfer(0, files[0].content);
  ASSERT_TRUE(settle([&] { return session->tasks().size() == 2; }));
  EXPECT_EQ(readFile(modelDirectory() / "encoder.bin"), "old");  // untouched while the run lasts
  transfer(1, files[1].content);
  ASSERT_TRUE(settled(kReady));
  EXPECT_EQ(readFile(modelDirectory() / "encoder.bin"), files[0].content);
  EXPECT_FALSE(fs::exists(modelDirectory() / "old-only.txt"));
  EXPECT_EQ(rootEntries(), (std::set<std::string>{kDirectoryName}));
}

TEST_F(NativeASRManagerTest, FreeSpaceMustExceedTwiceTheModelAndTheMargin) {
  const std::int64_t needed = 2 * 400 + 100'000'000;
  struct Case {
    std::expected<std::optional<std::int64_t>, FileError> capacity;
    std::string status;  // empty: the download starts
  };
  const auto refusal = [&](std::int64_t available) {
    return WhisperModelManagerError(WhisperModelManagerError::InsufficientDiskSpace{needed, available}).errorDescription();
  };
  const Case cases[] = {
      {std::optional<std::int64_t>(needed), refusal(needed)},  // exactly at the limit
      {std::optional<std::int64_t>(needed - 1), refusal(needed - 1)},
      {std::optional<std::int64_t>(std::nullopt), refusal(0)},  // no value counts as 0
      {std::unexpected(FileError::fromErrno("statvfs", EIO)),
       "The models folder could not be created or read. Check that it can be written to, then download the model "
       "again."},
      {std::optional<std::int64_t>(needed + 1), ""},
  };
  for (const auto& c : cases) {
    Harness t;
    t.capacity = c.capacity;
    t.make();
    t.manager->prepare(true);
    t.main.runUntilIdle();
    if (c.status.empty()) {
      EXPECT_EQ(t.manager->status(), kDownloading);
      EXPECT_NE(t.session, nullptr);
      continue;
    }
    EXPECT_EQ(t.manager->status(), c.status);
    EXPECT_FALSE(t.manager->isWorking());
    EXPECT_EQ(t.session, nullptr);
    EXPECT_TRUE(t.rootEntries().empty());
  }
  EXPECT_EQ(refusal(needed), "Not enough free space. 100 MB is required; 100 MB is available.");
}

TEST_F(NativeASRManagerTest, SizesBeyondSixtyFourBitsAreAnInvalidModelNotACrash) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    std::vector<ModelFile> files;
    std::string sizeLabel;
  };
  const Case cases[] = {
      {"sum overflows", {{"a.bin", "a", max}, {"b.bin", "b", 1}}, "Zero KB"},
      {"twice the sum overflows", {{"a.bin", "a", max / 2}}, formatByteCount(max / 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness t;
    t.setCatalog(c.files);
    t.make();
    EXPECT_EQ(t.manager->sizeLabel(), c.sizeLabel);
    t.manager->prepare(true);
    t.main.runUntilIdle();
    EXPECT_EQ(t.manager->status(), invalidModel());
    EXPECT_FALSE(t.manager->isWorking());
    EXPECT_EQ(t.session, nullptr);
    EXPECT_TRUE(t.rootEntries().empty());
  }
}

TEST_F(NativeASRManagerTest, ATransferThatFailsOrOutgrowsItsSizeEndsTheRunCleanly) {
  struct Case {
    const char* name;
    std::function<void(Harness&, SimulatedDownloadSession::Task&)> script;
    std::string status;
    int cancels;
  };
  const Case cases[] = {
      {"status 404", [](Harness& t, SimulatedDownloadSession::Task& task) {
         t.session->setStatusCode(task, 404);
         t.session->deliverFile(task, "not found");
         t.session->complete(task);
       }, invalidModel(), 0},
      {"a network failure", [](Harness& t, SimulatedDownloadSession::Task& task) { t.session->complete(task, makeDownloadError(DownloadErrorCode::timedOut)); },
       "No data arrived from the server for 120 seconds.", 0},
      // Stopped for its size: not the pinned file, whatever the transfer's end says.
      {"one byte more than pinned", [](Harness& t, SimulatedDownloadSession::Task& task) { t.session->progress(task, 101, 101, -1); },
       invalidModel(), 1},
      {"a larger size announced", [](Harness& t, SimulatedDownloadSession::Task& task) { t.session->progress(task, 1, 1, 101); },
       invalidModel(), 1},
      {"completion without a file", [](Harness& t, SimulatedDownloadSession::Task& task) { t.session->complete(task); }, invalidModel(), 0},
      {"a file one byte short", [](Harness& t, SimulatedDownloadSession::Task& task) {
         t.session->setStatusCode(task, 200);
         t.session->deliverFile(task, std::string(99, 'e'));
         t.session->complete(task);
       }, invalidModel(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness t;
    t.make();
    t.manager->prepare(true);
    t.main.runUntilIdle();
    auto& task = *t.session->tasks().at(0);
    c.script(t, task);
    ASSERT_TRUE(t.settled(c.status));
    EXPECT_EQ(task.cancelCount(), c.cancels);
    EXPECT_FALSE(t.sessionHeld());
    EXPECT_FALSE(t.manager->readyURL());
    EXPECT_FALSE(t.manager->progress());
    EXPECT_TRUE(t.rootEntries().empty());  // no staging folder, nothing published
  }
}

TEST_F(NativeASRManagerTest, RedirectsAreFollowedOnlyToHttps) {
  make();
  manager->prepare(true);
  main.runUntilIdle();
  auto& task = *session->tasks().at(0);
  auto https = std::make_shared<std::optional<bool>>();
  auto http = std::make_shared<std::optional<bool>>();
  auto odd = std::make_shared<std::optional<bool>>();
  session->redirect(task, 302, "https://mirror.example/any/host", https);
  session->redirect(task, 302, "http://localhost/owner/repo", http);
  session->redirect(task, 301, "HTTPS://localhost/x", odd);
  main.runUntilIdle();
  EXPECT_EQ(*https, true);
  EXPECT_EQ(*http, false);
  EXPECT_EQ(*odd, false);
}

TEST_F(NativeASRManagerTest, AFailedSwapPutsTheInstalledModelBack) {
  struct Case {
    const char* name;
    std::string failingSource;  // the move whose source name starts so fails
  };
  const Case cases[] = {{"staging into place", ".partial-"}, {"installed model aside", kDirectoryName}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness t;
    t.install({{"encoder.bin", "old"}});
    auto o = t.options();
    std::vector<std::pair<fs::path, fs::path>> moves;
    o.moveItem = [&, prefix = c.failingSource](const fs::path& from, const fs::path& to)
        -> std::expected<void, FileError> {
      moves.emplace_back(from, to);
      if (from.filename().string().starts_with(prefix)) return std::unexpected(FileError::fromErrno("rename", EXDEV));
      if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(FileError::fromErrno("rename"));
      return {};
    };
    t.make(std::move(o));
    t.manager->prepare(true);
    t.main.runUntilIdle();
    t.transfer(0, t.files[0].content);
    ASSERT_TRUE(t.settle([&] { return t.session->tasks().size() == 2; }));
    t.transfer(1, t.files[1].content);
    ASSERT_TRUE(t.settled("The downloaded model could not be saved in the models folder. Check that it can be "
                          "written to, then download the model again."));
    EXPECT_EQ(readFile(t.modelDirectory() / "encoder.bin"), "old");
    EXPECT_EQ(t.rootEntries(), (std::set<std::string>{kDirectoryName}));
    EXPECT_FALSE(t.manager->readyURL());
  }
}

// ---- cancelling ----

TEST_F(NativeASRManagerTest, CancellingDuringTheWarmUpStaysCancelled) {
  install(files);
  script("silent");
  make();
  ASSERT_TRUE(settle([&] { return manager->status() == kPreparing; }));
  manager->cancelDownload();
  EXPECT_EQ(manager->status(), kCanceled);
  EXPECT_FALSE(manager->isWorking());
  // The cancelled request ends, and later the time-out would have: neither changes anything.
  main.runUntilIdle();
  main.advance(NativeASRWorkerClient::replyTimeout + 1s);
  EXPECT_EQ(manager->status(), kCanceled);
  EXPECT_FALSE(manager->readyURL());
}

TEST_F(NativeASRManagerTest, CancellingADownloadRemovesItsStagingFolder) {
  make();
  manager->prepare(true);
  main.runUntilIdle();
  transfer(0, files[0].content);
  main.runUntilIdle();  // the file is staged; its check may be running
  manager->cancelDownload();
  EXPECT_EQ(manager->status(), kCanceled);
  EXPECT_FALSE(manager->progress());
  EXPECT_TRUE(rootEntries().empty());
  pumpUntil(main, [] { return false; }, 200ms);
  EXPECT_EQ(manager->status(), kCanceled);
  EXPECT_TRUE(rootEntries().empty());
}

// ---- transcription ----

TEST_F(NativeASRManagerTest, TranscribeTrimsTheTextAndRefusesAnEmptyOne) {
  make();
  struct Case {
    std::string script;
    NativeASRManager::TranscriptionResult result;
  };
  const Case cases[] = {
      {"text:  hello world\n", std::string("hello world")},
      {"text:\u3000\u3053\u3093\u306B\u3061\u306F\u2028", std::string("\u3053\u3093\u306B\u3061\u306F")},
      {"text: \n \t\n", std::unexpected(VoiceRecognitionError(VoiceRecognitionError::EmptyResult{}))},
      {"bare", std::unexpected(VoiceRecognitionError(VoiceRecognitionError::EmptyResult{}))},
      {"error:x", std::unexpected(NativeASRError::failed)},
  };
  for (const auto& c : cases) {
    script(c.script);
    std::optional<NativeASRManager::TranscriptionResult> answer;
    manager->transcribe(NativeASREngine::parakeet, folder.path(), {0.5f, -0.25f},
                        [&](NativeASRManager::TranscriptionResult r) { answer = std::move(r); });
    ASSERT_TRUE(settle([&] { return answer.has_value(); })) << c.script;
    EXPECT_EQ(*answer, c.result) << c.script;
  }
  // The samples went to the worker with the engine's raw value.
  const auto log = readFile(folder / "requests.log");
  const auto request = nlohmann::json::parse(log.substr(0, log.find('\n')));
  EXPECT_EQ(request["engine"], "parakeet");
  EXPECT_TRUE(request.contains("pcm"));
}

// ---- over the real HTTPS client ----

struct DownloadHarness : Harness {
  ~DownloadHarness() override {
    manager.reset();  // before the server goes
    main.runUntilIdle();
  }
  NativeASRManager::Options httpsOptions() {
    auto o = options();
    o.makeDownloadSession = [this](Executor& e, DownloadDelegate& d, DownloadConfiguration c) -> std::unique_ptr<DownloadSession> {
      c.trustedCertificateAuthoritiesForTesting = server.certificateAuthorityFile();
      c.connectToForTesting = {server.connectTo("localhost")};
      configurations.push_back(c);
      return std::make_unique<CurlDownloadSession>(e, d, std::move(c));
    };
    return o;
  }
  std::string route(const std::string& path) const { return "/owner/repo/resolve/" + kRevision + "/" + path; }

  HttpsTestServer server;
};

class NativeASRManagerDownloadTest : public ::testing::Test, public DownloadHarness {};

TEST_F(NativeASRManagerDownloadTest, DownloadsVerifiesAndWarmsUp) {
  server.route(route("encoder.bin"), TestResponse::file(files[0].content));
  server.route(route("vocab/tokens.txt"), TestResponse::file(files[1].content));
  make(httpsOptions());
  manager->prepare(true);
  ASSERT_TRUE(settled(kReady));
  EXPECT_EQ(manager->readyURL(), modelDirectory());
  EXPECT_EQ(readFile(modelDirectory() / "vocab/tokens.txt"), files[1].content);
  EXPECT_EQ(rootEntries(), (std::set<std::string>{kDirectoryName}));
}

TEST_F(NativeASRManagerDownloadTest, BadAnswersLeaveNothingBehind) {
  struct Case {
    const char* name;
    TestResponse first;
    std::string status;
  };
  const Case cases[] = {
      {"404", TestResponse{.status = 404, .body = "missing"}, invalidModel()},
      {"redirect to http", TestResponse::redirect("http://localhost/elsewhere"), invalidModel()},
      {"one byte more than pinned", TestResponse::file(files[0].content + "x"),
       invalidModel()},
      {"cut short without a length",
       TestResponse{.body = files[0].content.substr(0, 60), .announceLength = false}, invalidModel()},
      {"another file", TestResponse::file(std::string(100, 'x')), invalidModel()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadHarness t;
    t.install({{"encoder.bin", "old"}});
    t.server.route(t.route("encoder.bin"), c.first);
    t.server.route(t.route("vocab/tokens.txt"), TestResponse::file(t.files[1].content));
    t.make(t.httpsOptions());
    t.manager->prepare(true);
    ASSERT_TRUE(t.settled(c.status));
    EXPECT_EQ(readFile(t.modelDirectory() / "encoder.bin"), "old");  // never published
    EXPECT_EQ(t.rootEntries(), (std::set<std::string>{kDirectoryName}));
    // A bad first file stops the run before the second is asked for.
    const auto paths = t.server.requestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), t.route("vocab/tokens.txt")), 0);
  }
}

}  // namespace
}  // namespace kiv
