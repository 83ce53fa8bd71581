#include "KivVeskVoice/SessionState/VoiceInteractionMode.h"

#include "textcore/RawValueCoding.h"

namespace kiv {

std::string_view rawValue(VoiceInteractionMode mode) {
  return mode == VoiceInteractionMode::conductor ? "conductor" : "dictation";
}

std::optional<VoiceInteractionMode> voiceInteractionModeFromRaw(std::string_view raw) {
  return caseWithRawValue(VoiceInteractionModes::allCases, raw);
}

}  // namespace kiv
