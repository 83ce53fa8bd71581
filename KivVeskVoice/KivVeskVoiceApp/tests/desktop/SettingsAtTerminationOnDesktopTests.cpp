// A change the program could not save because the disk was full is written when the program is
// asked to end, even when its shut-down then waits on a transcription beyond the termination
// grace: the settings folder is a real small tmpfs, filled up while a dictation's usage totals
// are recorded, then freed; SIGTERM comes while the next dictation is being transcribed, and a
// second one once the first was taken, which ends the program by the forced path (the one a
// shut-down beyond the grace reaches) unless its normal shut-down was quicker.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationSceneTest.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;

constexpr std::string_view kUsageKey = "voice.usageStats.v1";

// Fills the file system of `folder` to the last byte with one file, which it returns.
fs::path fillDisk(const fs::path& folder) {
  const fs::path filler = folder / "filler";
  std::FILE* out = std::fopen(filler.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + filler.string());
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {
  }
  // The last partial block too.
  std::clearerr(out);
  while (std::fputc('x', out) != EOF && std::fflush(out) == 0) {
  }
  std::fclose(out);
  return filler;
}

class SettingsAtTerminationTest : public DictationSceneTest<> {
 protected:
  // The settings folder becomes a small disk of its own, holding the scene's settings file.
  void beforeStart() override {
    folder_ = fs::path(std::getenv("XDG_CONFIG_HOME")) / "KivVoice";
    const fs::path file = JsonFilePreferencesStore::domainFile(folder_, PreferencesStore::kApplicationDomain);
    const std::string settings = readFile(file);
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0) {
      refusal_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
    writeFile(file, settings);
  }
  void TearDown() override {
    if (scene) scene->app.reset();
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }

  fs::path folder_;
  bool mounted_ = false;
  std::string refusal_;
};

TEST_F(SettingsAtTerminationTest, AChangeKeptWhileTheDiskWasFullIsWrittenAtSigtermDuringATranscription) {
  if (!mounted_) GTEST_SKIP() << "a tmpfs could not be mounted (" << refusal_ << "): run as root, as CI does";
  const std::string sentence = "The quick brown fox jumps over the lazy dog.";
  const fs::path filler = fillDisk(folder_);
  ASSERT_NO_THROW(scene->focusField("textEdit", "Notes:  end", 7));
  ASSERT_EQ(scene->dictateInto("textEdit", "Notes:  end", sentence), "Notes: w1000 end") << app->log();
  // The dictation's usage totals could not be written: they are kept in memory.
  ASSERT_TRUE(waitUntil([&] { return app->logged("preferences_not_saved"); }, 10s)) << app->log();
  EXPECT_FALSE(JsonFilePreferencesStore(folder_).object(kUsageKey).has_value());

  fs::remove(filler);
  ASSERT_NO_THROW(scene->focusField("textEdit", "Notes:  end", 7));
  // Recognition starts as the key comes up, so the signal at the release comes while the
  // transcription runs and before this dictation's own totals could be stored.
  scene->dictate(sentence);
  // A second signal once the first was taken takes the forced path at once, the one a shut-down
  // that outlasts the grace takes, while the transcription may still be under way. (Two signals
  // sent together arrive as one, and making the shut-down itself outlast the grace depends on the
  // machine's load.) A quick normal shut-down may still end first; either way the file must hold
  // the change.
  ::kill(app->pid(), SIGTERM);
  waitUntil([&] { return app->logged("preferences_pending_saved"); }, 5s);
  const int status = app->stop();
  const std::string log = app->log();
  EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)) << status;
  // Written when the signal came, before the shut-down waited on anything.
  EXPECT_NE(log.find("preferences_pending_saved"), std::string::npos) << log;
  EXPECT_TRUE(JsonFilePreferencesStore(folder_).object(kUsageKey).has_value()) << log;
  const bool forced = log.find("event=termination_forced") != std::string::npos;
  std::printf("ended %s\n", forced ? "by the forced path" : "by the normal quit path");
}

}  // namespace
}  // namespace kiv
