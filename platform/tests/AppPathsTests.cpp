#include "common/tests/TempFolder.h"
#include "platform/AppPaths.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using kiv::testing::TempFolder;

TEST(AppPaths, FollowsTheBaseDirectoriesAndIgnoresRelativeOnes) {
  AppPathsEnvironment env;
  env.home = "/home/ada";
  env.uid = 1000;
  AppPaths defaults(env);
  EXPECT_EQ(defaults.applicationSupportDirectory(), "/home/ada/.local/share/KivVoice");
  EXPECT_EQ(defaults.whisperModelsDirectory(), "/home/ada/.local/share/KivVoice/Models/Whisper");
  EXPECT_EQ(defaults.gemmaModelsDirectory(), "/home/ada/.local/share/KivVoice/Models/Gemma4E2B");
  EXPECT_EQ(defaults.nativeASRModelsDirectory(), "/home/ada/.local/share/KivVoice/Models/NativeASR");
  EXPECT_EQ(defaults.conversationsDirectory(), "/home/ada/.local/share/KivVoice/Conversations");
  EXPECT_EQ(defaults.preferencesDirectory(), "/home/ada/.config/KivVoice");

  env.xdgDataHome = "/data";
  env.xdgConfigHome = "relative/config";
  env.xdgRuntimeDir = "/run/user/1000";
  AppPaths custom(env);
  EXPECT_EQ(custom.modelsDirectory(), "/data/KivVoice/Models");
  EXPECT_EQ(custom.preferencesDirectory(), "/home/ada/.config/KivVoice");
  EXPECT_EQ(custom.userTemporaryDirectory().value(), "/run/user/1000");
}

TEST(AppPaths, TheCommandsFolderIsShownFromTheHomeFolder) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> configHome;
    std::string shown;
  };
  const Case cases[] = {
      {"/home/ada", std::nullopt, "~/.config/KivVoice/Commands"},
      {"/home/ada/", "/home/ada/dotfiles/config", "~/dotfiles/config/KivVoice/Commands"},
      {"/home/ada", "/srv/config", "/srv/config/KivVoice/Commands"},
      {"/home/ada", "/home/adam", "/home/adam/KivVoice/Commands"},  // a neighbour, not below the home
      {std::nullopt, "/etc/xdg", "/etc/xdg/KivVoice/Commands"},
  };
  for (const auto& c : cases) {
    AppPathsEnvironment env;
    env.home = c.home;
    env.xdgConfigHome = c.configHome;
    const AppPaths paths(env);
    const fs::path configHome = c.configHome ? fs::path(*c.configHome) : fs::path(*c.home) / ".config";
    EXPECT_EQ(paths.commandsDirectory(), configHome / "KivVoice" / "Commands");
    EXPECT_EQ(paths.commandsDirectoryForDisplay(), c.shown) << c.shown;
  }
}

TEST(AppPaths, TheCommandsFolderIsMadePrivateOnlyWhenMissing) {
  TempFolder folder;
  AppPathsEnvironment env;
  env.home = folder.path().string();
  const AppPaths paths(env);
  ASSERT_TRUE(paths.createdCommandsDirectory().has_value());
  struct stat st {};
  ASSERT_EQ(::stat(paths.commandsDirectory().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ::chmod(paths.commandsDirectory().c_str(), 0750);
  EXPECT_EQ(paths.createdCommandsDirectory().value(), paths.commandsDirectory());
  ASSERT_EQ(::stat(paths.commandsDirectory().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);  // the user's own choice stays, for the runner to judge
}

TEST(AppPaths, TemporaryFolderFallbackIsThisUsersPrivateFolder) {
  TempFolder tmp;
  AppPathsEnvironment env;
  env.home = "/home/ada";
  env.tmpDir = tmp.path().string();
  env.uid = ::getuid();
  auto expected = tmp / ("kivvoice-" + std::to_string(env.uid));

  EXPECT_EQ(AppPaths(env).userTemporaryDirectory().value(), expected);
  struct stat st {};
  ASSERT_EQ(::stat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  ::chmod(expected.c_str(), 0777);
  EXPECT_TRUE(AppPaths(env).userTemporaryDirectory());
  ASSERT_EQ(::stat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A link planted under the name, even to this user's own private folder, or a file.
  using Reason = AppPaths::TemporaryFolderRefusal::Reason;
  env.uid += 1;
  const auto linkedFolder = tmp / ("kivvoice-" + std::to_string(env.uid));
  fs::create_directory_symlink(expected, linkedFolder);
  auto linked = AppPaths(env).userTemporaryDirectory();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().reason, Reason::notAFolder);
  EXPECT_EQ(linked.error().description(), "the runtime folder " + linkedFolder.string() + " is not a folder (a link or a file)");
  env.uid += 1;
  std::ofstream(tmp / ("kivvoice-" + std::to_string(env.uid))) << "x";
  EXPECT_EQ(AppPaths(env).userTemporaryDirectory().error().reason, Reason::notAFolder);
}

// Another user who makes this user's fallback folder first (the tests run as root; "nobody"
// plays the other user) gets it refused, with the folder and its owner named, and nothing in it
// or of it changed.
TEST(AppPaths, TemporaryFolderFallbackOfAnotherUserIsRefusedByName) {
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_NE(nobody->pw_uid, ::getuid());
  TempFolder tmp;
  ::chmod(tmp.path().c_str(), 01777);
  AppPathsEnvironment env;
  env.home = "/home/ada";
  env.tmpDir = tmp.path().string();
  env.uid = ::getuid();
  const auto folder = tmp / ("kivvoice-" + std::to_string(env.uid));
  // Made by the other user, open to all, as an attacker would leave it.
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  auto refused = AppPaths(env).userTemporaryDirectory();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason, AppPaths::TemporaryFolderRefusal::Reason::anotherOwner);
  EXPECT_EQ(refused.error().owner, nobody->pw_uid);
  EXPECT_EQ(refused.error().description(), "the runtime folder " + folder.string() + " belongs to nobody (uid " +
                                               std::to_string(nobody->pw_uid) + "), not to this user");
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_mode & 07777, 0777u);

  // Set, the runtime folder is the user's own and the fallback is never looked at.
  env.xdgRuntimeDir = (tmp / "run").string();
  EXPECT_EQ(AppPaths(env).userTemporaryDirectory().value(), tmp / "run");
}

}  // namespace
}  // namespace kiv
