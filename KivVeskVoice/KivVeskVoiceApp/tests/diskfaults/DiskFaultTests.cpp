// Every writer of the user's files against a disk that fills up or fails: the write-fault
// library makes the nth write, fsync, rename or mkdir under the writer's folder fail with ENOSPC
// or EIO, for every n the writer reaches, and the model downloads also run on a real small
// tmpfs. Whatever step fails, the earlier file stays whole, no temporary file is left, the user
// is told once in a sentence that names the disk when it is full, and the next write after the
// fault succeeds.
#include "KivVeskVoice/KivVeskVoiceApp/SettingsSaveFailure.h"
#include "KivVeskVoice/LocalModel/GemmaModelManager.h"
#include "KivVeskVoice/LocalModel/VoiceConversationPersistence.h"
#include "KivVeskVoice/LocalModel/tests/GemmaTestModels.h"
#include "KivVeskVoice/Usage/VoiceUsageMetricsStore.h"
#include "KivVeskVoice/Whisper/WhisperModelManager.h"
#include "KivVeskVoice/Whisper/tests/WhisperTestModels.h"
#include "textcore/VoiceL10n.h"
#include "common/ByteCountFormat.h"
#include "common/ManualExecutor.h"
#include "common/PrivateFiles.h"
#include "common/tests/TempFolder.h"
#include "platform/linux/JsonFilePreferencesStore.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/sim/SimulatedKeychain.h"
#include "testsupport/CountingDownloadSession.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/HttpsTestServer.h"
#include "testsupport/WriteFaultInjection.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kiv::testing::HttpsTestServer;
using kiv::testing::TempFolder;
using kiv::testing::TestResponse;
using kiv::testing::WriteFaults;
using kiv::testing::WriteStep;
using S = ModelFileState;

const std::string kDiskFull = "not enough disk space";
// What a model download that filled the disk says: one whole sentence, nothing joined to it.
const std::string kModelDiskFull =
    "There is not enough disk space for the model; the partial download was removed. Free up space on the disk that "
    "holds the models folder and download it again.";
const std::string kModelDiskFullJapanese =
    "\u30E2\u30C7\u30EB\u3092\u4FDD\u5B58\u3059\u308B\u30C7\u30A3\u30B9\u30AF\u5BB9\u91CF\u304C\u8DB3"
    "\u308A\u306A\u3044\u305F\u3081\u3001\u9014\u4E2D\u307E\u3067\u306E\u30C0\u30A6\u30F3\u30ED\u30FC"
    "\u30C9\u3092\u524A\u9664\u3057\u307E\u3057\u305F\u3002\u30E2\u30C7\u30EB\u30D5\u30A9\u30EB\u30C0"
    "\u30FC\u306E\u3042\u308B\u30C7\u30A3\u30B9\u30AF\u306E\u7A7A\u304D\u3092\u5897\u3084\u3057\u3066"
    "\u304B\u3089\u3001\u3082\u3046\u4E00\u5EA6\u30C0\u30A6\u30F3\u30ED\u30FC\u30C9\u3057\u3066\u304F"
    "\u3060\u3055\u3044\u3002";

// Descriptors of files this process holds open (sockets left out: the loopback server keeps
// its side of finished connections a while).
std::size_t openFiles() {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec && target.is_absolute() && !target.string().starts_with("/proc/")) ++n;
  }
  return n;
}

// Files a writer leaves only when it was cut short: temporary names, staging and transfer files.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find(".tmp-") != std::string::npos || name.ends_with(".partial") || name.starts_with(".kivvoice-download"))
      names.push_back(name);
  }
  return names;
}

struct Fault {
  WriteStep step;
  int error;
};
const Fault kFaults[] = {{WriteStep::write, ENOSPC}, {WriteStep::write, EIO},   {WriteStep::fsync, ENOSPC},
                         {WriteStep::fsync, EIO},    {WriteStep::rename, ENOSPC}, {WriteStep::rename, EIO},
                         {WriteStep::mkdir, ENOSPC}};

