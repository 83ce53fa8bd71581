#pragma once
// Finds and checks the user's command for a routine: the file named like the routine in the
// commands folder. The folder must be a real folder (no symbolic link on the way down from the
// home folder), the user's own and writable by nobody else; the command a regular file, not a
// link, executable, owned by the user or root and writable by nobody else. The checks are made
// on the opened file itself, and that open file is what gets run, so the path cannot be
// swapped between the check and the start. Nothing is cached: every run checks again.
//
// A routine name is the command's file name unchanged. A name that cannot be a file name in
// the folder (one holding "/", one starting with ".", one over 255 bytes) names no command and
// never reaches the file system.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

namespace kiv {

// An open command, ready to be run by its descriptor.
class OpenedCommand {
 public:
  OpenedCommand(int descriptor, std::filesystem::path path) : descriptor_(descriptor), path_(std::move(path)) {}
  OpenedCommand(OpenedCommand&& other) noexcept;
  OpenedCommand& operator=(OpenedCommand&&) = delete;
  OpenedCommand(const OpenedCommand&) = delete;
  ~OpenedCommand();

  int descriptor() const { return descriptor_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  int descriptor_ = -1;
  std::filesystem::path path_;
};

class LinuxCommandVerifier {
 public:
  // Which check refused, in the order they are made.
  enum class Refusal : std::uint8_t {
    invalidName,             // not a file name of the folder
    folderMissing,           // the folder, or one on the way to it, is missing or not a folder
    linkOnPath,              // a symbolic link on the way down from the home folder
    folderNotOwned,          // not the user's
    folderWritableByOthers,  // group- or other-writable
    commandMissing,          // no such file, or it cannot be opened
    commandIsLink,
    notRegularFile,
    commandNotOwned,  // neither the user's nor root's
    commandWritableByOthers,
    notExecutable,
  };

  struct Location {
    // Links at or above the home folder are the system's affair; below it none is accepted.
    // A commands folder outside the home folder is walked from its grandparent.
    std::filesystem::path home;
    std::filesystem::path folder;
    uid_t user = 0;
  };

  explicit LinuxCommandVerifier(Location location) : location_(std::move(location)) {}
  // The running user's: $XDG_CONFIG_HOME/KivVoice/Commands.
  static Location currentUser();

  const Location& location() const { return location_; }

  static bool isFileName(std::string_view name);
  std::expected<OpenedCommand, Refusal> open(std::string_view name) const;

 private:
  Location location_;
};

std::string_view rawValue(LinuxCommandVerifier::Refusal refusal);

}  // namespace kiv
