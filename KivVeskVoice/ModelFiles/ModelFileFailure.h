#pragma once
// Why a model file could not be downloaded or did not pass its check. Each manager turns these
// into its own error's sentences; `System` already is one (the file system's or the transfer's).
#include "common/FileError.h"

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
  struct System {
    std::string description;
    bool operator==(const System&) const = default;
  };

  using Case = std::variant<InsufficientDiskSpace, InvalidFileSize, ChecksumMismatch, DownloadProducedNoFile, System>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  ModelFileFailure(C value) : value(std::move(value)) {}  // NOLINT: a failure is its case

  Case value;
  bool operator==(const ModelFileFailure&) const = default;
};

// A file-system step that failed, as the user reads it: a full disk as the disk that lacks
// space, anything else in the system's words.
ModelFileFailure::System fileSystemFailure(const FileError& error);

// What a download that ran out of disk space says after the system's sentence.
std::string modelDiskFullText();

// The sentence of `failure` in a manager's own error, whose cases include all but `System`.
template <class ManagerError>
std::string failureDescription(const ModelFileFailure& failure) {
  return std::visit(
      []<class Case>(const Case& c) -> std::string {
        if constexpr (std::is_same_v<Case, ModelFileFailure::System>)
          return c.description;
        else
          return ManagerError(c).errorDescription();
      },
      failure.value);
}

}  // namespace kiv