std::string describe(const Fault& fault, long nth) {
  return kiv::testing::describe(fault.step) + " #" + std::to_string(nth) + " fails with " + std::strerror(fault.error);
}

// One writer of a file, seen as the user sees it: a generation written, what is on disk, and
// what the user was told.
struct Writer {
  fs::path folder;
  // Writes generation n; false when the program saw the write fail.
  std::function<bool(int n)> write;
  // The generation the next start reads, or -1 when the file reads as none whole.
  std::function<int()> read;
  // What the user has been told since the last call, emptied by it.
  std::function<std::vector<std::string>()> takeMessages;
};

// Runs every fault at every call the writer makes of that step.
void failEveryStep(const char* name, const Writer& writer) {
  int injectedFaults = 0, seenFailures = 0;
  int generation = 1;
  ASSERT_TRUE(writer.write(generation));
  writer.takeMessages();
  for (const Fault& fault : kFaults) {
    long calls = 0;
    {
      if (fault.step == WriteStep::mkdir) fs::remove_all(writer.folder);
      WriteFaults count(writer.folder.parent_path(), fault.step);
      ASSERT_TRUE(writer.write(++generation));
      calls = count.calls();
    }
    writer.takeMessages();
    if (fault.step != WriteStep::mkdir) {
      EXPECT_GT(calls, 0) << kiv::testing::describe(fault.step) << " never ran";
    }
    for (long nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(describe(fault, nth));
      if (fault.step == WriteStep::mkdir) fs::remove_all(writer.folder);
      const int before = fault.step == WriteStep::mkdir ? 0 : writer.read();
      bool written = false;
      long injected = 0;
      {
        WriteFaults faults(writer.folder.parent_path(), fault.step, nth, fault.error);
        written = writer.write(++generation);
        injected = faults.injected();
      }
      EXPECT_EQ(injected, 1);
      ++injectedFaults;
      if (!written) ++seenFailures;
      const int after = writer.read();
      if (written) {
        EXPECT_EQ(after, generation);
      } else {
        EXPECT_EQ(after, before) << "the earlier file did not stay whole";
      }
      EXPECT_EQ(leftovers(writer.folder), std::vector<std::string>{});
      const auto messages = writer.takeMessages();
      if (!written && !messages.empty() && nth == calls)
        std::printf("  %s: the user read: %s\n", describe(fault, nth).c_str(), messages[0].c_str());
      if (!written) {
        ASSERT_EQ(messages.size(), 1u) << "the user must be told once";
        if (fault.error == ENOSPC) {
          EXPECT_NE(messages[0].find(kDiskFull), std::string::npos) << messages[0];
        }
      } else {
        EXPECT_EQ(messages, std::vector<std::string>{});
      }
      // Space (or the disk) is back: the next write succeeds and is read whole.
      ASSERT_TRUE(writer.write(++generation));
      EXPECT_EQ(writer.read(), generation);
      EXPECT_EQ(writer.takeMessages(), std::vector<std::string>{});
    }
  }
  std::printf("%s: %d failed steps, %d of them failed the write (each told once), the rest came after the file was "
              "in place\n",
              name, injectedFaults, seenFailures);
}

class DiskFaultTest : public ::testing::Test {
 protected:
  void TearDown() override { VoiceL10n::setTable({}); }
  // The program's table for `language` ("en": the Linux wording), as a user of it reads.
  static void readIn(const std::string& language) {
    ASSERT_TRUE(VoiceL10n::loadTable(
        VoiceL10n::tablePath(fs::path(KIV_SOURCE_DIR) / "KivVeskVoice" / "Resources", language).string()));
  }

  TempFolder temp;
};

// ---- Preferences, routine settings and usage totals: one store, one file ----

