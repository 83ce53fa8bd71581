#include "KivVeskVoice/KivVeskVoiceApp/ApplicationInstanceChannel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kiv {
namespace {

using Role = ApplicationInstanceChannel::Role;
using namespace std::chrono_literals;

class InstanceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-instance-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    folder = root / "KivVoice";
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::filesystem::path root, folder;
};

TEST_F(InstanceChannelTest, ALaterLaunchAsksTheRunningOneToComeForward) {
  ApplicationInstanceChannel first(folder);
  ASSERT_EQ(first.claim(), Role::primary);
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(first.acceptRequests().reopen, 0);

  for (int launch = 0; launch < 2; ++launch) {
    ApplicationInstanceChannel later(folder);
    EXPECT_EQ(later.claim(), Role::secondary);
    EXPECT_EQ(later.fileDescriptor(), -1);
  }
  EXPECT_EQ(first.acceptRequests().reopen, 2);
  EXPECT_EQ(first.acceptRequests().reopen, 0);
}

TEST_F(InstanceChannelTest, AnEndedOrCrashedInstanceLeavesTheWayFree) {
  {
    ApplicationInstanceChannel ended(folder);
    ASSERT_EQ(ended.claim(), Role::primary);
  }
  // A crash leaves the socket file but no lock: the next launch takes over.
  std::filesystem::create_directories(folder);
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder / ApplicationInstanceChannel::socketName).c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);

  ApplicationInstanceChannel next(folder);
  ASSERT_EQ(next.claim(), Role::primary);
  ApplicationInstanceChannel later(folder);
  EXPECT_EQ(later.claim(), Role::secondary);
  EXPECT_EQ(next.acceptRequests().reopen, 1);
}

TEST_F(InstanceChannelTest, AHeldLockWithoutAnswerIsUnreachable) {
  std::filesystem::create_directories(folder);
  int holder = ::open((folder / ApplicationInstanceChannel::lockName).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ApplicationInstanceChannel later(folder);
  EXPECT_EQ(later.claim(20ms), Role::unreachable);
  ::close(holder);
}

TEST_F(InstanceChannelTest, OnlyTheReopenMessageCounts) {
  ApplicationInstanceChannel first(folder);
  ASSERT_EQ(first.claim(), Role::primary);
  EXPECT_EQ(std::filesystem::status(first.socketPath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (std::string message : {"", "reope", "reopen!", "quit", "reopenreopen"}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, first.socketPath().c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (!message.empty()) {
      ASSERT_EQ(::send(fd, message.data(), message.size(), 0), ssize_t(message.size()));
    }
    ::close(fd);
    EXPECT_EQ(first.acceptRequests().reopen, 0) << message;
  }
  ApplicationInstanceChannel later(folder);
  EXPECT_EQ(later.claim(), Role::secondary);
  EXPECT_EQ(first.acceptRequests().reopen, 1);
}

TEST_F(InstanceChannelTest, ALinkedFolderOrALooseLockFileIsRefused) {
  // A folder that is a link to somewhere else is not ours to trust, private or not.
  std::filesystem::create_directories(root / "elsewhere");
  ::chmod((root / "elsewhere").c_str(), 0700);
  std::filesystem::create_directory_symlink(root / "elsewhere", folder);
  auto linked = ApplicationInstanceChannel(folder).claim();
  ASSERT_FALSE(linked.has_value());
  EXPECT_NE(linked.error().find("folder"), std::string::npos);
  std::filesystem::remove(folder);

  std::filesystem::create_directories(folder);
  ::close(::open((folder / ApplicationInstanceChannel::lockName).c_str(), O_CREAT | O_WRONLY, 0644));
  ::chmod((folder / ApplicationInstanceChannel::lockName).c_str(), 0644);
  auto refused = ApplicationInstanceChannel(folder).claim();
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("lock file"), std::string::npos);
  ::chmod((folder / ApplicationInstanceChannel::lockName).c_str(), 0600);
  EXPECT_EQ(ApplicationInstanceChannel(folder).claim(), Role::primary);
}

TEST_F(InstanceChannelTest, KeysReachTheRunningInstanceInTheOrderSent) {
  using Key = ApplicationKeyCommand::Key;
  using Phase = ApplicationKeyCommand::Phase;
  // Nobody listens yet: the key is not handed over, and nothing is claimed.
  EXPECT_FALSE(ApplicationInstanceChannel(folder).send({Key::dictation, Phase::press, 1}).has_value());
  EXPECT_FALSE(std::filesystem::exists(folder / ApplicationInstanceChannel::socketName));

  ApplicationInstanceChannel first(folder);
  ASSERT_EQ(first.claim(), Role::primary);
  const std::vector<ApplicationKeyCommand> keys{
      {Key::dictation, Phase::press, 1}, {Key::dictation, Phase::release, 2}, {Key::undo, Phase::press, 3}};
  for (const auto& key : keys) EXPECT_TRUE(ApplicationInstanceChannel(folder).send(key).has_value());
  ApplicationInstanceChannel later(folder);
  EXPECT_EQ(later.claim(), Role::secondary);
  const auto requests = first.acceptRequests();
  EXPECT_EQ(requests.keys, keys);
  EXPECT_EQ(requests.reopen, 1);
  EXPECT_TRUE(first.acceptRequests().keys.empty());

  // A folder anyone may enter is not trusted with a key.
  ::chmod(folder.c_str(), 0755);
  auto refused = ApplicationInstanceChannel(folder).send(keys.front());
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("folder"), std::string::npos);
  ::chmod(folder.c_str(), 0700);
  EXPECT_TRUE(first.acceptRequests().keys.empty());
}

TEST_F(InstanceChannelTest, AnUnusableFolderIsAnError) {
  std::filesystem::create_directories(root);
  std::filesystem::path file = root / "file";
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  ApplicationInstanceChannel channel(file / "KivVoice");
  EXPECT_FALSE(channel.claim().has_value());
}

}  // namespace
}  // namespace kiv
