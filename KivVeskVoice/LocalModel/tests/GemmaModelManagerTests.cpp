// The manager's rules on the manual executor, with a scripted download session where a test
// needs reports that a real server cannot be made to send in order.
#include "KivVeskVoice/LocalModel/GemmaModelManager.h"

#include "KivVeskVoice/LocalModel/tests/GemmaTestModels.h"
#include "common/ManualExecutor.h"
#include "common/PrivateFiles.h"
#include "common/tests/TempFolder.h"
#include "platform/sim/SimulatedDownloadSession.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kiv::testing::TempFolder;
using S = GemmaModelState;

const std::string kUntrusted = "The local AI download source was not trusted.";
const std::string kChecksumFailure = "The downloaded model failed its SHA-256 integrity check and was removed.";
const std::string kNotAFile = "Something that is not a model file is in the model's place in the models folder. Move it away, then "
                        "download the model again.";
const std::string kFolderUnavailable = "The models folder could not be created or read. Check that it can be written to, then download the "
                        "model again.";

class GemmaModelManagerTest : public ::testing::Test {
 protected:
  std::unique_ptr<GemmaModelManager> make(std::optional<Gemma4ModelDescriptor> descriptor = std::nullopt,
                                          GemmaModelManager::Options options = {},
                                          std::string trustedHost = kiv::testing::kGemmaTestHost) {
    if (!options.modelsDirectory) options.modelsDirectory = models;
    options.trustedHost = std::move(trustedHost);
    if (!options.freeSpace) options.freeSpace = [](const fs::path&) { return std::optional<std::int64_t>(); };
    options.makeDownloadSession = [this](Executor& e, DownloadDelegate& d, DownloadConfiguration c) {
      configuration = c;
      auto session = std::make_unique<SimulatedDownloadSession>(e, d, folder.path());
      simulated = session.get();
      return session;
    };
    seen.clear();
      auto manager = std::make_unique<GemmaModelManager>(
        main, descriptor.value_or(kiv::testing::gemmaTestDescriptor(content)), std::move(options));
    watch(*manager);
    return manager;
  }

  void watch(GemmaModelManager& manager) {
    connection = manager.stateChanged.connect([this, &manager] {
      seen.push_back(describe(manager.state()));
      // The installed file is published exactly while the state is ready.
      EXPECT_EQ(manager.modelURL().has_value(), manager.state().is<S::Ready>()) << seen.back();
    });
  }

  fs::path installed() const { return models / "gemma-4-E2B_q4_0-it.gguf"; }
  fs::path partial() const { return models / "gemma-4-E2B_q4_0-it.gguf.partial"; }
  void install(const std::string& bytes) {
    ASSERT_TRUE(createPrivateDirectory(models));
    ASSERT_TRUE(writeFileAtomically(installed(), bytes));
  }
  // Runs the main executor until no check runs, waiting in real time only for the hashing.
  void settle(GemmaModelManager& manager) {
    main.runUntilIdle();
    ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return !manager.state().is<S::Verifying>(); }, 20s))
        << "the check did not finish";
    main.runUntilIdle();
  }

  ManualExecutor main;
  TempFolder folder;
  fs::path models = folder / "Application Support/KivVoice/Models/Gemma4E2B";
  std::string content = kiv::testing::gemmaTestContent(5000);
  std::vector<std::string> seen;
  Connection connection;
  SimulatedDownloadSession* simulated = nullptr;
  DownloadConfiguration configuration;
};

TEST_F(GemmaModelManagerTest, AnUntrustedSourceStartsNoTask) {
  auto good = kiv::testing::gemmaTestDescriptor(content);
  auto with = [&](std::string url) {
    auto d = good;
    d.downloadURL = std::move(url);
    return d;
  };
  const std::string path = kiv::testing::gemmaTestPath();
  struct Case {
    const char* what;
    Gemma4ModelDescriptor descriptor;
    std::string trustedHost;
  };
  const Case cases[] = {
      {"http", with("http://127.0.0.1" + path), "127.0.0.1"},
      {"another scheme", with("ftp://127.0.0.1" + path), "127.0.0.1"},
      {"another host", with("https://localhost" + path), "127.0.0.1"},
      {"a host that only ends alike", with("https://evil127.0.0.1" + path), "127.0.0.1"},
      {"a path outside /google/", with("https://127.0.0.1/googlers" + path.substr(7)), "127.0.0.1"},
      {"the prefix in another letter case", with("https://127.0.0.1/Google" + path.substr(7)), "127.0.0.1"},
      {"not a URL", with("127.0.0.1" + path), "127.0.0.1"},
      {"the unset descriptor", Gemma4ModelDescriptor::kivVoiceDefault(std::nullopt), "127.0.0.1"},
      {"no trusted host", good, ""},
  };
  for (const auto& c : cases) {
    simulated = nullptr;
    auto manager = make(c.descriptor, {}, c.trustedHost);
    manager->download();
    EXPECT_EQ(manager->state(), S(S::Failed{kUntrusted})) << c.what;
    EXPECT_EQ(simulated, nullptr) << c.what;
    EXPECT_FALSE(fs::exists(models)) << c.what;
  }
}