struct PreferencesUnderTest {
  explicit PreferencesUnderTest(fs::path folder) : folder(std::move(folder)) { open(); }
  void open() {
    store = std::make_unique<JsonFilePreferencesStore>(folder);
    store->onSaveFailure([this](const FileError& error) { told.push_back(settingsSaveFailureText(error, folder)); });
  }
  std::vector<std::string> take() { return std::exchange(told, {}); }
  int generation(std::string_view key) const {
    JsonFilePreferencesStore reader(folder);
    const auto value = reader.object(key);
    const std::string* text = value ? value->get<std::string>() : nullptr;
    return text ? std::stoi(*text) : (fs::exists(reader.file()) ? -1 : 0);
  }

  fs::path folder;
  std::unique_ptr<JsonFilePreferencesStore> store;
  std::vector<std::string> told;
};

TEST_F(DiskFaultTest, PreferencesAndRoutineSettingsSurviveEveryFailedStep) {
  for (const char* key : {"voice.fidelityMode", "voice.conductor.contextRoutines.v1"}) {
    SCOPED_TRACE(key);
    PreferencesUnderTest preferences(temp / key / "KivVoice");
    // The store keeps every change in memory: a failed save is "not written" only until the
    // next one, which the harness checks right after.
    Writer writer{preferences.folder,
                  [&](int n) {
                    const std::size_t told = preferences.told.size();
                    preferences.store->set(key, std::to_string(n));
                    return preferences.told.size() == told;
                  },
                  [&] { return preferences.generation(key); }, [&] { return preferences.take(); }};
    failEveryStep(key, writer);
  }
}

TEST_F(DiskFaultTest, AFullDiskIsToldOnceAndNothingSetMeanwhileIsLost) {
  PreferencesUnderTest preferences(temp / "KivVoice");
  preferences.store->set("voice.a", std::string("0"));
  {
    WriteFaults full(preferences.folder, WriteStep::write, 1, ENOSPC, /*fromThenOn=*/true);
    for (int n = 1; n <= 5; ++n) preferences.store->set("voice.a", std::to_string(n));
    preferences.store->set("voice.b", std::string("kept"));
  }
  const auto told = preferences.take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], settingsSaveFailureText(FileError::fromErrno("write", ENOSPC), preferences.folder));
  EXPECT_NE(told[0].find(preferences.folder.string()), std::string::npos) << told[0];
  EXPECT_EQ(preferences.generation("voice.a"), 0);  // the file as it was before the disk filled

  // Space returns: the next change writes every change made meanwhile.
  preferences.store->set("voice.c", std::string("next"));
  JsonFilePreferencesStore reread(preferences.folder);
  EXPECT_EQ(reread.object("voice.a")->get<std::string>() ? *reread.object("voice.a")->get<std::string>() : "", "5");
  EXPECT_TRUE(reread.object("voice.b").has_value());
  EXPECT_TRUE(reread.object("voice.c").has_value());

  // A new failure after a success is told again.
  {
    WriteFaults failing(preferences.folder, WriteStep::fsync, 1, EIO);
    preferences.store->set("voice.a", std::string("6"));
  }
  ASSERT_EQ(preferences.take().size(), 1u);
}

TEST_F(DiskFaultTest, ChangesMadeWhileTheDiskWasFullAreWrittenWhenTheProgramEnds) {
  PreferencesUnderTest preferences(temp / "KivVoice");
  preferences.store->set("voice.a", std::string("1"));
  {
    WriteFaults full(preferences.folder, WriteStep::write, 1, ENOSPC, /*fromThenOn=*/true);
    preferences.store->set("voice.a", std::string("2"));
  }
  EXPECT_EQ(preferences.generation("voice.a"), 1);
  preferences.store.reset();  // the user quits after freeing space
  EXPECT_EQ(preferences.generation("voice.a"), 2);
  EXPECT_EQ(leftovers(preferences.folder), std::vector<std::string>{});
}

