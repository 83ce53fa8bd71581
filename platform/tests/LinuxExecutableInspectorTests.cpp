// The program-file questions answered from the real file system.
#include "platform/linux/LinuxExecutableInspector.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using FileType = ExecutableInspector::FileType;

TEST(LinuxExecutableInspector, ReadsPathsAttributesAndVolumes) {
  std::string pattern = (fs::temp_directory_path() / "kiv-inspector-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = fs::canonical(pattern);
  const fs::path file = root / "tool";
  std::ofstream(file) << "x";
  fs::permissions(file, fs::perms(0751));
  fs::create_symlink(file, root / "link");

  const LinuxExecutableInspector inspector;
  EXPECT_EQ(inspector.resolvedPath(root / "." / "link"), file);
  EXPECT_EQ(inspector.resolvedPath(root / "missing"), std::nullopt);
  EXPECT_EQ(inspector.attributes(file),
            (ExecutableInspector::Attributes{FileType::regular, ::geteuid(), mode_t(0751)}));
  EXPECT_EQ(inspector.attributes(root / "link")->type, FileType::symbolicLink);  // not followed
  EXPECT_EQ(inspector.attributes(root)->type, FileType::directory);
  EXPECT_EQ(inspector.attributes(root / "missing"), std::nullopt);

  // /proc is a volume of its own, and the root folder is the mount point of its own volume.
  EXPECT_EQ(inspector.volumeMountPoint("/proc/self/status"), fs::path("/proc"));
  EXPECT_EQ(inspector.volumeMountPoint("/"), fs::path("/"));
  EXPECT_EQ(inspector.volumeMountPoint(root / "missing"), std::nullopt);
  EXPECT_EQ(inspector.isOnReadOnlyVolume(file), false);  // we just wrote there
  EXPECT_EQ(inspector.isOnReadOnlyVolume(root / "missing"), std::nullopt);
  EXPECT_FALSE(inspector.hasPlatformSignature("/bin/sh", "any", "anchor apple"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace kiv
