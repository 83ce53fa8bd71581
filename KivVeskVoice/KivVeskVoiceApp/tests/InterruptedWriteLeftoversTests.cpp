#include "KivVeskVoice/KivVeskVoiceApp/InterruptedWriteLeftovers.h"

#include "KivVeskVoice/LocalModel/VoiceConversationPersistence.h"
#include "common/PrivateFiles.h"
#include "common/tests/InterruptedWrite.h"
#include "common/tests/TempFolder.h"
#include "platform/linux/JsonFilePreferencesStore.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace kiv {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> filesUnder(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), root).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(InterruptedWriteLeftovers, AStartRemovesWhatKilledWritesLeftAndNothingElse) {
  kiv::testing::TempFolder home;
  AppPathsEnvironment environment;
  environment.xdgDataHome = (home / "data").string();
  environment.xdgConfigHome = (home / "config").string();
  environment.home = home.path().string();
  environment.uid = ::getuid();
  const AppPaths paths(environment);

  const fs::path preferences =
      JsonFilePreferencesStore::domainFile(paths.preferencesDirectory(), PreferencesStore::kApplicationDomain);
  const fs::path migrated = JsonFilePreferencesStore::domainFile(paths.preferencesDirectory(), "org.example.old");
  const fs::path history = VoiceConversationPersistence::defaultFileURL(paths);
  // What a start must keep: the files themselves, a staging file the next download replaces,
  // the user's own commands and files of names it does not write.
  const std::vector<fs::path> kept = {
      preferences,
      migrated,
      history,
      paths.gemmaModelsDirectory() / "gemma-4-E2B_q4_0-it.gguf.partial",
      paths.whisperModelsDirectory() / "ggml-base.bin",
      paths.commandsDirectory() / ".kivvoice-download-abc123",
      paths.preferencesDirectory() / ".notes.txt.tmp-abc123",
      paths.gemmaModelsDirectory() / ".kivvoice-download-abc12",
  };
  for (const auto& file : kept) {
    ASSERT_TRUE(createPrivateDirectory(file.parent_path()));
    ASSERT_TRUE(writeFileAtomically(file, "kept"));
  }
  for (const auto& file : {preferences, preferences, migrated, history}) kiv::testing::interruptWrite(file);
  for (const auto& models : {paths.gemmaModelsDirectory(), paths.whisperModelsDirectory()})
    std::ofstream(models / ".kivvoice-download-Xy09aZ") << "part of a model";
  ASSERT_EQ(filesUnder(home.path()).size(), kept.size() + 6);

  EXPECT_EQ(removeInterruptedWriteLeftovers(paths), 6u);
  std::vector<std::string> expected;
  for (const auto& file : kept) expected.push_back(fs::relative(file, home.path()).string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesUnder(home.path()), expected);
  EXPECT_EQ(removeInterruptedWriteLeftovers(paths), 0u);
  // A user with none of these folders yet.
  kiv::testing::TempFolder empty;
  environment.xdgDataHome = (empty / "data").string();
  environment.xdgConfigHome = (empty / "config").string();
  EXPECT_EQ(removeInterruptedWriteLeftovers(AppPaths(environment)), 0u);
}

}  // namespace
}  // namespace kiv