// At a termination signal the watch thread writes what a full disk kept in memory, while the
// main thread may still be busy: no message then (the program is ending), and a disk still full
// leaves the earlier file whole.
TEST_F(DiskFaultTest, ChangesKeptInMemoryAreWrittenFromAnotherThreadWhenTheProgramIsAskedToEnd) {
  PreferencesUnderTest preferences(temp / "KivVoice");
  preferences.store->set("voice.a", std::string("1"));
  EXPECT_TRUE(preferences.store->savePendingChanges(100ms)) << "nothing pending";
  const auto saveOnAnotherThread = [&] {
    bool saved = false;
    std::thread([&] { saved = preferences.store->savePendingChanges(100ms); }).join();
    return saved;
  };
  {
    WriteFaults full(preferences.folder, WriteStep::write, 1, ENOSPC, /*fromThenOn=*/true);
    preferences.store->set("voice.a", std::string("2"));
    EXPECT_FALSE(saveOnAnotherThread());
  }
  EXPECT_EQ(preferences.take().size(), 1u) << "told once, at the change";
  EXPECT_EQ(preferences.generation("voice.a"), 1);
  EXPECT_EQ(leftovers(preferences.folder), std::vector<std::string>{});
  EXPECT_TRUE(saveOnAnotherThread());
  EXPECT_EQ(preferences.generation("voice.a"), 2);
  EXPECT_EQ(preferences.take(), std::vector<std::string>{});
}

TEST_F(DiskFaultTest, UsageTotalsSurviveEveryFailedStepAndCountEveryDictation) {
  PreferencesUnderTest preferences(temp / "KivVoice");
  int recorded = 0;
  auto usage = std::make_unique<VoiceUsageMetricsStore>(*preferences.store);
  Writer writer{preferences.folder,
                [&](int) {
                  const std::size_t told = preferences.told.size();
                  usage->record({Uuid::random(), 1, 5, 1.0, 2.0});
                  ++recorded;
                  return preferences.told.size() == told;
                },
                [&] {
                  JsonFilePreferencesStore reader(preferences.folder);
                  const auto snapshot = VoiceUsageMetricsStore::load(reader);
                  const auto n = snapshot.completedDictations;
                  if (snapshot.totalWords != n || snapshot.totalCharacters != 5 * n) return -1;
                  // Generations are the count of dictations recorded so far.
                  return static_cast<int>(n);
                },
                [&] { return preferences.take(); }};
  // The totals count dictations, not the harness's generations: map one to the other.
  Writer counted = writer;
  counted.write = [&](int n) {
    while (recorded < n - 1) {
      usage->record({Uuid::random(), 1, 5, 1.0, 2.0});
      ++recorded;
    }
    return writer.write(n);
  };
  failEveryStep("usage totals", counted);
  // Not one dictation was lost to a failed write.
  EXPECT_EQ(VoiceUsageMetricsStore::load(*preferences.store).completedDictations, recorded);
}

// ---- The chat history ----

TEST_F(DiskFaultTest, ChatHistorySurvivesEveryFailedStep) {
  const auto key = SymmetricKey::random();
  ASSERT_TRUE(key);
  const fs::path folder = temp / "Conversations";
  const fs::path file = folder / "history.v1.encrypted";
  ManualExecutor main;
  SimulatedKeychain keychain;
  VoiceConversationPersistence persistence(main, keychain, file, *key);
  std::vector<std::string> told;
  Writer writer{folder,
                [&](int n) {
                  VoiceConversationArchive archive;
                  VoiceConversation conversation;
                  conversation.notes = std::to_string(n);
                  archive.conversations.push_back(conversation);
                  std::optional<VoiceConversationPersisting::SaveResult> saved;
                  persistence.save(archive, [&](VoiceConversationPersisting::SaveResult r) { saved = r; });
                  while (!saved) main.runUntilIdle();
                  if (!*saved) told.push_back(localizedDescription(saved->error()));
                  return saved->has_value();
                },
                [&] {
                  if (!fs::exists(file)) return 0;
                  std::optional<VoiceConversationPersisting::LoadResult> loaded;
                  persistence.load([&](VoiceConversationPersisting::LoadResult r) { loaded = std::move(r); });
                  while (!loaded) main.runUntilIdle();
                  if (!*loaded || (*loaded)->conversations.size() != 1) return -1;
                  return std::stoi((*loaded)->conversations.front().notes);
                },
                [&] { return std::exchange(told, {}); }};
  failEveryStep("chat history", writer);
}

