// Each file the program rewrites is written in a loop by a real child process through the
// program's own writer, and the child is killed with SIGKILL at a random instant, a few hundred
// times per file. After each kill the next start must read the file whole, as the last value
// seen or a later one, never a mixture or a damaged file; a temporary file the kill left behind
// must not be what it reads.
#include "KivVeskVoice/LocalModel/GemmaModelManager.h"
#include "KivVeskVoice/LocalModel/VoiceConversationPersistence.h"
#include "KivVeskVoice/LocalModel/tests/GemmaTestModels.h"
#include "KivVeskVoice/Usage/VoiceUsageMetricsStore.h"
#include "common/ManualExecutor.h"
#include "common/PrivateFiles.h"
#include "platform/linux/JsonFilePreferencesStore.h"
#include "platform/sim/SimulatedDownloadSession.h"
#include "platform/sim/SimulatedKeychain.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace kiv {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 300;

// The value written for generation `n`: large enough that a kill often lands inside a write,
// and built so that any two generations differ everywhere.
std::string payload(std::int64_t n, std::size_t size) {
  std::string text = std::to_string(n) + ":";
  while (text.size() < size) text += static_cast<char>('a' + (n + static_cast<std::int64_t>(text.size())) % 26);
  return text;
}

struct Harness {
  Harness(fs::path directory, std::function<void(const std::function<void()>&)> writeForever,
          std::function<std::int64_t()> readGeneration)
      : directory(std::move(directory)),
        writeForever(std::move(writeForever)),
        readGeneration(std::move(readGeneration)) {}

  fs::path directory;
  // Runs in the child: writes generation after generation, starting after what it reads, and
  // calls `wrote` after each.
  std::function<void(const std::function<void()>& wrote)> writeForever;
  // Runs in the parent, as the next start: the generation the file holds, or -1 when it does
  // not read as any generation whole.
  std::function<std::int64_t()> readGeneration;
  // The names a kill may leave behind: the writer's temporary files.
  std::function<bool(const std::string& name)> isTemporary = [](const std::string& name) {
    return name.find(".tmp-") != std::string::npos;
  };
  // Kills land this many microseconds at most after the child's first finished write: about
  // one write's time, so that every step of a write is hit.
  int killWithin = 20000;
  // What the application's start does with the writer's leftovers (none: nothing).
  std::function<std::size_t()> removeAtStart;
};

struct Figures {
  int kills = 0;
  int advanced = 0;  // kills after which the file held a newer generation than before
  std::size_t leftovers = 0;  // temporary files left after the last kill
  int caughtWriting = 0;  // kills after which a new temporary file was there: the kill cut a write
  std::size_t removedAtStart = 0;
};

std::set<std::string> temporaryFiles(const Harness& harness) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(harness.directory))
    if (harness.isTemporary(entry.path().filename().string())) names.insert(entry.path().string());
  return names;
}

