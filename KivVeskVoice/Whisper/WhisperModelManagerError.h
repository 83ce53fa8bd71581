#pragma once
// The Whisper model manager's own failures, each with its user-facing sentence.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct WhisperModelManagerError {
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
  struct UnknownModel {
    bool operator==(const UnknownModel&) const = default;
  };
  struct InvalidArtifactMetadata {
    bool operator==(const InvalidArtifactMetadata&) const = default;
  };
  struct ChecksumMismatch {
    bool operator==(const ChecksumMismatch&) const = default;
  };
  struct DownloadProducedNoFile {
    bool operator==(const DownloadProducedNoFile&) const = default;
  };

  using Case = std::variant<InsufficientDiskSpace, InvalidFileSize, UnknownModel, InvalidArtifactMetadata,
                            ChecksumMismatch, DownloadProducedNoFile>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  WhisperModelManagerError(C value) : value(std::move(value)) {}

  // The sentence shown in the model's failed state. The three fixed sentences go through the
  // "Localizable" table; the checksum sentence and the two with byte counts are used as
  // written, with the counts in file-style decimal units.
  std::string errorDescription() const;

  Case value;
  bool operator==(const WhisperModelManagerError&) const = default;
};

}  // namespace kiv
