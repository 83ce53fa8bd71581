#pragma once
// Program files on Linux: realpath, lstat, device numbers up the path for the mount point, and
// statvfs for the read-only flag. There is no platform code signature.
#include "platform/ExecutableInspector.h"

namespace kiv {

class LinuxExecutableInspector final : public ExecutableInspector {
 public:
  std::optional<std::filesystem::path> resolvedPath(const std::filesystem::path& path) const override;
  std::optional<Attributes> attributes(const std::filesystem::path& path) const override;
  std::optional<std::filesystem::path> volumeMountPoint(const std::filesystem::path& path) const override;
  std::optional<bool> isOnReadOnlyVolume(const std::filesystem::path& path) const override;
  bool hasPlatformSignature(const std::filesystem::path&, std::string_view, std::string_view) const override {
    return false;
  }
};

}  // namespace kiv
