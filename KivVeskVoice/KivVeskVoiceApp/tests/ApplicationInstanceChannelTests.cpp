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
  EXPECT_EQ(first.acceptRequests(), 0);

  for (int launch = 0; launch < 2; ++launch) {
    ApplicationInstanceChannel later(folder);
    EXPECT_EQ(later.claim(), Role::secondary);
    EXPECT_EQ(later.fileDescriptor(), -1);
  }
  EXPECT_EQ(first.acceptRequests(), 2);
  EXPECT_EQ(first.acceptRequests(), 0);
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
  EXPECT_EQ(next.acceptRequests(), 1);
}

TEST_F(InstanceChannelTest, AHeldLockWithoutAnswerIsUnreachable) {
  std::filesystem::create_directories(folder);
  int holder = ::open((folder / ApplicationInstanceChannel::lockName).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ApplicationInstanceChannel later(folder);
  EXPECT_EQ(later.claim(20ms), Role::unreachable);
  ::close(holder);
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
