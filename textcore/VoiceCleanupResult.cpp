#include "textcore/VoiceCleanupResult.h"

#include "textcore/SafetyText.h"

namespace kiv {

bool operator==(const VoiceCleanupResult& a, const VoiceCleanupResult& b) {
  return a.mode == b.mode && a.detectedLanguage == b.detectedLanguage &&
         a.wasInputTruncated == b.wasInputTruncated && a.removedFillerCount == b.removedFillerCount &&
         (a.text == b.text || safety_text::nfc(a.text) == safety_text::nfc(b.text));
}

}  // namespace kiv
