#pragma once
// The Whisper model manager's own failures, each with its user-facing sentence.
#include "KivVeskVoice/ModelFiles/ModelFileFailure.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct WhisperModelManagerError {
  using InsufficientDiskSpace = ModelFileFailure::InsufficientDiskSpace;
  using InvalidFileSize = ModelFileFailure::InvalidFileSize;
  struct UnknownModel {
    bool operator==(const UnknownModel&) const = default;
  };
  struct InvalidArtifactMetadata {
    bool operator==(const InvalidArtifactMetadata&) const = default;
  };
  using ChecksumMismatch = ModelFileFailure::ChecksumMismatch;
  using DownloadProducedNoFile = ModelFileFailure::DownloadProducedNoFile;

  using Case = std::variant<InsufficientDiskSpace, InvalidFileSize, UnknownModel, InvalidArtifactMetadata,
                            ChecksumMismatch, DownloadProducedNoFile>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  WhisperModelManagerError(C value) : value(std::move(value)) {}

  // The sentence shown in the model's failed state, looked up whole in the "Localizable" table
  // (the byte counts as its arguments, in file-style decimal units).
  std::string errorDescription() const;

  Case value;
  bool operator==(const WhisperModelManagerError&) const = default;
};

}  // namespace kiv
