#include "inputbridge/KivVoiceInputBridgeSocketLocation.h"
#include "inputbridge/KivVoiceSocketFilePolicy.h"

#include "BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace {

using Location = KivVoiceInputBridgeSocketLocation;
using Kind = KivVoiceSocketFileKind;
using Snapshot = KivVoiceSocketFileSnapshot;
using FilePolicy = KivVoiceSocketFilePolicy;
using SocketError = KivVoiceSocketFilePolicyError;
using test::TempDir;

const std::uint32_t myUid = static_cast<std::uint32_t>(::geteuid());

TEST(SocketLocation, NamesTheVersionedFilesInsideTheBridgeFolder) {
  TempDir tmp;
  EXPECT_EQ(Location::directoryURL(tmp.path()), tmp.path() / "com.kivvoice.inputmethod");
  EXPECT_EQ(Location::socketURL(tmp.path()), tmp.path() / "com.kivvoice.inputmethod" / "bridge-v1.sock");
  EXPECT_EQ(Location::lockURL(tmp.path()), tmp.path() / "com.kivvoice.inputmethod" / "bridge-v1.lock");
  EXPECT_EQ(Location::socketURL(tmp.path().string() + "/"), Location::socketURL(tmp.path()));
}

TEST(SocketLocation, ResolvesLinksInTheTemporaryFolderButNotInTheBridgeFolder) {
  TempDir tmp;
  std::filesystem::create_directory(tmp.path() / "real");
  std::filesystem::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  EXPECT_EQ(Location::directoryURL(tmp.path() / "link"), tmp.path() / "real" / "com.kivvoice.inputmethod");

  // A link in place of the bridge folder itself is kept, so the policy sees it as a link.
  std::filesystem::create_directory(tmp.path() / "elsewhere");
  std::filesystem::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "real" / "com.kivvoice.inputmethod");
  EXPECT_EQ(Location::directoryURL(tmp.path() / "link"), tmp.path() / "real" / "com.kivvoice.inputmethod");
}

TEST(SocketLocation, AddressTakesOneTo103Bytes) {
  std::string base = "/tmp/";
  struct Case {
    std::string path;
    bool usable;
  } cases[] = {
      {base + std::string(98, 'a'), true},   // 103 bytes
      {base + std::string(99, 'a'), false},  // 104 bytes
      {base + std::string(200, 'a'), false},
      {"", false},
      {"/", true},
      {std::string("/tmp/a\0b", 8), false},
  };
  for (const auto& c : cases) {
    auto address = Location::socketAddress(c.path);
    EXPECT_EQ(address.has_value(), c.usable) << c.path.size();
    if (address) {
      EXPECT_EQ(address->address.sun_family, AF_UNIX);
      EXPECT_EQ(std::string(address->address.sun_path), c.path);
    }
  }
}

TEST(SocketFilePolicy, ChecksKindThenOwnerThenExactPermissions) {
  struct Case {
    const char* name;
    std::expected<void, SocketError> (*check)(const Snapshot&, std::uint32_t);
    Snapshot snapshot;
    std::optional<SocketError> error;
  } cases[] = {
      {"directory 0700", FilePolicy::validateDirectory, {Kind::directory, 501, 0700}, std::nullopt},
      {"directory 0755", FilePolicy::validateDirectory, {Kind::directory, 501, 0755}, SocketError::unsafePermissions},
      {"directory 0500", FilePolicy::validateDirectory, {Kind::directory, 501, 0500}, SocketError::unsafePermissions},
      {"directory of another user", FilePolicy::validateDirectory, {Kind::directory, 502, 0700}, SocketError::wrongOwner},
      {"link for directory", FilePolicy::validateDirectory, {Kind::symbolicLink, 502, 0777}, SocketError::wrongKind},
      {"lock file 0600", FilePolicy::validateLockFile, {Kind::regular, 501, 0600}, std::nullopt},
      {"lock file 0400", FilePolicy::validateLockFile, {Kind::regular, 501, 0400}, SocketError::unsafePermissions},
      {"lock file 0644", FilePolicy::validateLockFile, {Kind::regular, 501, 0644}, SocketError::unsafePermissions},
      {"folder for lock file", FilePolicy::validateLockFile, {Kind::directory, 501, 0600}, SocketError::wrongKind},
      {"socket 0600", FilePolicy::validateSocket, {Kind::socket, 501, 0600}, std::nullopt},
      {"socket 0666", FilePolicy::validateSocket, {Kind::socket, 501, 0666}, SocketError::unsafePermissions},
      {"socket of another user", FilePolicy::validateSocket, {Kind::socket, 0, 0600}, SocketError::wrongOwner},
      {"regular file for socket, other owner", FilePolicy::validateSocket, {Kind::regular, 0, 0600}, SocketError::wrongKind},
      {"device or pipe for socket", FilePolicy::validateSocket, {Kind::other, 501, 0600}, SocketError::wrongKind},
  };
  for (const auto& c : cases) {
    auto result = c.check(c.snapshot, 501);
    if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
  }
}

