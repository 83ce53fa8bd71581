// The commands folder's and the command's checks against real files in a temporary home: each
// refusal, the names that never reach the file system, and a FIFO that must not block.
#include "KivVeskVoice/ConductorBackends/LinuxCommandVerifier.h"
#include "KivVeskVoice/ConductorBackends/tests/CommandsFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace kiv {
namespace {

using Refusal = LinuxCommandVerifier::Refusal;
using testing::CommandsFolder;
namespace fs = std::filesystem;

std::string describe(const std::expected<OpenedCommand, Refusal>& opened) {
  return opened ? "opened " + opened->path().filename().string() : std::string(rawValue(opened.error()));
}

TEST(LinuxCommandVerifierTest, EachRefusalAgainstRealFiles) {
  struct Case {
    std::string name;
    std::function<void(const CommandsFolder&)> arrange;
    std::string command;
    std::string expected;
  };
  const auto chmodFolder = [](mode_t mode) {
    return [mode](const CommandsFolder& f) {
      f.write("tool", "exit 0");
      ::chmod(f.folder().c_str(), mode);
    };
  };
  // The real folder moved aside and a link put in its place, at the folder or above it.
  const auto linkInPlaceOf = [](const fs::path& (CommandsFolder::*which)() const, int levelsUp) {
    return [which, levelsUp](const CommandsFolder& f) {
      f.write("tool", "exit 0");
      fs::path linked = (f.*which)();
      for (int i = 0; i < levelsUp; ++i) linked = linked.parent_path();
      const fs::path real = f.root() / "elsewhere";
      fs::rename(linked, real);
      fs::create_directory_symlink(real, linked);
    };
  };
  const Case cases[] = {
      {"a safe command", [](const CommandsFolder& f) { f.write("tool", "exit 0"); }, "tool", "opened tool"},
      {"a name with spaces and quotes", [](const CommandsFolder& f) { f.write("Work \"Mode\"", "exit 0"); },
       "Work \"Mode\"", "opened Work \"Mode\""},
      {"no such command", [](const CommandsFolder&) {}, "tool", "command_missing"},
      {"no commands folder", [](const CommandsFolder& f) { fs::remove_all(f.folder()); }, "tool", "folder_missing"},
      {"the folder is a link", linkInPlaceOf(&CommandsFolder::folder, 0), "tool", "link_on_path"},
      {"a folder above it is a link", linkInPlaceOf(&CommandsFolder::configHome, 0), "tool", "link_on_path"},
      {"the folder is writable by its group", chmodFolder(0770), "tool", "folder_writable_by_others"},
      {"the folder is writable by anyone", chmodFolder(0703), "tool", "folder_writable_by_others"},
      {"the command is a link",
       [](const CommandsFolder& f) {
         const auto target = CommandsFolder::writeFile(f.root() / "target", "#!/bin/sh\nexit 0\n", 0700);
         fs::create_symlink(target, f.folder() / "tool");
       },
       "tool", "command_is_link"},
      {"the command is a folder", [](const CommandsFolder& f) { fs::create_directory(f.folder() / "tool"); }, "tool",
       "not_regular_file"},
      {"the command is a FIFO", [](const CommandsFolder& f) { ::mkfifo((f.folder() / "tool").c_str(), 0700); },
       "tool", "not_regular_file"},
      {"the command is not executable", [](const CommandsFolder& f) { f.write("tool", "exit 0", 0600); }, "tool",
       "not_executable"},
      {"the command is writable by its group", [](const CommandsFolder& f) { f.write("tool", "exit 0", 0770); },
       "tool", "command_writable_by_others"},
      {"the command is writable by anyone", [](const CommandsFolder& f) { f.write("tool", "exit 0", 0702); }, "tool",
       "command_writable_by_others"},
      // A name that cannot be a file name of the folder is refused before any file is looked
      // at, even when something with that name (or path) is there and safe.
      {"a name with a slash",
       [](const CommandsFolder& f) {
         fs::create_directory(f.folder() / "sub");
         ::chmod((f.folder() / "sub").c_str(), 0700);
         f.write("sub/tool", "exit 0");
       },
       "sub/tool", "invalid_name"},
      {"a name leading out of the folder", [](const CommandsFolder& f) { f.write("tool", "exit 0"); },
       "../Commands/tool", "invalid_name"},
      {"a hidden name", [](const CommandsFolder& f) { f.write(".tool", "exit 0"); }, ".tool", "invalid_name"},
      {"the folder itself", [](const CommandsFolder&) {}, ".", "invalid_name"},
      {"a name too long for a file name", [](const CommandsFolder&) {}, std::string(256, 'a'), "invalid_name"},
      {"an empty name", [](const CommandsFolder&) {}, "", "invalid_name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandsFolder folder;
    c.arrange(folder);
    const LinuxCommandVerifier verifier(folder.location());
    EXPECT_EQ(describe(verifier.open(c.command)), c.expected);
  }
}

// Ownership needs another user: as root (as CI runs) the test gives files to "nobody".
TEST(LinuxCommandVerifierTest, FilesOfAnotherUserAreRefusedAndRootsAreAccepted) {
  const auto nobody = CommandsFolder::nobody();
  if (!nobody) GTEST_SKIP() << "needs root to give a file to another user";
  {
    CommandsFolder folder;
    const auto file = folder.write("tool", "exit 0", 0755);
    ASSERT_EQ(::chown(file.c_str(), *nobody, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(describe(LinuxCommandVerifier(folder.location()).open("tool")), "command_not_owned");
  }
  {
    CommandsFolder folder;
    ASSERT_EQ(::chown(folder.folder().c_str(), *nobody, static_cast<gid_t>(-1)), 0);
    folder.write("tool", "exit 0", 0755);
    EXPECT_EQ(describe(LinuxCommandVerifier(folder.location()).open("tool")), "folder_not_owned");
  }
  {
    // Seen as the user "nobody", a command that root owns and lets everyone run is accepted;
    // one that only root may run is not.
    CommandsFolder folder;
    ASSERT_EQ(::chown(folder.folder().c_str(), *nobody, static_cast<gid_t>(-1)), 0);
    folder.write("shared", "exit 0", 0755);
    folder.write("private", "exit 0", 0700);
    auto location = folder.location();
    location.user = *nobody;
    const LinuxCommandVerifier verifier(location);
    EXPECT_EQ(describe(verifier.open("shared")), "opened shared");
    EXPECT_EQ(describe(verifier.open("private")), "not_executable");
  }
}

TEST(LinuxCommandVerifierTest, AFolderOutsideTheHomeIsWalkedFromItsConfigurationFolder) {
  CommandsFolder folder;
  folder.write("tool", "exit 0");
  auto location = folder.location();
  location.home = folder.root() / "another-home";
  EXPECT_EQ(describe(LinuxCommandVerifier(location).open("tool")), "opened tool");
  // The KivVoice folder under it is still walked without links.
  const fs::path kivvoice = folder.configHome() / "KivVoice";
  fs::rename(kivvoice, folder.root() / "moved");
  fs::create_directory_symlink(folder.root() / "moved", kivvoice);
  EXPECT_EQ(describe(LinuxCommandVerifier(location).open("tool")), "link_on_path");
}

}  // namespace
}  // namespace kiv