TEST_F(GemmaModelManagerTest, FreeSpaceMustHoldTheFileAndTheMargin) {
  const std::int64_t required = 5000 + ModelFileDownload::kFreeSpaceMargin;
  using Reading = std::expected<std::optional<std::int64_t>, FileError>;
  struct Case {
    const char* what;
    Reading reading;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"not reported", Reading(std::nullopt), std::nullopt},
      {"reported as 0", Reading(std::int64_t{0}), std::nullopt},
      {"exactly enough", Reading(required), std::nullopt},
      {"one byte less", Reading(required - 1), "Not enough free space. 805.3 MB is required; 805.3 MB is available."},
      {"far too little", Reading(std::int64_t{1'500'000}),
       "Not enough free space. 805.3 MB is required; 1.5 MB is available."},
      {"unreadable", Reading(std::unexpected(FileError::fromErrno("statvfs", EIO))), kFolderUnavailable},
  };
  for (const auto& c : cases) {
    simulated = nullptr;
    std::vector<fs::path> asked;
    auto manager = make(std::nullopt, {.freeSpace = [&](const fs::path& p) {
                                         asked.push_back(p);
                                         return c.reading;
                                       }});
    manager->download();
    EXPECT_EQ(asked, std::vector<fs::path>{models}) << c.what;
    struct stat dir {};
    ASSERT_EQ(::stat(models.c_str(), &dir), 0) << c.what;
    EXPECT_EQ(dir.st_mode & 0777, 0700u) << c.what;
    if (c.failure) {
      EXPECT_EQ(manager->state(), S(S::Failed{*c.failure})) << c.what;
      EXPECT_EQ(simulated, nullptr) << c.what;
    } else {
      EXPECT_EQ(manager->state(), S(S::Downloading{0, 5000})) << c.what;
      ASSERT_NE(simulated, nullptr);
      ASSERT_EQ(simulated->tasks().size(), 1u);
      EXPECT_EQ(simulated->tasks()[0]->resumeCount(), 1);
    }
  }
  // The session is made as a model download needs it.
  EXPECT_EQ(configuration.requestTimeout, 30s);
  EXPECT_EQ(configuration.resourceTimeout, 21600s);
  EXPECT_FALSE(configuration.waitsForConnectivity);
  EXPECT_EQ(configuration.temporaryDirectory, models);
}

TEST_F(GemmaModelManagerTest, AFolderThatCannotBeMadeFailsTheDownload) {
  ASSERT_TRUE(writeFileAtomically(folder / "blocked", "a file where a folder should be"));
  auto manager = make(std::nullopt, {.modelsDirectory = folder / "blocked" / "Gemma4E2B"});
  manager->download();
  EXPECT_EQ(manager->state(), S(S::Failed{kFolderUnavailable}));
  EXPECT_EQ(simulated, nullptr);
}

TEST_F(GemmaModelManagerTest, ProgressShowsTheAnnouncedTotalAndTheSizeGuardStopsAtOnce) {
  auto manager = make();
  manager->download();
  auto task = simulated->tasks().back();
  simulated->progress(*task, 100, 100, -1);   // no length: the pinned size is the total
  simulated->progress(*task, 100, 200, 4000);  // a length within the pin is shown as it is
  main.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"downloading(0/5000)", "downloading(100/5000)", "downloading(200/4000)"}));

  struct Case {
    const char* what;
    std::int64_t written;
    std::int64_t announced;
    std::string message;
  };
  const Case cases[] = {
      {"announces more", 10, 5001, "The downloaded model had an unexpected size (5 KB instead of 5 KB)."},
      {"writes more without a length", 6000, -1, "The downloaded model had an unexpected size (6 KB instead of 5 KB)."},
      {"writes more than it announced", 9000, 7000, "The downloaded model had an unexpected size (9 KB instead of 5 KB)."},
  };
  for (const auto& c : cases) {
    manager->download();
    task = simulated->tasks().back();
    ASSERT_TRUE(writeFileAtomically(partial(), "stale"));
    simulated->progress(*task, c.written, c.written, c.announced);
    simulated->progress(*task, 1, c.written + 1, c.announced);  // a report already on its way
    main.runUntilIdle();
    EXPECT_EQ(manager->state(), S(S::Failed{c.message})) << c.what;
    EXPECT_EQ(task->cancelCount(), 1) << c.what;
    EXPECT_FALSE(fs::exists(partial())) << c.what;
  }
}

