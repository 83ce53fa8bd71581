#include "KivVeskVoice/Whisper/WhisperModelManager.h"
#include "testsupport/ExecutorPump.h"

#include "KivVeskVoice/ModelFiles/ModelFileVerifier.h"
#include "common/Sha256.h"

#include "KivVeskVoice/Whisper/tests/WhisperTestModels.h"
#include "common/ManualExecutor.h"
#include "common/PrivateFiles.h"
#include "common/tests/TempFolder.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/sim/SimulatedDownloadSession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kiv::testing::TempFolder;
using kiv::testing::testCatalog;
using kiv::testing::testModelContent;
using S = WhisperModelState;

const std::string kUntrusted = "The Whisper model download source was not trusted.";
const std::string kUnknown = "The selected Whisper model is unavailable.";
const std::string kChecksum = "The downloaded model failed its SHA-256 integrity check and was removed.";
const std::string kNotAFile =
    "Something that is not a model file is in the model's place in the models folder. Move it away, then download the "
    "model again.";
const std::string kFolderUnavailable =
    "The models folder could not be created or read. Check that it can be written to, then download the model again.";

class WhisperModelManagerTest : public ::testing::Test {
 protected:
  std::unique_ptr<WhisperModelManager> make(WhisperModelManager::Options options = {},
                                            std::optional<WhisperModelCatalog> with = std::nullopt) {
    if (!options.modelsDirectory) options.modelsDirectory = models;
    if (!options.makeDownloadSession)
      options.makeDownloadSession = [this](Executor& e, DownloadDelegate& d, DownloadConfiguration c) {
        configuration = c;
        auto session = std::make_unique<SimulatedDownloadSession>(e, d, folder.path());
        simulated = session.get();
        return session;
      };
    auto manager = std::make_unique<WhisperModelManager>(main, defaults, with ? *with : catalog, std::move(options));
    watch(*manager);
    return manager;
  }

  // Records the selected model's state at every announcement.
  void watch(WhisperModelManager& manager) {
    connection = manager.changed.connect([this, &manager] {
      seen.push_back(describe(manager.state(manager.selectedModelID())));
    });
  }

  const WhisperModelDescriptor& descriptor(WhisperModelID id) const {
    return catalog.all()[static_cast<std::size_t>(id)];
  }
  fs::path finalFile(WhisperModelID id) const { return models / descriptor(id).fileName; }
  fs::path stagingFile(WhisperModelID id) const { return models / ("." + descriptor(id).fileName + ".partial"); }

  void install(WhisperModelID id, const std::string& content) {
    ASSERT_TRUE(createPrivateDirectory(models));
    ASSERT_TRUE(writeFileAtomically(finalFile(id), content));
  }

  // Runs the main executor until no model is being checked, waiting in real time only for the
  // hashing threads.
  void settle(WhisperModelManager& manager) {
    auto idle = [&] {
      for (const auto& [id, state] : manager.states())
        if (state.is<S::Verifying>() || state.is<S::Checking>()) return false;
      return true;
    };
    main.runUntilIdle();
    ASSERT_TRUE(testsupport::pumpUntil(main, idle, 20s, 50ms)) << "verification did not finish";
  }

  // Waits in real time until every hashing thread has reported, without running the reports.
  void waitForReports(std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (main.pendingCount() < count) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(1ms);
    }
  }

  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  TempFolder folder;
  fs::path models = folder / "Application Support/KivVoice/Models/Whisper";
  std::string fastContent = testModelContent(1000, 'f');
  std::string recommendedContent = testModelContent(5000, 'r');
  std::string highContent = testModelContent(7000, 'h');
  WhisperModelCatalog catalog = testCatalog(fastContent, recommendedContent, highContent);
  std::vector<std::string> seen;
  Connection connection;
  SimulatedDownloadSession* simulated = nullptr;
  DownloadConfiguration configuration;
};

