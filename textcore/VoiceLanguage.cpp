#include "textcore/VoiceLanguage.h"

#include "textcore/RawValueCoding.h"

namespace kiv {

std::string_view rawValue(VoiceLanguage language) {
  switch (language) {
    case VoiceLanguage::automatic: return "automatic";
    case VoiceLanguage::english: return "english";
    case VoiceLanguage::japanese: return "japanese";
    case VoiceLanguage::other: return "other";
  }
  return "other";
}

std::optional<VoiceLanguage> voiceLanguageFromRaw(std::string_view raw) {
  return caseWithRawValue(VoiceLanguages::allCases, raw);
}

void to_json(Json& json, VoiceLanguage language) { json = std::string(rawValue(language)); }

void from_json(const Json& json, VoiceLanguage& language) {
  language = decodeRawValue(json, voiceLanguageFromRaw, "language");
}

}  // namespace kiv