TEST_F(GemmaModelManagerTest, TaskEndingsAndReportsOfOtherTasks) {
  auto manager = make();
  auto started = [&] {
    manager->download();
    return simulated->tasks().back();
  };

  auto task = started();
  simulated->complete(*task);
  main.runUntilIdle();
  EXPECT_EQ(manager->state(), S(S::Failed{"The local AI download did not produce a usable file."}));

  task = started();
  simulated->complete(*task, makeDownloadError(DownloadErrorCode::timedOut));
  main.runUntilIdle();
  EXPECT_EQ(manager->state(),
            S(S::Failed{"No data arrived from the server for 30 seconds."}));

  // A cancelled task leaves the state to whoever cancelled it, and a new download may start.
  task = started();
  simulated->progress(*task, 10, 10, -1);
  simulated->complete(*task, makeDownloadError(DownloadErrorCode::cancelled));
  main.runUntilIdle();
  EXPECT_EQ(manager->state(), S(S::Downloading{10, 5000}));
  auto next = started();
  EXPECT_NE(next, task);

  // Reports of an earlier task reaching the next download change nothing.
  simulated->progress(*task, 10, 6000, 6000);
  simulated->complete(*task, makeDownloadError(DownloadErrorCode::networkConnectionLost));
  simulated->progress(*next, 100, 100, 5000);
  main.runUntilIdle();
  EXPECT_EQ(manager->state(), S(S::Downloading{100, 5000}));

  // A second download() while one runs does nothing.
  manager->download();
  EXPECT_EQ(simulated->tasks().size(), 4u);
  EXPECT_EQ(manager->state(), S(S::Downloading{100, 5000}));
}

TEST_F(GemmaModelManagerTest, AtStartAnInstalledFileIsCheckedAndABadOneDeleted) {
  std::string changed = content;
  changed[4321] ^= 1;
  struct Case {
    const char* what;
    std::string bytes;
    std::string outcome;
    bool kept;
  };
  const Case cases[] = {
      {"good", content, "ready", true},
      {"one byte changed", changed, "failed(" + kChecksumFailure + ")", false},
      {"one byte short", content.substr(1),
       "failed(The downloaded model had an unexpected size (5 KB instead of 5 KB).)", false},
  };
  for (const auto& c : cases) {
    install(c.bytes);
    auto manager = make();
    EXPECT_EQ(manager->state(), S(S::Verifying{})) << c.what;
    settle(*manager);
    EXPECT_EQ(seen, std::vector<std::string>{c.outcome}) << c.what;
    EXPECT_EQ(fs::exists(installed()), c.kept) << c.what;
    EXPECT_EQ(manager->modelURL(), c.kept ? std::optional(installed()) : std::nullopt) << c.what;
  }

  // Without a file it is simply not installed.
  ASSERT_FALSE(fs::exists(installed()));
  auto manager = make();
  EXPECT_EQ(manager->state(), S(S::NotInstalled{}));
  EXPECT_EQ(manager->modelURL(), std::nullopt);
}

TEST_F(GemmaModelManagerTest, AFolderInTheFilesPlaceIsNamedAndLeftAlone) {
  // An empty folder in the file's place, with the pin set to the folder's size: the size
  // would match, but a folder is no model file, and it is not ours to delete.
  ASSERT_TRUE(createPrivateDirectory(installed()));
  struct stat attributes {};
  ASSERT_EQ(::stat(installed().c_str(), &attributes), 0);
  auto d = kiv::testing::gemmaTestDescriptor(content);
  d.expectedByteCount = attributes.st_size;
  auto manager = make(d);
  settle(*manager);
  EXPECT_EQ(manager->state(), S(S::Failed{kNotAFile}));
  EXPECT_TRUE(fs::is_directory(installed()));
}

TEST_F(GemmaModelManagerTest, AnUnsetDescriptorLeavesAnInstalledFileInPlace) {
  install(content);
  auto manager = make(Gemma4ModelDescriptor::kivVoiceDefault(std::nullopt), {}, "");
  EXPECT_EQ(manager->state(), S(S::Failed{kUntrusted}));
  main.runUntilIdle();
  EXPECT_EQ(manager->state(), S(S::Failed{kUntrusted}));
  EXPECT_EQ(*readFile(installed(), 1 << 20), content);  // never judged, never deleted
  manager->refresh();
  manager->download();
  EXPECT_EQ(manager->state(), S(S::Failed{kUntrusted}));
  EXPECT_EQ(simulated, nullptr);
  EXPECT_TRUE(fs::exists(installed()));
}