// The same decisions from real files: snapshots never follow a final link and keep only the
// nine permission bits.
class SocketFilesOnDisk : public ::testing::Test {
 protected:
  std::filesystem::path bridge() const { return Location::directoryURL(tmp_.path()); }
  std::filesystem::path socket() const { return Location::socketURL(tmp_.path()); }

  void makeBridgeFolder(unsigned mode = 0700) {
    std::filesystem::create_directory(bridge());
    ASSERT_EQ(::chmod(bridge().c_str(), mode), 0);
  }
  void makeSocket(const std::filesystem::path& path, unsigned mode = 0600) {
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto address = Location::socketAddress(path);
    ASSERT_TRUE(address);
    ASSERT_EQ(::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  std::optional<SocketError> directoryError(std::uint32_t user = myUid) {
    auto s = Snapshot::ofPath(bridge());
    if (!s) return SocketError::wrongKind;  // not reached in these tests
    auto r = FilePolicy::validateDirectory(*s, user);
    return r ? std::nullopt : std::optional(r.error());
  }
  std::optional<SocketError> socketError(std::uint32_t user = myUid) {
    auto s = Snapshot::ofPath(socket());
    EXPECT_TRUE(s);
    auto r = FilePolicy::validateSocket(*s, user);
    return r ? std::nullopt : std::optional(r.error());
  }

  TempDir tmp_;
  UniqueFd listener_;
};

TEST_F(SocketFilesOnDisk, AGenuineFolderAndSocketPass) {
  makeBridgeFolder();
  makeSocket(socket());
  EXPECT_EQ(directoryError(), std::nullopt);
  EXPECT_EQ(socketError(), std::nullopt);
  EXPECT_EQ(Snapshot::ofPath(socket()), (Snapshot{Kind::socket, myUid, 0600}));
  EXPECT_EQ(Snapshot::ofDescriptor(listener_.get())->kind, Kind::socket);
  // Another expected user is a foreign owner for both.
  EXPECT_EQ(directoryError(myUid + 1), SocketError::wrongOwner);
  EXPECT_EQ(socketError(myUid + 1), SocketError::wrongOwner);
}

TEST_F(SocketFilesOnDisk, OnlyTheNinePermissionBitsCount) {
  makeBridgeFolder(01700);
  EXPECT_EQ(Snapshot::ofPath(bridge())->permissions, 0700);
  EXPECT_EQ(directoryError(), std::nullopt);
  ASSERT_EQ(::chmod(bridge().c_str(), 0755), 0);
  EXPECT_EQ(directoryError(), SocketError::unsafePermissions);
}

TEST_F(SocketFilesOnDisk, LinksAreRefusedEvenWhenTheyPointAtGenuineFiles) {
  std::filesystem::create_directory(tmp_.path() / "genuine");
  ::chmod((tmp_.path() / "genuine").c_str(), 0700);
  std::filesystem::create_directory_symlink(tmp_.path() / "genuine", bridge());
  EXPECT_EQ(Snapshot::ofPath(bridge())->kind, Kind::symbolicLink);
  EXPECT_EQ(directoryError(), SocketError::wrongKind);

  std::filesystem::remove(bridge());
  makeBridgeFolder();
  makeSocket(bridge() / "real.sock");
  std::filesystem::create_symlink(bridge() / "real.sock", socket());
  EXPECT_EQ(socketError(), SocketError::wrongKind);
}

TEST_F(SocketFilesOnDisk, OtherKindsInPlaceOfTheSocket) {
  makeBridgeFolder();
  test::writeFile(socket(), "", 0600);
  EXPECT_EQ(socketError(myUid + 1), SocketError::wrongKind);  // kind is looked at before the owner
  std::filesystem::remove(socket());
  ASSERT_EQ(::mkfifo(socket().c_str(), 0600), 0);
  EXPECT_EQ(Snapshot::ofPath(socket())->kind, Kind::other);
  EXPECT_EQ(socketError(), SocketError::wrongKind);
  EXPECT_FALSE(Snapshot::ofPath(bridge() / "missing"));
}

TEST_F(SocketFilesOnDisk, ASocketWithLooseModeOrAnotherOwner) {
  makeBridgeFolder();
  makeSocket(socket(), 0666);
  EXPECT_EQ(socketError(), SocketError::unsafePermissions);
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  ASSERT_EQ(::chmod(socket().c_str(), 0600), 0);
  ASSERT_EQ(::lchown(socket().c_str(), myUid + 4242, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(socketError(), SocketError::wrongOwner);
}

}  // namespace
}  // namespace kiv
