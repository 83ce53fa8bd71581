#include "platform/linux/LinuxExecutableInspector.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace kiv {

std::optional<std::filesystem::path> LinuxExecutableInspector::resolvedPath(const std::filesystem::path& path) const {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

std::optional<ExecutableInspector::Attributes> LinuxExecutableInspector::attributes(
    const std::filesystem::path& path) const {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  Attributes attributes;
  if (S_ISREG(info.st_mode))
    attributes.type = FileType::regular;
  else if (S_ISDIR(info.st_mode))
    attributes.type = FileType::directory;
  else if (S_ISLNK(info.st_mode))
    attributes.type = FileType::symbolicLink;
  attributes.owner = info.st_uid;
  attributes.permissions = info.st_mode & 07777;
  return attributes;
}

std::optional<std::filesystem::path> LinuxExecutableInspector::volumeMountPoint(
    const std::filesystem::path& path) const {
  // The mount point is the highest folder above the item that is still on the item's device.
  const auto resolved = resolvedPath(path);
  if (!resolved) return std::nullopt;
  struct stat info {};
  if (::stat(resolved->c_str(), &info) != 0) return std::nullopt;
  std::filesystem::path current = *resolved;
  while (current != current.root_path()) {
    const std::filesystem::path parent = current.parent_path();
    struct stat above {};
    if (::stat(parent.c_str(), &above) != 0) return std::nullopt;
    if (above.st_dev != info.st_dev) return current;
    current = parent;
  }
  return current;
}

std::optional<bool> LinuxExecutableInspector::isOnReadOnlyVolume(const std::filesystem::path& path) const {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  return (info.f_flag & ST_RDONLY) != 0;
}

}  // namespace kiv