TEST_F(GemmaModelManagerTest, ADeliveredFileIsStagedPrivatelyAndPublishedOnceVerified) {
  auto manager = make();
  // What is on disk when the check starts.
  std::optional<mode_t> stagedMode;
  bool installedWhileVerifying = true;
  Connection probe = manager->stateChanged.connect([&] {
    if (!manager->state().is<S::Verifying>()) return;
    struct stat staged {};
    if (::stat(partial().c_str(), &staged) == 0) stagedMode = staged.st_mode & 0777;
    installedWhileVerifying = fs::exists(installed());
  });
  manager->download();
  auto task = simulated->tasks().back();
  simulated->progress(*task, 5000, 5000, 5000);
  main.runUntilIdle();
  simulated->deliverFile(*task, content);
  simulated->complete(*task);
  settle(*manager);
  EXPECT_EQ(seen, (std::vector<std::string>{"downloading(0/5000)", "downloading(5000/5000)", "verifying", "ready"}));
  EXPECT_EQ(stagedMode, mode_t{0600});
  EXPECT_FALSE(installedWhileVerifying);
  EXPECT_EQ(manager->modelURL(), installed());
  EXPECT_FALSE(fs::exists(partial()));
  struct stat file {};
  ASSERT_EQ(::stat(installed().c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST_F(GemmaModelManagerTest, RefreshWaitsForADownloadAndCancelDropsARunningCheck) {
  auto manager = make();
  manager->download();
  install(content);
  manager->refresh();
  main.runUntilIdle();
  EXPECT_EQ(seen, std::vector<std::string>{"downloading(0/5000)"});

  // Cancelling the download checks the installed file; cancelling that check drops its result
  // and checks again, deleting nothing.
  manager->cancelDownload();
  EXPECT_EQ(simulated->tasks().back()->cancelCount(), 1);
  manager->cancelDownload();
  EXPECT_EQ(manager->state(), S(S::Verifying{}));
  settle(*manager);
  EXPECT_EQ(seen, (std::vector<std::string>{"downloading(0/5000)", "verifying", "verifying", "ready"}));
  EXPECT_TRUE(fs::exists(installed()));

  // A refresh while a check runs starts no second one.
  manager->refresh();
  seen.clear();
  manager->refresh();
  EXPECT_TRUE(seen.empty());
  settle(*manager);
  EXPECT_EQ(seen, std::vector<std::string>{"ready"});
}

TEST_F(GemmaModelManagerTest, CancellingTheCheckOfADownloadRemovesThePartialFile) {
  auto manager = make();
  // Cancelled as soon as the check of the delivered file is announced.
  Connection probe = manager->stateChanged.connect([&] {
    if (manager->state().is<S::Verifying>()) manager->cancelDownload();
  });
  manager->download();
  simulated->deliverFile(*simulated->tasks().back(), content);
  main.runUntilIdle();
  probe.disconnect();
  EXPECT_EQ(seen, (std::vector<std::string>{"downloading(0/5000)", "verifying", "notInstalled"}));
  EXPECT_EQ(manager->state(), S(S::NotInstalled{}));
  EXPECT_FALSE(fs::exists(partial()));
  // The dropped check's result arrives before that of the next check (one queue runs both)
  // and changes nothing: no state, no installation over the file checked next.
  seen.clear();
  install(content);
  manager->refresh();
  settle(*manager);
  EXPECT_EQ(seen, (std::vector<std::string>{"verifying", "ready"}));
  EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(GemmaModelManagerTest, RemovalStopsEverythingAndDeletesBothFiles) {
  install(content);
  auto manager = make();
  ASSERT_EQ(manager->state(), S(S::Verifying{}));
  ASSERT_TRUE(writeFileAtomically(partial(), "partial"));
  manager->removeModel();
  EXPECT_EQ(manager->state(), S(S::NotInstalled{}));
  EXPECT_FALSE(fs::exists(installed()));
  EXPECT_FALSE(fs::exists(partial()));

  manager->download();
  auto task = simulated->tasks().back();
  manager->removeModel();
  EXPECT_EQ(task->cancelCount(), 1);
  EXPECT_EQ(manager->state(), S(S::NotInstalled{}));
  main.runUntilIdle();  // the cancellation report
  EXPECT_EQ(manager->state(), S(S::NotInstalled{}));

  // A file that cannot be deleted says why, in a sentence.
  ASSERT_TRUE(createPrivateDirectory(installed()));
  ASSERT_TRUE(writeFileAtomically(installed() / "inside", "x"));
  manager->removeModel();
  EXPECT_EQ(manager->state(), S(S::Failed{kNotAFile}));
}

TEST_F(GemmaModelManagerTest, ADestroyedManagerIgnoresAResultStillOnItsWay) {
  install(content);
  auto manager = make();
  connection.disconnect();
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (main.pendingCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(main.pendingCount(), 1u);
  manager.reset();
  EXPECT_EQ(main.runUntilIdle(), 1u);  // the result ran and was dropped
  EXPECT_TRUE(fs::exists(installed()));
}

}  // namespace
}  // namespace kiv