TEST_F(WhisperModelManagerTest, TheStoredSelectionIsUsedOnlyWhenItNamesAManagedModel) {
  struct Case {
    const char* what;
    std::optional<PreferenceValue> stored;
    std::vector<WhisperModelID> managed;  // empty: the catalog's three
    WhisperModelID selected;
  };
  using enum WhisperModelID;
  const Case cases[] = {
      {"nothing stored", std::nullopt, {}, recommended},
      {"a raw value", PreferenceValue("large-v3-turbo-q5-0-multilingual"), {}, highAccuracy},
      {"a case name", PreferenceValue("fast"), {}, recommended},
      {"other letter case", PreferenceValue("BASE-Q5-1-MULTILINGUAL"), {}, recommended},
      {"not a text", PreferenceValue(std::int64_t{2}), {}, recommended},
      {"a model not managed", PreferenceValue("base-q5-1-multilingual"), {recommended, highAccuracy}, recommended},
      {"no recommended model", PreferenceValue("junk"), {highAccuracy, fast}, highAccuracy},
  };
  for (const auto& c : cases) {
    InMemoryPreferencesStore store;
    if (c.stored) store.set(WhisperModelManager::kSelectedModelKey, *c.stored);
    std::vector<WhisperModelDescriptor> list;
    for (auto id : c.managed) list.push_back(descriptor(id));
    WhisperModelManager manager(main, store, catalog, {.descriptors = list, .modelsDirectory = models, .autoRefresh = false});
    EXPECT_EQ(manager.selectedModelID(), c.selected) << c.what;
    EXPECT_EQ(manager.descriptors().size(), c.managed.empty() ? 3u : c.managed.size()) << c.what;
    EXPECT_EQ(store.object(WhisperModelManager::kSelectedModelKey), c.stored) << c.what;  // left as it was
    for (const auto& [id, state] : manager.states()) EXPECT_EQ(state, S(S::NotInstalled{})) << c.what;
  }
}

TEST_F(WhisperModelManagerTest, UnmanagedModelsReadAsUnavailableAndCannotBeSelected) {
  auto manager = make({.descriptors = {descriptor(WhisperModelID::recommended)}, .autoRefresh = false});
  EXPECT_EQ(manager->state(WhisperModelID::fast), S(S::Failed{kUnknown}));
  EXPECT_EQ(manager->modelURL(WhisperModelID::fast), std::nullopt);
  manager->select(WhisperModelID::fast);
  EXPECT_EQ(manager->selectedModelID(), WhisperModelID::recommended);
  EXPECT_EQ(manager->states().at(WhisperModelID::fast), S(S::Failed{kUnknown}));
  EXPECT_FALSE(defaults.contains(WhisperModelManager::kSelectedModelKey));
}

TEST_F(WhisperModelManagerTest, CheckingAnInstalledModelGoesThroughEveryStateToReady) {
  install(WhisperModelID::recommended, recommendedContent);
  auto manager = make({.autoRefresh = false});
  manager->refreshSelected();
  EXPECT_EQ(seen, (std::vector<std::string>{"checking", "verifying"}));
  EXPECT_EQ(manager->modelURL(WhisperModelID::recommended), std::nullopt);  // not while verifying
  settle(*manager);
  EXPECT_EQ(seen.back(), "ready");
  EXPECT_EQ(manager->modelURL(WhisperModelID::recommended), finalFile(WhisperModelID::recommended));

  // Without a file the model is simply not installed; selecting stores the raw value.
  seen.clear();
  manager->select(WhisperModelID::fast);
  EXPECT_EQ(seen.back(), "notInstalled");
  EXPECT_EQ(defaults.stringValue(WhisperModelManager::kSelectedModelKey), "base-q5-1-multilingual");
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Ready{}));  // other models keep their state

  // Selecting the selected model again checks its file again.
  manager->select(WhisperModelID::recommended);
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Verifying{}));
  settle(*manager);
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Ready{}));
}

TEST_F(WhisperModelManagerTest, WithoutAutoRefreshNothingIsCheckedUntilAsked) {
  install(WhisperModelID::recommended, recommendedContent);
  auto manager = make({.autoRefresh = false});
  main.runUntilIdle();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::NotInstalled{}));
  manager->refreshSelected();
  settle(*manager);
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Ready{}));
}

TEST_F(WhisperModelManagerTest, AFileThatFailsItsCheckIsDeletedWithTheReason) {
  struct Case {
    const char* what;
    std::string content;
    std::string message;
  };
  std::string changed = fastContent;
  changed[500] ^= 1;
  const Case cases[] = {
      {"one byte short", fastContent.substr(0, 999), "The downloaded model had an unexpected size (999 bytes instead of 1 KB)."},
      {"one byte more", fastContent + "x", "The downloaded model had an unexpected size (1 KB instead of 1 KB)."},
      {"one byte changed", changed, kChecksum},
  };
  for (const auto& c : cases) {
    install(WhisperModelID::fast, c.content);
    defaults.set(WhisperModelManager::kSelectedModelKey, "base-q5-1-multilingual");
    auto manager = make();
    settle(*manager);
    // Told apart from a download that brought no file.
    EXPECT_EQ(manager->state(WhisperModelID::fast), S(S::Failed{c.message, true})) << c.what;
    EXPECT_FALSE(fs::exists(finalFile(WhisperModelID::fast))) << c.what;
    EXPECT_EQ(manager->modelURL(WhisperModelID::fast), std::nullopt);
  }
}