Figures killRepeatedly(const Harness& harness) {
  std::mt19937 random(92);
  // Microseconds after the child's first finished write, so that every kill finds it writing.
  std::uniform_int_distribution<int> instant(0, harness.killWithin);
  Figures figures;
  std::int64_t last = harness.readGeneration();
  EXPECT_GE(last, 0);
  for (int i = 0; i < kKills; ++i) {
    const auto before = temporaryFiles(harness);
    int wrote[2];
    if (::pipe(wrote) != 0) { ADD_FAILURE() << "pipe"; return figures; }
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(wrote[0]);
      ::signal(SIGPIPE, SIG_IGN);  // the parent stops listening after the first write
      harness.writeForever([&] { (void)!::write(wrote[1], "w", 1); });
      ::_exit(0);
    }
    if (child < 0) { ADD_FAILURE() << "fork"; return figures; }
    ::close(wrote[1]);
    char byte;
    EXPECT_EQ(::read(wrote[0], &byte, 1), 1);
    ::close(wrote[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ++figures.kills;
    for (const auto& name : temporaryFiles(harness))
      if (!before.contains(name)) {
        ++figures.caughtWriting;
        break;
      }
    const std::int64_t now = harness.readGeneration();
    EXPECT_GE(now, last) << "after kill " << i << ": the file reads as no whole generation, or an older one";
    if (now > last) ++figures.advanced;
    if (now >= last) last = now;
  }
  figures.leftovers = temporaryFiles(harness).size();
  if (harness.removeAtStart) {
    figures.removedAtStart = harness.removeAtStart();
    EXPECT_EQ(figures.removedAtStart, figures.leftovers);
    EXPECT_TRUE(temporaryFiles(harness).empty());
    EXPECT_EQ(harness.readGeneration(), last) << "the start's sweep changed the file";
  }
  for (const auto& entry : fs::directory_iterator(harness.directory))
    EXPECT_EQ(entry.path().filename().string().find(".damaged"), std::string::npos) << entry.path();
  return figures;
}

class WriteCrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = fs::temp_directory_path() /
                ("kiv-crash-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }
  void report(const char* file, const Figures& figures) {
    std::printf(
        "%s: %d kills, %d of them inside a write, new content after %d, %zu temporary files left (%zu removed at "
        "the next start), none read\n",
        file, figures.kills, figures.caughtWriting, figures.advanced, figures.leftovers, figures.removedAtStart);
    EXPECT_GT(figures.advanced, 0) << "the child never finished a write: the kills prove nothing";
  }
  fs::path directory;
};

fs::path preferencesFile(const fs::path& directory) {
  return JsonFilePreferencesStore::domainFile(directory, PreferencesStore::kApplicationDomain);
}

// A preference whose value carries its generation, in the application's own file.
std::int64_t preferenceGeneration(const fs::path& directory, std::string_view key, std::size_t size) {
  JsonFilePreferencesStore store(directory);
  if (!fs::exists(store.file())) return 0;
  const auto value = store.object(key);
  const std::string* text = value ? value->get<std::string>() : nullptr;
  if (!text) return -1;
  const std::int64_t n = std::stoll(*text);
  return *text == payload(n, size) ? n : -1;
}

TEST_F(WriteCrashSafety, PreferencesAndRoutineSettings) {
  // A routine setting is a preference of its own key, written by the same store.
  for (const char* key : {"voice.fidelityMode", "voice.conductor.contextRoutines.v1"}) {
    fs::remove_all(directory);
    fs::create_directories(directory);
    const std::size_t size = 256 * 1024;
    Harness harness{directory,
                    [&](const std::function<void()>& wrote) {
                      JsonFilePreferencesStore store(directory);
                      for (std::int64_t n = preferenceGeneration(directory, key, size) + 1;; ++n) {
                        store.set(key, payload(n, size));
                        wrote();
                      }
                    },
                    [&] { return preferenceGeneration(directory, key, size); }};
    harness.removeAtStart = [&] { return removeLeftoverTemporaryFiles(preferencesFile(directory)); };
    report(key, killRepeatedly(harness));
  }
}

TEST_F(WriteCrashSafety, UsageTotals) {
  // The totals live in the preferences file beside a large value, so that writes take a while.
  {
    JsonFilePreferencesStore store(directory);
    store.set("voice.padding", payload(0, 256 * 1024));
  }
  Harness harness{directory,
                  [&](const std::function<void()>& wrote) {
                    JsonFilePreferencesStore defaults(directory);
                    VoiceUsageMetricsStore usage(defaults);
                    for (;;) {
                      usage.record({Uuid::random(), 1, 5, 1.0, 2.0});
                      wrote();
                    }
                  },
                  [&] {
                    JsonFilePreferencesStore defaults(directory);
                    const auto stored = defaults.object(VoiceUsageMetricsStore::kPreferenceKey);
                    if (!stored) return std::int64_t{0};
                    const auto snapshot = VoiceUsageMetricsStore::load(defaults);
                    // A whole snapshot: every total moved together with the count.
                    const std::int64_t n = snapshot.completedDictations;
                    if (n == 0 || snapshot.totalWords != n || snapshot.totalCharacters != 5 * n) return std::int64_t{-1};
                    return n;
                  }};
  harness.removeAtStart = [&] { return removeLeftoverTemporaryFiles(preferencesFile(directory)); };
  report("usage totals", killRepeatedly(harness));
}

TEST_F(WriteCrashSafety, ChatHistory) {
  const auto key = SymmetricKey::random();
  ASSERT_TRUE(key);
  const fs::path file = directory / "history.v1.encrypted";
  const auto archiveOf = [](std::int64_t n) {
    VoiceConversationArchive archive;
    VoiceConversation conversation;
    conversation.notes = std::to_string(n);
    conversation.turns.push_back({Uuid::random(), VoiceConversationClock::now(), "q", payload(n, 15000)});
    archive.conversations.push_back(conversation);
    return archive;
  };
  const auto generation = [&] {
    if (!fs::exists(file)) return std::int64_t{0};
    ManualExecutor main;
    SimulatedKeychain keychain;
    VoiceConversationPersistence persistence(main, keychain, file, *key);
    std::optional<VoiceConversationPersisting::LoadResult> loaded;
    persistence.load([&](VoiceConversationPersisting::LoadResult result) { loaded = std::move(result); });
    while (!loaded) main.runUntilIdle();
    if (!*loaded || (*loaded)->conversations.size() != 1) return std::int64_t{-1};
    const auto& conversation = (*loaded)->conversations.front();
    const std::int64_t n = std::stoll(conversation.notes);
    return conversation.turns.size() == 1 && conversation.turns.front().answer == payload(n, 15000) ? n : -1;
  };
  Harness harness{directory,
                  [&](const std::function<void()>& wrote) {
                    ManualExecutor main;
                    SimulatedKeychain keychain;
                    VoiceConversationPersistence persistence(main, keychain, file, *key);
                    for (std::int64_t n = generation() + 1;; ++n) {
                      bool saved = false;
                      persistence.save(archiveOf(n), [&](VoiceConversationPersisting::SaveResult) { saved = true; });
                      while (!saved) main.runUntilIdle();
                      wrote();
                    }
                  },
                  generation};
  harness.removeAtStart = [&] { return removeLeftoverTemporaryFiles(file); };
  report("chat history", killRepeatedly(harness));
}

TEST_F(WriteCrashSafety, PublishedModel) {
  // The local model manager downloads each generation as a model pinned to it (the transfer
  // itself simulated, into the models folder as the real one writes), checks its size and
  // SHA-256 and publishes it by its own rename. The installed file must always be a whole
  // generation, or absent before the first.
  const fs::path models = directory / "Gemma4E2B";
  const std::size_t size = 1024 * 1024;
  const auto installed = [&] { return models / kiv::testing::gemmaTestDescriptor("").fileName; };
  const auto generation = [&] {
    if (!fs::exists(installed())) return std::int64_t{0};
    const auto content = readFile(installed(), 2 * size);
    if (!content) return std::int64_t{-1};
    const std::int64_t n = std::atoll(content->c_str());
    return n > 0 && *content == payload(n, size) ? n : -1;
  };
  Harness harness{directory,
                  [&](const std::function<void()>& wrote) {
                    for (std::int64_t n = generation() + 1;; ++n) {
                      const std::string content = payload(n, size);
                      ManualExecutor main;
                      SimulatedDownloadSession* session = nullptr;
                      GemmaModelManager manager(
                          main, kiv::testing::gemmaTestDescriptor(content),
                          {.trustedHost = kiv::testing::kGemmaTestHost,
                           .modelsDirectory = models,
                           .freeSpace = [](const fs::path&) { return std::optional<std::int64_t>(); },
                           .makeDownloadSession = [&](Executor& e, DownloadDelegate& d, DownloadConfiguration c) {
                             auto made = std::make_unique<SimulatedDownloadSession>(e, d, c.temporaryDirectory);
                             session = made.get();
                             return made;
                           }});
                      // The installed file is the last generation, not this one's pin: the check at
                      // start is cancelled by the download, as when the user asks for the model.
                      manager.download();
                      if (!session || session->tasks().empty()) return;
                      session->deliverFile(*session->tasks().back(), content);
                      session->complete(*session->tasks().back());
                      if (!testsupport::pumpUntil(
                              main, [&] { return manager.state().is<GemmaModelState::Ready>(); },
                              std::chrono::seconds(60)))
                        return;
                      wrote();
                    }
                  },
                  generation};
  harness.isTemporary = [](const std::string& name) {
    return name.find(".tmp-") != std::string::npos || name.ends_with(".partial") ||
           name.starts_with(".simulated-download-");
  };
  // A generation (its transfer, check and publication) takes about 50 ms.
  harness.killWithin = 60000;
  // The start leaves the staging file to the next download, which replaces it; the simulated
  // transfer's own temporary files stand for the real transfer's, which the start removes (see
  // the application's tests).
  report("published model", killRepeatedly(harness));
}

}  // namespace
}  // namespace kiv