// ---- Both model downloads: the transfer into the models folder, the staging file and the
// publication under the final name ----

// A model manager of either kind, downloading its one model from the loopback server.
class ModelUnderTest {
 public:
  virtual ~ModelUnderTest() = default;
  virtual void download() = 0;
  virtual S state() const = 0;
  virtual fs::path installed() const = 0;
  virtual const std::string& content() const = 0;
  ManualExecutor main;

  bool settled() const {
    const S s = state();
    return !s.is<S::Downloading>() && !s.is<S::Verifying>() && !s.is<S::Checking>();
  }
  // Downloads and waits; the failure's sentence, or "" when it is ready.
  std::string downloadAndSettle() {
    download();
    main.runUntilIdle();
    EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return settled(); }, 20s)) << describe(state());
    const S settledState = state();
    if (const auto* failed = std::get_if<S::Failed>(&settledState.value)) return failed->message;
    EXPECT_TRUE(state().is<S::Ready>()) << describe(state());
    return "";
  }
};

ModelDownloadSessionFactory loopback(HttpsTestServer& server) {
  return [&server](Executor& e, DownloadDelegate& d, DownloadConfiguration c) -> std::unique_ptr<DownloadSession> {
    c.trustedCertificateAuthoritiesForTesting = server.certificateAuthorityFile();
    c.connectToForTesting = {server.connectTo(kiv::testing::kGemmaTestHost), server.connectTo("localhost")};
    return std::make_unique<kiv::testing::CountingDownloadSession>(e, d, std::move(c));
  };
}

class GemmaUnderTest final : public ModelUnderTest {
 public:
  GemmaUnderTest(HttpsTestServer& server, fs::path models, std::size_t size, ModelFreeSpaceReader freeSpace)
      : content_(kiv::testing::gemmaTestContent(size)) {
    server.route(kiv::testing::gemmaTestPath(), TestResponse::file(content_));
    manager_ = std::make_unique<GemmaModelManager>(
        main, kiv::testing::gemmaTestDescriptor(content_),
        GemmaModelManager::Options{.trustedHost = kiv::testing::kGemmaTestHost,
                                   .modelsDirectory = std::move(models),
                                   .freeSpace = std::move(freeSpace),
                                   .makeDownloadSession = loopback(server)});
  }
  void download() override { manager_->download(); }
  S state() const override { return manager_->state(); }
  fs::path installed() const override { return manager_->modelsDirectory() / manager_->descriptor().fileName; }
  const std::string& content() const override { return content_; }

 private:
  std::string content_;
  std::unique_ptr<GemmaModelManager> manager_;
};

class WhisperUnderTest final : public ModelUnderTest {
 public:
  WhisperUnderTest(HttpsTestServer& server, fs::path models, std::size_t size, ModelFreeSpaceReader freeSpace)
      : content_(kiv::testing::testModelContent(size)),
        catalog_(kiv::testing::testCatalog("fast", content_, "high")),
        models_(models) {
    server.route(kiv::testing::testPath(catalog_.recommended()), TestResponse::file(content_));
    manager_ = std::make_unique<WhisperModelManager>(
        main, defaults_, catalog_,
        WhisperModelManager::Options{.modelsDirectory = std::move(models),
                                     .freeSpace = std::move(freeSpace),
                                     .makeDownloadSession = loopback(server)});
  }
  void download() override { manager_->downloadSelected(); }
  S state() const override { return manager_->state(WhisperModelID::recommended); }
  fs::path installed() const override { return models_ / catalog_.recommended().fileName; }
  const std::string& content() const override { return content_; }

