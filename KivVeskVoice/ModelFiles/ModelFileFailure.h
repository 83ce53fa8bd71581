#pragma once
// Why a model file could not be downloaded or did not pass its check. Each case is told to the
// user in one whole sentence of the "Localizable" table: the managers word the cases of their
// own errors, and the cases below the line are worded alike for every model. The system's and
// the transfer layer's own words never reach a sentence; they go to the log where the failure
// is made.
#include "common/FileError.h"
#include "platform/DownloadSession.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct ModelFileFailure {
  struct InsufficientDiskSpace {
    std::int64_t required = 0;
    std::int64_t available = 0;
    bool operator==(const InsufficientDiskSpace&) const = default;
  };
  struct InvalidFileSize {
    std::int64_t expected = 0;
    std::int64_t actual = 0;
    bool operator==(const InvalidFileSize&) const = default;
  };
  struct ChecksumMismatch {
    bool operator==(const ChecksumMismatch&) const = default;
  };
  struct DownloadProducedNoFile {
    bool operator==(const DownloadProducedNoFile&) const = default;
  };
  // ---- worded alike for every model ----
  // A write to the models folder ran out of space (or quota).
  struct DiskFull {
    bool operator==(const DiskFull&) const = default;
  };
  // The models folder could not be made, or the free space of its disk read.
  struct FolderUnavailable {
    bool operator==(const FolderUnavailable&) const = default;
  };
  // The downloaded file could not be written, moved to its name or made private.
  struct NotSaved {
    bool operator==(const NotSaved&) const = default;
  };
  // Something that is not a file (a folder, say) stands where the model file belongs. It is
  // the user's and is left alone.
  struct NotAFile {
    bool operator==(const NotAFile&) const = default;
  };
  // The file's attributes or content could not be read for its check.
  struct Unreadable {
    bool operator==(const Unreadable&) const = default;
  };
  // The transfer failed (other than by running out of space). `stall`: how long the transfer
  // waited for data before it gave up.
  struct Transfer {
    DownloadErrorCode code = DownloadErrorCode::unknown;
    std::chrono::seconds stall{0};
    bool operator==(const Transfer&) const = default;
  };
  struct AlreadyDownloading {
    bool operator==(const AlreadyDownloading&) const = default;
  };
  // The installed file could not be deleted when the user removed the model.
  struct NotRemoved {
    bool operator==(const NotRemoved&) const = default;
  };

  using Case = std::variant<InsufficientDiskSpace, InvalidFileSize, ChecksumMismatch, DownloadProducedNoFile, DiskFull,
                            FolderUnavailable, NotSaved, NotAFile, Unreadable, Transfer, AlreadyDownloading,
                            NotRemoved>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  ModelFileFailure(C value) : value(std::move(value)) {}  // NOLINT: a failure is its case

  // A file was there, was read whole and did not match its pin: it was rejected (and removed).
  // Every other failure says nothing of the file's worth.
  bool rejectsFile() const {
    return std::holds_alternative<InvalidFileSize>(value) || std::holds_alternative<ChecksumMismatch>(value);
  }

  Case value;
  bool operator==(const ModelFileFailure&) const = default;
};

// The sentences of the cases worded alike for every model.
struct ModelFileFailureText {
  std::string operator()(const ModelFileFailure::DiskFull&) const;
  std::string operator()(const ModelFileFailure::FolderUnavailable&) const;
  std::string operator()(const ModelFileFailure::NotSaved&) const;
  std::string operator()(const ModelFileFailure::NotAFile&) const;
  std::string operator()(const ModelFileFailure::Unreadable&) const;
  std::string operator()(const ModelFileFailure::Transfer&) const;
  std::string operator()(const ModelFileFailure::AlreadyDownloading&) const;
  std::string operator()(const ModelFileFailure::NotRemoved&) const;
};

// A file-system step on a model file or its folder that failed: a full disk as the disk that
// lacks space, a folder in the file's place as such, anything else as `otherwise`. The
// system's words and the step go to the log.
ModelFileFailure fileSystemFailure(const FileError& error, ModelFileFailure otherwise);

// A transfer that failed: a write that ran out of space as the full disk, any other write as
// the file that could not be saved, the rest by the transfer's code. The transfer layer's own
// words go to the log.
ModelFileFailure downloadFailure(const DownloadError& error, std::chrono::seconds stall);

// The sentence of `failure` in a manager's own error, whose cases include the first four.
template <class ManagerError>
std::string failureDescription(const ModelFileFailure& failure) {
  return std::visit(
      []<class Case>(const Case& c) -> std::string {
        if constexpr (std::is_invocable_v<ModelFileFailureText, const Case&>)
          return ModelFileFailureText{}(c);
        else
          return ManagerError(c).errorDescription();
      },
      failure.value);
}

}  // namespace kiv