TEST_F(WhisperModelManagerTest, AnUntrustedDescriptorIsRefusedBeforeItsFileIsRead) {
  install(WhisperModelID::recommended, recommendedContent);
  auto manager = make({}, WhisperModelCatalog(std::nullopt, catalog.all()));
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Failed{kUntrusted}));
  main.runUntilIdle();
  EXPECT_TRUE(fs::exists(finalFile(WhisperModelID::recommended)));  // never read, never deleted
  manager->downloadSelected();
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Failed{kUntrusted}));
  EXPECT_EQ(simulated, nullptr);  // no session, no request
}

TEST_F(WhisperModelManagerTest, StaleVerificationsChangeNothing) {
  install(WhisperModelID::recommended, recommendedContent);
  install(WhisperModelID::fast, fastContent);
  auto manager = make();
  ASSERT_EQ(manager->state(WhisperModelID::recommended), S(S::Verifying{}));

  // Removal while verifying: the file and any leftover staging file go, and the check's late
  // result is dropped.
  ASSERT_TRUE(writeFileAtomically(stagingFile(WhisperModelID::recommended), "partial"));
  manager->removeSelectedModel();
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::NotInstalled{}));
  EXPECT_FALSE(fs::exists(finalFile(WhisperModelID::recommended)));
  EXPECT_FALSE(fs::exists(stagingFile(WhisperModelID::recommended)));
  // Its result, if its work had started at all, reaches the executor before that of the next
  // check (one queue runs them in turn), and changes nothing.
  manager->select(WhisperModelID::fast);
  settle(*manager);
  EXPECT_EQ(manager->state(WhisperModelID::fast), S(S::Ready{}));
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::NotInstalled{}));

  // Selecting B while A verifies lets A finish and set A's own state.
  defaults.set(WhisperModelManager::kSelectedModelKey, "base-q5-1-multilingual");
  install(WhisperModelID::recommended, recommendedContent);
  auto second = make();
  ASSERT_EQ(second->state(WhisperModelID::fast), S(S::Verifying{}));
  second->select(WhisperModelID::recommended);
  EXPECT_EQ(second->state(WhisperModelID::fast), S(S::Verifying{}));
  settle(*second);
  EXPECT_EQ(second->state(WhisperModelID::fast), S(S::Ready{}));
  EXPECT_EQ(second->state(WhisperModelID::recommended), S(S::Ready{}));

  // Asking again while the selected model is being checked starts no second check.
  second->select(WhisperModelID::fast);
  seen.clear();
  second->select(WhisperModelID::fast);
  second->refreshSelected();
  EXPECT_EQ(seen, std::vector<std::string>{"verifying"});  // the selection's own announcement
  settle(*second);
  EXPECT_EQ(second->state(WhisperModelID::fast), S(S::Ready{}));
}

TEST_F(WhisperModelManagerTest, ADestroyedManagerIgnoresResultsStillOnTheirWay) {
  install(WhisperModelID::recommended, recommendedContent);
  auto manager = make();
  connection.disconnect();
  waitForReports(1);
  manager.reset();
  EXPECT_GE(main.runUntilIdle(), 1u);  // the report ran and found no manager
}

TEST_F(WhisperModelManagerTest, RemovalThatCannotDeleteSaysWhyInASentence) {
  ASSERT_TRUE(createPrivateDirectory(finalFile(WhisperModelID::recommended)));  // a folder in its place
  ASSERT_TRUE(writeFileAtomically(finalFile(WhisperModelID::recommended) / "inside", "x"));
  auto manager = make({.autoRefresh = false});
  manager->removeSelectedModel();
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Failed{kNotAFile}));
  EXPECT_TRUE(fs::exists(finalFile(WhisperModelID::recommended) / "inside"));

  // With nothing there, removal still ends in notInstalled.
  manager->select(WhisperModelID::fast);
  manager->removeSelectedModel();
  EXPECT_EQ(manager->state(WhisperModelID::fast), S(S::NotInstalled{}));
}

