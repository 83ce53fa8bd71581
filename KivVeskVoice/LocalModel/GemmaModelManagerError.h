#pragma once
// The local language model manager's own failures, each with its user-facing sentence.
#include "KivVeskVoice/ModelFiles/ModelFileFailure.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct GemmaModelManagerError {
  using InsufficientDiskSpace = ModelFileFailure::InsufficientDiskSpace;
  using InvalidFileSize = ModelFileFailure::InvalidFileSize;
  struct InvalidDownloadSource {
    bool operator==(const InvalidDownloadSource&) const = default;
  };
  using ChecksumMismatch = ModelFileFailure::ChecksumMismatch;
  using DownloadProducedNoFile = ModelFileFailure::DownloadProducedNoFile;

  using Case = std::variant<InsufficientDiskSpace, InvalidFileSize, InvalidDownloadSource, ChecksumMismatch,
                            DownloadProducedNoFile>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  GemmaModelManagerError(C value) : value(std::move(value)) {}  // NOLINT: an error is its case

  // Through the "Localizable" table; byte counts in file-style decimal units.
  std::string errorDescription() const;

  Case value;
  bool operator==(const GemmaModelManagerError&) const = default;
};

}  // namespace kiv