 private:
  std::string content_;
  WhisperModelCatalog catalog_;
  fs::path models_;
  InMemoryPreferencesStore defaults_;
  std::unique_ptr<WhisperModelManager> manager_;
};

using ModelFactory = std::function<std::unique_ptr<ModelUnderTest>(HttpsTestServer&, fs::path models, std::size_t size,
                                                                   ModelFreeSpaceReader)>;
struct ModelKind {
  const char* name;
  ModelFactory make;
};
const ModelKind kModels[] = {
    {"local language model",
     [](HttpsTestServer& s, fs::path m, std::size_t n, ModelFreeSpaceReader f) -> std::unique_ptr<ModelUnderTest> {
       return std::make_unique<GemmaUnderTest>(s, std::move(m), n, std::move(f));
     }},
    {"Whisper model",
     [](HttpsTestServer& s, fs::path m, std::size_t n, ModelFreeSpaceReader f) -> std::unique_ptr<ModelUnderTest> {
       return std::make_unique<WhisperUnderTest>(s, std::move(m), n, std::move(f));
     }},
};

ModelFreeSpaceReader plentyOfSpace() {
  return [](const fs::path&) { return std::optional<std::int64_t>(std::int64_t{1} << 40); };
}

// The model is installed; a second download of it fails at each step in turn. The installed
// file stays whole, the folder holds nothing else, and the next download succeeds.
TEST_F(DiskFaultTest, ModelDownloadsAndTheirPublicationSurviveEveryFailedStep) {
  readIn("en");
  for (const ModelKind& kind : kModels) {
    SCOPED_TRACE(kind.name);
    HttpsTestServer server;
    const fs::path models = temp / kind.name / "Models";
    auto model = kind.make(server, models, 256 * 1024, plentyOfSpace());
    ASSERT_EQ(model->downloadAndSettle(), "");
    for (const Fault& fault : kFaults) {
      if (fault.step == WriteStep::mkdir) continue;  // the folder exists; its making is the preferences' case
      long calls = 0;
      {
        WriteFaults count(models, fault.step);
        ASSERT_EQ(model->downloadAndSettle(), "");
        calls = count.calls();
      }
      EXPECT_GT(calls, 0) << kiv::testing::describe(fault.step) << " never ran";
      std::printf("%s: %s fails with %s at each of its %ld calls\n", kind.name,
                  kiv::testing::describe(fault.step).c_str(), std::strerror(fault.error), calls);
      for (long nth = 1; nth <= calls; ++nth) {
        SCOPED_TRACE(describe(fault, nth));
        std::string message;
        long injected = 0;
        const std::size_t files = openFiles();
        {
          WriteFaults faults(models, fault.step, nth, fault.error);
          message = model->downloadAndSettle();
          injected = faults.injected();
        }
        EXPECT_EQ(injected, 1);
        EXPECT_EQ(*readFile(model->installed(), 1 << 20), model->content()) << "the installed model changed";
        EXPECT_EQ(leftovers(models), std::vector<std::string>{});
        EXPECT_EQ(openFiles(), files) << "a file was left open";
        EXPECT_FALSE(message.empty()) << "every step of a download and its publication counts";
        if (fault.error == ENOSPC) {
          EXPECT_EQ(message, kModelDiskFull);
        }
        if (nth == calls) std::printf("  the user read: %s\n", message.c_str());
        ASSERT_EQ(model->downloadAndSettle(), "") << "the next download after the fault";
      }
    }
    // A Japanese user reads the disk's sentence whole in Japanese, with nothing joined to it.
    readIn("ja");
    {
      WriteFaults full(models, WriteStep::write, 1, ENOSPC, /*fromThenOn=*/true);
      EXPECT_EQ(model->downloadAndSettle(), kModelDiskFullJapanese);
    }
    readIn("en");
  }
}

// ---- A real small disk ----

