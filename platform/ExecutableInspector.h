#pragma once
// What a caller needs to know about a program file before it starts it: where its path leads,
// what kind of file it is and who may change it, the volume it lives on, and whether the
// platform vouches for its code. Linux has no platform code signature, so there the last
// question always answers no.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace kiv {

class ExecutableInspector {
 public:
  enum class FileType { regular, directory, symbolicLink, other };

  struct Attributes {
    FileType type = FileType::other;
    uid_t owner = 0;
    std::optional<mode_t> permissions;  // the permission bits alone (07777)
    friend bool operator==(const Attributes&, const Attributes&) = default;
  };

  virtual ~ExecutableInspector() = default;

  // The absolute path with "." and ".." taken out and every symbolic link resolved; none when
  // the path leads nowhere.
  virtual std::optional<std::filesystem::path> resolvedPath(const std::filesystem::path& path) const = 0;
  // The item itself (a link is not followed); none when it cannot be read.
  virtual std::optional<Attributes> attributes(const std::filesystem::path& path) const = 0;
  // The folder at which the volume that holds `path` is mounted; none when unreadable.
  virtual std::optional<std::filesystem::path> volumeMountPoint(const std::filesystem::path& path) const = 0;
  // Whether the volume that holds `path` is mounted read-only; none when that cannot be read.
  virtual std::optional<bool> isOnReadOnlyVolume(const std::filesystem::path& path) const = 0;
  // Whether the platform signed the code at `path` with `identifier` and it satisfies
  // `requirement`.
  virtual bool hasPlatformSignature(const std::filesystem::path& path, std::string_view identifier,
                                    std::string_view requirement) const = 0;
};

}  // namespace kiv
