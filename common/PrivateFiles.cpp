#include "common/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace kiv {

namespace fs = std::filesystem;

namespace {

fs::path folderOf(const fs::path& file) {
  auto parent = file.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Makes the rename itself durable; a folder that cannot be synced (some file systems refuse)
// does not undo a write that has already been renamed into place.
void syncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::expected<void, FileError> writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileError::fromErrno("write"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<void, FileError> createPrivateDirectory(const fs::path& directory) {
  fs::path prefix;
  for (const auto& part : directory) {
    prefix /= part;
    if (part.empty() || part == "/" ) continue;
    if (::mkdir(prefix.c_str(), kPrivateDirectoryMode) == 0) continue;
    if (errno != EEXIST) return std::unexpected(FileError::fromErrno("mkdir"));
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0) return std::unexpected(FileError::fromErrno("stat"));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(FileError::fromErrno("mkdir", ENOTDIR));
  }
  if (::chmod(directory.c_str(), kPrivateDirectoryMode) != 0)
    return std::unexpected(FileError::fromErrno("chmod"));
  return {};
}

std::expected<void, FileError> createPrivateDirectoryIfMissing(const fs::path& directory) {
  struct stat st {};
  if (::lstat(directory.c_str(), &st) == 0) return {};
  if (errno != ENOENT) return std::unexpected(FileError::fromErrno("lstat"));
  return createPrivateDirectory(directory);
}

std::expected<void, FileError> setPrivateFileMode(const fs::path& file) {
  if (::chmod(file.c_str(), kPrivateFileMode) != 0) return std::unexpected(FileError::fromErrno("chmod"));
  return {};
}

namespace {

struct FileWriteHolds {
  std::mutex mutex;
  std::condition_variable changed;
  int held = 0;
  bool closed = false;
};

FileWriteHolds& fileWriteHolds() {
  // Never destroyed: a hold may still be taken by a thread while the process ends.
  static auto* holds = new FileWriteHolds;
  return *holds;
}

thread_local int fileWriteHoldDepth = 0;

}  // namespace

FileWriteHold::FileWriteHold() {
  if (fileWriteHoldDepth++ > 0) return;
  auto& holds = fileWriteHolds();
  std::unique_lock lock(holds.mutex);
  holds.changed.wait(lock, [&] { return !holds.closed; });
  ++holds.held;
}

FileWriteHold::~FileWriteHold() {
  if (--fileWriteHoldDepth > 0) return;
  auto& holds = fileWriteHolds();
  std::lock_guard lock(holds.mutex);
  --holds.held;
  holds.changed.notify_all();
}

bool holdFileWritesForExit(std::chrono::milliseconds limit) {
  auto& holds = fileWriteHolds();
  std::unique_lock lock(holds.mutex);
  holds.closed = true;
  return holds.changed.wait_for(lock, limit, [&] { return holds.held == 0; });
}

std::expected<void, FileError> writeFileAtomically(const fs::path& file, std::string_view bytes) {
  FileWriteHold hold;
  auto writer = AtomicFileWriter::open(file);
  if (!writer) return std::unexpected(writer.error());
  if (auto r = writer->write(bytes); !r) return r;
  return writer->commit();
}

namespace {

std::string temporaryPrefix(const fs::path& file) { return "." + file.filename().string() + ".tmp-"; }

// mkstemp's random part.
constexpr std::size_t kRandomNameLength = 6;

}  // namespace

std::expected<AtomicFileWriter, FileError> AtomicFileWriter::open(const fs::path& file) {
  std::string pattern = (folderOf(file) / (temporaryPrefix(file) + std::string(kRandomNameLength, 'X'))).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return std::unexpected(FileError::fromErrno("open"));
  if (::fchmod(fd, kPrivateFileMode) != 0) {
    auto error = FileError::fromErrno("chmod");
    ::close(fd);
    ::unlink(name.data());
    return std::unexpected(error);
  }
  return AtomicFileWriter(file, fs::path(name.data()), fd);
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : file_(std::move(other.file_)), temporary_(std::move(other.temporary_)), fd_(other.fd_) {
  other.fd_ = -1;
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
  fd_ = -1;
}

std::expected<void, FileError> AtomicFileWriter::write(std::string_view bytes) {
  if (fd_ < 0) return std::unexpected(FileError::fromErrno("write", EBADF));
  auto r = writeAll(fd_, bytes);
  if (!r) discard();
  return r;
}

std::expected<void, FileError> AtomicFileWriter::commit() {
  FileWriteHold hold;
  if (fd_ < 0) return std::unexpected(FileError::fromErrno("commit", EBADF));
  if (::fsync(fd_) != 0) {
    auto error = FileError::fromErrno("fsync");
    discard();
    return std::unexpected(error);
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    auto error = FileError::fromErrno("close");
    ::unlink(temporary_.c_str());
    return std::unexpected(error);
  }
  if (::rename(temporary_.c_str(), file_.c_str()) != 0) {
    auto error = FileError::fromErrno("rename");
    ::unlink(temporary_.c_str());
    return std::unexpected(error);
  }
  syncFolder(folderOf(file_));
  return {};
}

std::size_t removeTemporaryFilesNamed(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  std::size_t removed = 0;
  // Errors end the sweep quietly: what is left is only ignored, as before.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + kRandomNameLength || !name.starts_with(prefix)) continue;
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; }))
      continue;
    // Not a link, a folder or another user's file, whatever its name.
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::size_t removeLeftoverTemporaryFiles(const fs::path& file) {
  return removeTemporaryFilesNamed(folderOf(file), temporaryPrefix(file));
}

std::expected<std::string, FileError> readFile(const fs::path& file, std::size_t maxBytes) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(FileError::fromErrno("open"));
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto error = FileError::fromErrno("read");
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
      ::close(fd);
      return std::unexpected(FileError::fromErrno("read", EFBIG));
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::expected<std::uint64_t, FileError> availableSpace(const fs::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::unexpected(FileError::fromErrno("statvfs"));
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

std::expected<void, FileError> moveFile(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EXDEV) return std::unexpected(FileError::fromErrno("rename"));
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(FileError::fromErrno("open"));
  auto writer = AtomicFileWriter::open(to);
  if (!writer) {
    ::close(in);
    return std::unexpected(writer.error());
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      auto error = FileError::fromErrno("read");
      ::close(in);
      return std::unexpected(error);
    }
    if (n == 0) break;
    if (auto r = writer->write(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !r) {
      ::close(in);
      return r;
    }
  }
  ::close(in);
  if (auto r = writer->commit(); !r) return r;
  if (::unlink(from.c_str()) != 0) return std::unexpected(FileError::fromErrno("unlink"));
  return {};
}

}  // namespace kiv