TEST_F(WhisperModelManagerTest, SelectionAndRefreshWaitWhileADownloadRuns) {
  auto manager = make();
  manager->downloadSelected();
  ASSERT_NE(simulated, nullptr);
  ASSERT_EQ(simulated->tasks().size(), 1u);
  EXPECT_EQ(simulated->tasks()[0]->originalURL(), descriptor(WhisperModelID::recommended).downloadURL);
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Downloading{0, 5000}));
  EXPECT_EQ(configuration.requestTimeout, 30s);
  EXPECT_EQ(configuration.resourceTimeout, 21600s);
  EXPECT_FALSE(configuration.waitsForConnectivity);
  EXPECT_EQ(configuration.temporaryDirectory, models);

  install(WhisperModelID::recommended, recommendedContent);
  manager->select(WhisperModelID::fast);
  manager->refreshSelected();
  manager->downloadSelected();
  EXPECT_EQ(manager->selectedModelID(), WhisperModelID::recommended);
  EXPECT_FALSE(defaults.contains(WhisperModelManager::kSelectedModelKey));
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Downloading{0, 5000}));
  EXPECT_EQ(simulated->tasks().size(), 1u);
}

TEST_F(WhisperModelManagerTest, TaskEndsWithoutAFileOrWithAnErrorAndLateReports) {
  auto manager = make();
  auto started = [&] {
    manager->downloadSelected();
    return simulated->tasks().back();
  };

  auto task = started();
  simulated->complete(*task);
  main.runUntilIdle();
  EXPECT_EQ(manager->state(WhisperModelID::recommended),
            S(S::Failed{"The Whisper model download did not produce a usable file."}));

  task = started();
  simulated->complete(*task, makeDownloadError(DownloadErrorCode::timedOut));
  main.runUntilIdle();
  EXPECT_EQ(manager->state(WhisperModelID::recommended),
            S(S::Failed{"No data arrived from the server for 30 seconds."}));

  // After a cancellation, neither the cancellation report nor a late progress report of the
  // old task changes the state; cancelling with nothing running does nothing.
  task = started();
  manager->cancelDownload();
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::NotInstalled{}));
  simulated->progress(*task, 10, 10, 5000);
  main.runUntilIdle();
  EXPECT_EQ(task->cancelCount(), 1);
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::NotInstalled{}));
  seen.clear();
  manager->cancelDownload();
  EXPECT_TRUE(seen.empty());

  // A report of the previous task reaching the next download is ignored as well.
  auto old = task;
  task = started();
  simulated->progress(*old, 10, 6000, 6000);
  simulated->complete(*old, makeDownloadError(DownloadErrorCode::networkConnectionLost));
  simulated->progress(*task, 100, 100, 5000);
  main.runUntilIdle();
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Downloading{100, 5000}));
}

TEST_F(WhisperModelManagerTest, FreeSpaceIsCheckedAgainstTheFileAndTheMargin) {
  const std::int64_t required = 5000 + WhisperModelManager::kFreeSpaceMargin;
  using Reading = std::expected<std::optional<std::int64_t>, FileError>;
  struct Case {
    const char* what;
    Reading reading;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"exactly enough", Reading(required), std::nullopt},
      {"one byte less", Reading(required - 1),
       "Not enough free space. 805.3 MB is required; 805.3 MB is available."},
      {"far too little", Reading(std::int64_t{1'500'000}),
       "Not enough free space. 805.3 MB is required; 1.5 MB is available."},
      {"reported as 0", Reading(std::int64_t{0}), std::nullopt},
      {"not reported", Reading(std::nullopt), std::nullopt},
      {"unreadable", Reading(std::unexpected(FileError::fromErrno("statvfs", EIO))), kFolderUnavailable},
  };
  ASSERT_TRUE(createPrivateDirectory(models));
  for (const auto& c : cases) {
    simulated = nullptr;
    std::vector<fs::path> asked;
    auto manager = make({.freeSpace = [&](const fs::path& p) {
      asked.push_back(p);
      return c.reading;
    }});
    ASSERT_TRUE(writeFileAtomically(stagingFile(WhisperModelID::recommended), "leftover"));
    manager->downloadSelected();
    EXPECT_EQ(asked, std::vector<fs::path>{models}) << c.what;
    EXPECT_FALSE(fs::exists(stagingFile(WhisperModelID::recommended))) << c.what;
    if (c.failure) {
      EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Failed{*c.failure})) << c.what;
      EXPECT_EQ(simulated, nullptr) << c.what;
    } else {
      EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Downloading{0, 5000})) << c.what;
      manager->cancelDownload();
    }
  }
}

TEST_F(WhisperModelManagerTest, AModelsFolderThatCannotBeMadeFailsTheDownload) {
  ASSERT_TRUE(writeFileAtomically(folder / "blocked", "a file where a folder should be"));
  auto manager = make({.modelsDirectory = folder / "blocked" / "Whisper"});
  manager->downloadSelected();
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Failed{kFolderUnavailable}));
  EXPECT_EQ(simulated, nullptr);
}

