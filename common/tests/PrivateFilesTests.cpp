#include "common/PrivateFiles.h"
#include "common/tests/InterruptedWrite.h"
#include "common/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using kiv::testing::TempFolder;

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string contentOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PrivateFiles, CreatesEveryMissingFolderPrivateAndTightensAnExistingOne) {
  TempFolder tmp;
  auto deep = tmp / "KivVoice" / "Models" / "Whisper";
  ASSERT_TRUE(createPrivateDirectory(deep));
  for (auto p : {tmp / "KivVoice", tmp / "KivVoice" / "Models", deep}) EXPECT_EQ(modeOf(p), 0700u) << p;

  ::chmod(deep.c_str(), 0755);
  ASSERT_TRUE(createPrivateDirectory(deep));
  EXPECT_EQ(modeOf(deep), 0700u);

  std::ofstream(tmp / "file") << "x";
  auto blocked = createPrivateDirectory(tmp / "file" / "below");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, std::errc::not_a_directory);
}

TEST(PrivateFiles, AtomicWriteReplacesContentAsAPrivateFileAndLeavesNoTemporary) {
  TempFolder tmp;
  auto file = tmp / "settings.json";
  std::ofstream(file) << "old";
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(writeFileAtomically(file, "new content"));
  EXPECT_EQ(contentOf(file), "new content");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"settings.json"});

  auto missingFolder = writeFileAtomically(tmp / "absent" / "x", "y");
  ASSERT_FALSE(missingFolder);
  EXPECT_EQ(missingFolder.error().code, std::errc::no_such_file_or_directory);
}

TEST(PrivateFiles, WriteAbandonedBeforeItsRenameLeavesTheOldFileIntact) {
  TempFolder tmp;
  auto file = tmp / "history.v1.encrypted";
  ASSERT_TRUE(writeFileAtomically(file, "old"));

  {  // the writer goes away mid-write (an error, an exception in the caller)
    auto writer = AtomicFileWriter::open(file);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write("half of the new"));
    EXPECT_EQ(contentOf(file), "old");
  }
  EXPECT_EQ(contentOf(file), "old");
  EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"history.v1.encrypted"});

  // The process dies before the rename: only a hidden temporary is left beside the old file.
  kiv::testing::interruptWrite(file, "the new content, never committed");
  EXPECT_EQ(contentOf(file), "old");
  auto names = namesIn(tmp.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].rfind(".history.v1.encrypted.tmp-", 0), 0u);
}

TEST(PrivateFiles, LeftoversOfInterruptedWritesAreRemovedByTheirExactNameOnly) {
  TempFolder tmp;
  const auto file = tmp / "history.v1.encrypted";
  ASSERT_TRUE(writeFileAtomically(file, "old"));
  // Two writes killed before their rename.
  for (int i = 0; i < 2; ++i) kiv::testing::interruptWrite(file);
  ASSERT_EQ(namesIn(tmp.path()).size(), 3u);
  ASSERT_TRUE(createPrivateDirectory(tmp / "inner"));
  const std::vector<std::string> kept = {
      ".history.v1.encrypted.tmp-abc12",    // too short a random part
      ".history.v1.encrypted.tmp-abc1234",  // too long
      ".history.v1.encrypted.tmp-ab_123",   // not letters and digits
      ".other.tmp-abc123",                  // another file's
      "history.v1.encrypted.tmp-abc123",    // not hidden
      "inner",
  };
  for (const auto& name : kept)
    if (name != "inner") std::ofstream(tmp / name) << "x";
  std::ofstream(tmp / "inner" / ".history.v1.encrypted.tmp-abc123") << "another folder's";
  // A folder or a link of that name is not a leftover; a link's target is not touched.
  ASSERT_TRUE(createPrivateDirectory(tmp / ".history.v1.encrypted.tmp-dir123"));
  std::ofstream(tmp / "inner" / "target") << "kept";
  fs::create_symlink(tmp / "inner" / "target", tmp / ".history.v1.encrypted.tmp-lnk123");
  std::size_t othersOwn = 0;
  if (::geteuid() == 0) {  // a file of another user, as root can make one
    std::ofstream(tmp / ".history.v1.encrypted.tmp-usr123") << "x";
    ASSERT_EQ(::chown((tmp / ".history.v1.encrypted.tmp-usr123").c_str(), 65534, 65534), 0);
    othersOwn = 1;
  }

  EXPECT_EQ(removeLeftoverTemporaryFiles(file), 2u);
  EXPECT_EQ(contentOf(file), "old");
  auto names = namesIn(tmp.path());
  EXPECT_EQ(names.size(), 1 + kept.size() + 2 + othersOwn) << ::testing::PrintToString(names);
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(tmp / name)) << name;
  EXPECT_TRUE(fs::exists(tmp / "inner" / ".history.v1.encrypted.tmp-abc123"));
  EXPECT_EQ(contentOf(tmp / "inner" / "target"), "kept");
  EXPECT_EQ(removeLeftoverTemporaryFiles(file), 0u);
  EXPECT_EQ(removeTemporaryFilesNamed(tmp / "absent", ".x-"), 0u);
}

TEST(PrivateFiles, ReadsWithABoundAndReportsSpace) {
  TempFolder tmp;
  ASSERT_TRUE(writeFileAtomically(tmp / "a", std::string(100, 'z')));
  EXPECT_EQ(readFile(tmp / "a", 100).value(), std::string(100, 'z'));
  auto tooBig = readFile(tmp / "a", 99);
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error().code, std::errc::file_too_large);
  EXPECT_EQ(readFile(tmp / "missing", 10).error().code, std::errc::no_such_file_or_directory);

  auto space = availableSpace(tmp.path());
  ASSERT_TRUE(space);
  EXPECT_GT(*space, 0u);
  EXPECT_FALSE(availableSpace(tmp / "missing"));
}

TEST(PrivateFiles, MovesFilesWithinAndAcrossVolumes) {
  TempFolder tmp;
  ASSERT_TRUE(writeFileAtomically(tmp / "a", "payload"));
  ASSERT_TRUE(writeFileAtomically(tmp / "b", "replaced"));
  ASSERT_TRUE(moveFile(tmp / "a", tmp / "b"));
  EXPECT_EQ(contentOf(tmp / "b"), "payload");
  EXPECT_FALSE(fs::exists(tmp / "a"));

  // Another volume, where there is one (shared memory is usually its own file system).
  struct stat here {}, shm {};
  if (::stat(tmp.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable volume";
  fs::path elsewhere = "/dev/shm/kivtest-move-" + std::to_string(::getpid());
  ASSERT_TRUE(writeFileAtomically(elsewhere, "across"));
  ASSERT_TRUE(moveFile(elsewhere, tmp / "c"));
  EXPECT_EQ(contentOf(tmp / "c"), "across");
  EXPECT_EQ(modeOf(tmp / "c"), 0600u);
  EXPECT_FALSE(fs::exists(elsewhere));
}

}  // namespace
}  // namespace kiv
