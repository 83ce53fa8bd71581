#pragma once
// What the cleanup engine returns for one transcript.
#include "textcore/VoiceFidelityMode.h"
#include "textcore/VoiceLanguage.h"

#include <cstdint>
#include <string>

namespace kiv {

struct VoiceCleanupResult {
  std::string text;
  VoiceFidelityMode mode = VoiceFidelityMode::raw;
  // The language whose rules ran; never automatic when made by the cleanup engine.
  VoiceLanguage detectedLanguage = VoiceLanguage::other;
  // The input was longer than the engine's bound and was cut.
  bool wasInputTruncated = false;
  std::int64_t removedFillerCount = 0;

  // All five fields equal, texts by canonical equivalence.
  friend bool operator==(const VoiceCleanupResult& a, const VoiceCleanupResult& b);
};

}  // namespace kiv
