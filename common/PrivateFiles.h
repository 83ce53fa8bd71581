#pragma once
// Files that belong to the user alone. Folders are made 0700 and files 0600. A file is never
// written in place: the bytes go to a temporary name in the same folder, are flushed to disk,
// and the temporary file is renamed over the final name, so a reader sees the old content or
// the new, never a mix, and an interrupted write leaves the old file as it was.
#include "common/FileError.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kiv {

constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// Creates `directory` and any missing parents with mode 0700 (an existing folder is fine),
// then sets `directory` itself to 0700, so that an existing folder is tightened too.
std::expected<void, FileError> createPrivateDirectory(const std::filesystem::path& directory);

// The same for a folder that does not exist yet; an existing one (or whatever else has that
// name) is left as it is, for the caller to judge.
std::expected<void, FileError> createPrivateDirectoryIfMissing(const std::filesystem::path& directory);

std::expected<void, FileError> setPrivateFileMode(const std::filesystem::path& file);

// Writes `bytes` to `file` as a private file through a temporary name and a rename.
std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& file,
                                                   std::string_view bytes);

// The same, for content written bit by bit. Nothing reaches the final name until commit();
// a writer dropped before that removes its temporary file and leaves the old file untouched.
class AtomicFileWriter {
 public:
  static std::expected<AtomicFileWriter, FileError> open(const std::filesystem::path& file);
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  std::expected<void, FileError> write(std::string_view bytes);
  // Flushes, closes and renames into place. The writer is spent afterwards, whatever the result.
  std::expected<void, FileError> commit();

  const std::filesystem::path& temporaryPath() const { return temporary_; }

 private:
  AtomicFileWriter(std::filesystem::path file, std::filesystem::path temporary, int fd)
      : file_(std::move(file)), temporary_(std::move(temporary)), fd_(fd) {}
  void discard();

  std::filesystem::path file_;
  std::filesystem::path temporary_;
  int fd_ = -1;
};

// A write that an exit the program itself decides on (the termination watchdog) lets finish.
// writeFileAtomically and AtomicFileWriter::commit hold one while they write and rename; so may
// any other short sequence of file changes that must not stop half-way. Nested holds on one
// thread count once.
class FileWriteHold {
 public:
  FileWriteHold();
  ~FileWriteHold();
  FileWriteHold(const FileWriteHold&) = delete;
  FileWriteHold& operator=(const FileWriteHold&) = delete;
};

// For the exit: waits until no FileWriteHold is held, at most `limit`, and from then on every
// new one waits for good, since the process is about to end. Whether none was held.
bool holdFileWritesForExit(std::chrono::milliseconds limit);

// Removes the regular files of this user in `folder` named `prefix` and six letters or digits
// (the random part of a name made by mkstemp): what writes cut short by a crash or a kill left
// behind. Only while no other process can be writing such a file: the application does it at
// start, once it holds the one-instance lock. Returns how many were removed.
std::size_t removeTemporaryFilesNamed(const std::filesystem::path& folder, std::string_view prefix);

// The same for the temporary files of writes of `file` through AtomicFileWriter.
std::size_t removeLeftoverTemporaryFiles(const std::filesystem::path& file);

// Reads a whole file of at most `maxBytes` bytes; a larger one fails with EFBIG.
std::expected<std::string, FileError> readFile(const std::filesystem::path& file, std::size_t maxBytes);

// Bytes available to an unprivileged user on the volume that holds `path`.
std::expected<std::uint64_t, FileError> availableSpace(const std::filesystem::path& path);

// Moves a file to `to`, replacing what is there. Within one volume this is one rename; across
// volumes the file is copied to a temporary name beside `to`, renamed into place, and the
// original removed.
std::expected<void, FileError> moveFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kiv
