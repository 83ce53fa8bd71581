#pragma once
// One pinned Whisper model file: where it is fetched, at which repository revision, and the
// exact size and SHA-256 it must have. The trusted hosting service (its host and the
// repository owner) is not part of the descriptor: a descriptor is checked against it.
#include "KivVeskVoice/Whisper/WhisperModelID.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kiv {

// The model hosting service that downloads may come from: its host name and the owner's
// segment of the "whisper.cpp" repository path.
struct WhisperModelSource {
  std::string host;
  std::string owner;
  bool operator==(const WhisperModelSource&) const = default;
};

struct WhisperModelDescriptor {
  WhisperModelID id = WhisperModelID::recommended;
  std::string displayKey;  // English display name, the "Localizable" key
  std::string fileName;
  std::string revision;  // 40 lower-case hexadecimal characters
  std::string downloadURL;
  std::int64_t expectedByteCount = 0;
  std::string sha256;  // 64 lower-case hexadecimal characters
  std::string sourceURL;
  std::string licenseURL;
  bool isRecommended = false;

  // Whether this descriptor names exactly one pinned file at `trusted`, so that it may be
  // downloaded or used. No source (pins not configured) trusts nothing.
  bool isValidPinnedArtifact(const std::optional<WhisperModelSource>& trusted) const;

  bool operator==(const WhisperModelDescriptor&) const = default;
};

}  // namespace kiv