// A tmpfs of `size` mounted on a folder of its own; skips the test where mounting is refused.
class SmallDisk {
 public:
  SmallDisk(const fs::path& where, const std::string& options) : where_(where) {
    fs::create_directories(where_);
    if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) mounted_ = true;
    else refusal_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& refusal() const { return refusal_; }

 private:
  fs::path where_;
  bool mounted_ = false;
  std::string refusal_;
};

#define MOUNT_OR_SKIP(disk)                                                                        \
  if (!(disk).mounted())                                                                           \
  GTEST_SKIP() << "a tmpfs could not be mounted (" << (disk).refusal()                             \
               << "): run as root, as CI does, for the real small disk"

TEST_F(DiskFaultTest, ADownloadRefusesToStartWithoutTheRequiredFreeSpace) {
  for (const ModelKind& kind : kModels) {
    SCOPED_TRACE(kind.name);
    SmallDisk disk(temp / kind.name, "size=16m,mode=0700");
    MOUNT_OR_SKIP(disk);
    HttpsTestServer server;
    const fs::path models = temp / kind.name / "Models";
    // The volume's own free space, read as the program reads it.
    auto model = kind.make(server, models, 64 * 1024, {});
    const std::string message = model->downloadAndSettle();
    // The file plus 768 MiB is required; the disk's real free space is what it has.
    const auto available = availableSpace(models);
    ASSERT_TRUE(available);
    EXPECT_EQ(message, "Not enough free space. " + formatByteCount(64 * 1024 + 805'306'368) + " is required; " +
                           formatByteCount(static_cast<std::int64_t>(*available)) + " is available.");
    EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{}) << "nothing may be fetched";
    EXPECT_TRUE(fs::is_empty(models));
  }
}

TEST_F(DiskFaultTest, SettingsOnARealFullDiskAreKeptAndWrittenOnceThereIsRoom) {
  SmallDisk disk(temp / "config", "size=64k,mode=0700");
  MOUNT_OR_SKIP(disk);
  PreferencesUnderTest preferences(temp / "config" / "KivVoice");
  preferences.store->set("voice.a", std::string("1"));
  // Another program takes every block that is left.
  {
    std::ofstream filler(temp / "config" / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  preferences.store->set("voice.a", std::string("2"));
  preferences.store->set("voice.b", std::string("3"));
  const auto told = preferences.take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(kDiskFull), std::string::npos) << told[0];
  EXPECT_EQ(preferences.generation("voice.a"), 1);
  EXPECT_EQ(leftovers(preferences.folder), std::vector<std::string>{});

  fs::remove(temp / "config" / "filler");
  preferences.store->set("voice.c", std::string("4"));
  EXPECT_EQ(preferences.take(), std::vector<std::string>{});
  EXPECT_EQ(preferences.generation("voice.a"), 2);
  EXPECT_EQ(preferences.generation("voice.b"), 3);
}

TEST_F(DiskFaultTest, ADiskThatFillsMidwayStopsTheDownloadCleanly) {
  for (const ModelKind& kind : kModels) {
    SCOPED_TRACE(kind.name);
    SmallDisk disk(temp / kind.name, "size=1m,mode=0700");
    MOUNT_OR_SKIP(disk);
    HttpsTestServer server;
    const fs::path models = temp / kind.name / "Models";
    // The free space at the start passes (here: the volume reports none, which never blocks);
    // the 3 MB file then fills the 1 MB disk while it arrives.
    auto model = kind.make(server, models, 3 * 1024 * 1024,
                           [](const fs::path&) { return std::optional<std::int64_t>(); });
    readIn("ja");
    const std::string message = model->downloadAndSettle();
    EXPECT_EQ(message, kModelDiskFullJapanese);
    EXPECT_TRUE(fs::is_empty(models)) << "the partial download must be removed";
    const auto space = availableSpace(models);
    ASSERT_TRUE(space);
    EXPECT_GT(*space, 900u * 1024) << "the space the partial file took is free again";
  }
}

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  kiv::testing::preloadWriteFaults(argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
