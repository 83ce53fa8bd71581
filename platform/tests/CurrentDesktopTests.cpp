#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/CurrentDesktop.h"
#include "platform/linux/InstalledLauncher.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

TEST(CurrentDesktop, NamesADesktopAnywhereInTheColonList) {
  struct Case {
    const char* list;
    const char* desktop;
    bool named;
  };
  const Case cases[] = {
      {"GNOME", "GNOME", true},       {"ubuntu:GNOME", "GNOME", true}, {"KDE", "kde", true},
      {"GNOME-Classic:GNOME", "GNOME", true},
      // A name is whole: neither a prefix nor a part of another matches.
      {"GNOME-Flashback", "GNOME", false}, {"XFCE", "KDE", false},     {"", "KDE", false},
      {"KDE:", "KDE", true},          {":", "KDE", false},
  };
  for (const Case& c : cases) EXPECT_EQ(desktopListNames(c.list, c.desktop), c.named) << c.list << " " << c.desktop;
}

// An install tree as the package lays it out, in a private folder.
class InstalledLauncherTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kiv-launcher-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    executable_ = root_ / "prefix/lib/kivvoice/KivVoice.app/Contents/MacOS/KivVoice";
    fs::create_directories(executable_.parent_path());
    std::ofstream(executable_) << "program";
    fs::create_directories(root_ / "prefix/bin");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_, executable_;
};

TEST_F(InstalledLauncherTree, TheLauncherIsNamedOnlyWhenItLeadsToThisExecutable) {
  const fs::path launcher = root_ / "prefix/bin/kivvoice";
  // Not installed (run where it was built): the executable itself.
  EXPECT_EQ(launcherForExecutable(executable_), fs::canonical(executable_));
  // A launcher of another copy is not this program's.
  const fs::path other = root_ / "other";
  std::ofstream(other) << "another program";
  fs::create_symlink(other, launcher);
  EXPECT_EQ(launcherForExecutable(executable_), fs::canonical(executable_));
  fs::remove(launcher);
  // The package's relative link: the launcher, by its own path.
  fs::create_symlink("../lib/kivvoice/KivVoice.app/Contents/MacOS/KivVoice", launcher);
  EXPECT_EQ(launcherForExecutable(executable_), fs::canonical(root_ / "prefix/bin") / "kivvoice");
  // A program that is gone keeps the path it was given.
  EXPECT_EQ(launcherForExecutable(root_ / "missing"), root_ / "missing");
}

TEST_F(InstalledLauncherTree, KeyBindingsNameTheKeySenderBesideTheProgram) {
  const fs::path macos = executable_.parent_path();
  // No sender beside this program: the program's own command.
  fs::create_symlink("../lib/kivvoice/KivVoice.app/Contents/MacOS/KivVoice", root_ / "prefix/bin/kivvoice");
  EXPECT_EQ(keySenderForExecutable(executable_), fs::canonical(root_ / "prefix/bin") / "kivvoice");
  // Beside it but not installed: its own path, reached through any link to the program.
  std::ofstream(macos / "KivVoiceKey") << "sender";
  EXPECT_EQ(keySenderForExecutable(executable_), fs::canonical(macos / "KivVoiceKey"));
  EXPECT_EQ(keySenderForExecutable(root_ / "prefix/bin/kivvoice"), fs::canonical(macos / "KivVoiceKey"));
  // A link of that name to another copy's sender is not this program's.
  std::ofstream(root_ / "other-sender") << "another sender";
  fs::create_symlink(root_ / "other-sender", root_ / "prefix/bin/kivvoice-key");
  EXPECT_EQ(keySenderForExecutable(executable_), fs::canonical(macos / "KivVoiceKey"));
  fs::remove(root_ / "prefix/bin/kivvoice-key");
  // Installed: the link, by its own path.
  fs::create_symlink("../lib/kivvoice/KivVoice.app/Contents/MacOS/KivVoiceKey", root_ / "prefix/bin/kivvoice-key");
  EXPECT_EQ(keySenderForExecutable(executable_), fs::canonical(root_ / "prefix/bin") / "kivvoice-key");
  EXPECT_EQ(keySenderForExecutable(root_ / "missing"), root_ / "missing");
}

}  // namespace
}  // namespace kiv