// Only a file that was read whole and did not match its pin is rejected; a check that could not
// judge the file says what stood in its way, in a sentence of its own.
TEST_F(WhisperModelManagerTest, OnlyAFileThatFailsItsPinIsRejected) {
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> make;  // in a folder of its own
    ModelFileFailure failure;
  };
  std::string changed = fastContent;
  changed[10] ^= 1;
  auto file = [](std::string content) {
    return [content](const fs::path& f) {
      EXPECT_TRUE(writeFileAtomically(f / "m", content));
      return f / "m";
    };
  };
  const Case cases[] = {
      {"a file one byte short", file(fastContent.substr(1)), ModelFileFailure::InvalidFileSize{1000, 999}},
      {"a file with one byte changed", file(changed), ModelFileFailure::ChecksumMismatch{}},
      {"a folder",
       [](const fs::path& f) {
         fs::create_directory(f / "m");
         return f / "m";
       },
       ModelFileFailure::NotAFile{}},
      {"a path through a file", [&](const fs::path& f) { return file("x")(f) / "x"; }, ModelFileFailure::Unreadable{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path own = folder / c.what;
    fs::create_directories(own);
    const auto checked = ModelFileVerifier::check(c.make(own), {1000, sha256Hex(fastContent)});
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.failure);
    EXPECT_EQ(checked.error().rejectsFile(), c.failure.rejectsFile());
  }
  EXPECT_TRUE(ModelFileFailure(ModelFileFailure::ChecksumMismatch{}).rejectsFile());
  EXPECT_FALSE(ModelFileFailure(ModelFileFailure::NotAFile{}).rejectsFile());
}

// A folder where the model belongs, found when the installed model is checked or when a
// downloaded one is put in place: the model fails with that sentence, nothing is called
// rejected, and the folder (the user's) stays.
TEST_F(WhisperModelManagerTest, AFolderInTheModelsPlaceIsNotARejectedFile) {
  {
    ASSERT_TRUE(createPrivateDirectory(models));
    ASSERT_TRUE(createPrivateDirectory(finalFile(WhisperModelID::recommended)));  // empty: removable
    auto manager = make();
    settle(*manager);
    EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Failed{kNotAFile, false}));
    EXPECT_TRUE(fs::is_directory(finalFile(WhisperModelID::recommended)));
  }
  ASSERT_TRUE(writeFileAtomically(finalFile(WhisperModelID::recommended) / "inside", "x"));
  auto manager = make({.autoRefresh = false});
  manager->downloadSelected();
  auto task = simulated->tasks().back();
  simulated->deliverFile(*task, recommendedContent);
  simulated->complete(*task);
  settle(*manager);
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Failed{kNotAFile, false}));
  EXPECT_TRUE(fs::exists(finalFile(WhisperModelID::recommended) / "inside"));
  EXPECT_FALSE(fs::exists(stagingFile(WhisperModelID::recommended)));
}

TEST_F(WhisperModelManagerTest, ADeliveredFileIsStagedPrivatelyAndPublishedOnlyOnceVerified) {
  auto manager = make();
  // What is on disk when the check is announced (its result may come back at once).
  bool staged = false, published = true;
  Connection probe = manager->changed.connect([&] {
    if (!manager->state(WhisperModelID::recommended).is<S::Verifying>()) return;
    staged = fs::exists(stagingFile(WhisperModelID::recommended));
    published = fs::exists(finalFile(WhisperModelID::recommended));
  });
  manager->downloadSelected();
  auto task = simulated->tasks().back();
  simulated->progress(*task, 5000, 5000, 5000);
  main.runUntilIdle();
  simulated->deliverFile(*task, recommendedContent);
  simulated->complete(*task);
  settle(*manager);
  EXPECT_EQ(seen, (std::vector<std::string>{"downloading(0/5000)", "downloading(5000/5000)", "verifying", "ready"}));
  EXPECT_TRUE(staged);
  EXPECT_FALSE(published);
  EXPECT_EQ(manager->state(WhisperModelID::recommended), S(S::Ready{}));
  EXPECT_FALSE(fs::exists(stagingFile(WhisperModelID::recommended)));
  struct stat file {}, dir {};
  ASSERT_EQ(::stat(finalFile(WhisperModelID::recommended).c_str(), &file), 0);
  ASSERT_EQ(::stat(models.c_str(), &dir), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(*readFile(finalFile(WhisperModelID::recommended), 1 << 20), recommendedContent);
}

}  // namespace
}  // namespace kiv
