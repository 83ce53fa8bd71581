#include "KivVeskVoice/ConductorBackends/LinuxCommandVerifier.h"

#include "platform/AppPaths.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace kiv {
namespace fs = std::filesystem;
using Refusal = LinuxCommandVerifier::Refusal;

namespace {

// O_PATH: opens without reading, so a FIFO or a device never blocks or wakes; O_NOFOLLOW:
// a link is opened as the link itself, for fstat to show.
constexpr int kOpenFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

struct Folder {
  int fd = -1;
  explicit Folder(int f) : fd(f) {}
  ~Folder() {
    if (fd >= 0) ::close(fd);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  void replace(int f) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
};

bool writableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

}  // namespace

OpenedCommand::OpenedCommand(OpenedCommand&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

OpenedCommand::~OpenedCommand() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

LinuxCommandVerifier::Location LinuxCommandVerifier::currentUser() {
  const AppPaths paths;
  return Location{paths.homeDirectory(), paths.commandsDirectory(), ::geteuid()};
}

bool LinuxCommandVerifier::isFileName(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name.size() <= NAME_MAX;
}

std::expected<OpenedCommand, Refusal> LinuxCommandVerifier::open(std::string_view name) const {
  if (!isFileName(name)) return std::unexpected(Refusal::invalidName);

  const fs::path folder = location_.folder.lexically_normal();
  fs::path anchor = location_.home.lexically_normal();
  fs::path below = folder.lexically_relative(anchor);
  if (below.empty() || *below.begin() == ".." || *below.begin() == ".") {
    anchor = folder.parent_path().parent_path();
    below = folder.lexically_relative(anchor);
  }

  // Down from the anchor one folder at a time, each opened without following a link.
  Folder current(::open(anchor.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (current.fd < 0) return std::unexpected(Refusal::folderMissing);
  struct stat st {};
  for (const auto& part : below) {
    const int next = ::openat(current.fd, part.c_str(), kOpenFlags);
    if (next < 0) return std::unexpected(Refusal::folderMissing);
    current.replace(next);
    if (::fstat(current.fd, &st) != 0) return std::unexpected(Refusal::folderMissing);
    if (S_ISLNK(st.st_mode)) return std::unexpected(Refusal::linkOnPath);
    if (!S_ISDIR(st.st_mode)) return std::unexpected(Refusal::folderMissing);
  }
  if (::fstat(current.fd, &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(Refusal::folderMissing);
  if (st.st_uid != location_.user) return std::unexpected(Refusal::folderNotOwned);
  if (writableByOthers(st)) return std::unexpected(Refusal::folderWritableByOthers);

  const std::string file(name);
  const int fd = ::openat(current.fd, file.c_str(), kOpenFlags);
  if (fd < 0) return std::unexpected(Refusal::commandMissing);
  OpenedCommand command(fd, folder / file);
  if (::fstat(fd, &st) != 0) return std::unexpected(Refusal::commandMissing);
  if (S_ISLNK(st.st_mode)) return std::unexpected(Refusal::commandIsLink);
  if (!S_ISREG(st.st_mode)) return std::unexpected(Refusal::notRegularFile);
  const bool ownedByUser = st.st_uid == location_.user;
  if (!ownedByUser && st.st_uid != 0) return std::unexpected(Refusal::commandNotOwned);
  if (writableByOthers(st)) return std::unexpected(Refusal::commandWritableByOthers);
  if ((st.st_mode & (ownedByUser ? S_IXUSR : S_IXOTH)) == 0) return std::unexpected(Refusal::notExecutable);
  return command;
}

std::string_view rawValue(Refusal refusal) {
  switch (refusal) {
    case Refusal::invalidName: return "invalid_name";
    case Refusal::folderMissing: return "folder_missing";
    case Refusal::linkOnPath: return "link_on_path";
    case Refusal::folderNotOwned: return "folder_not_owned";
    case Refusal::folderWritableByOthers: return "folder_writable_by_others";
    case Refusal::commandMissing: return "command_missing";
    case Refusal::commandIsLink: return "command_is_link";
    case Refusal::notRegularFile: return "not_regular_file";
    case Refusal::commandNotOwned: return "command_not_owned";
    case Refusal::commandWritableByOthers: return "command_writable_by_others";
    case Refusal::notExecutable: return "not_executable";
  }
  return "unknown";
}

}  // namespace kiv
