#include "KivVeskVoice/Whisper/WhisperModelID.h"

#include "textcore/RawValueCoding.h"

namespace kiv {

std::string_view rawValue(WhisperModelID id) {
  switch (id) {
    case WhisperModelID::fast: return "base-q5-1-multilingual";
    case WhisperModelID::recommended: return "small-q5-1-multilingual";
    case WhisperModelID::highAccuracy: return "large-v3-turbo-q5-0-multilingual";
  }
  return {};
}

std::optional<WhisperModelID> whisperModelIDFromRaw(std::string_view raw) {
  return caseWithRawValue(WhisperModelIDs::allCases, raw);
}

}  // namespace kiv
