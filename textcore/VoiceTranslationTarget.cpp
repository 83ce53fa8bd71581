#include "textcore/VoiceTranslationTarget.h"

#include "textcore/RawValueCoding.h"

namespace kiv {

std::string_view rawValue(VoiceTranslationTarget target) {
  switch (target) {
    case VoiceTranslationTarget::none: return "none";
    case VoiceTranslationTarget::japanese: return "ja-JP";
    case VoiceTranslationTarget::english: return "en-US";
    case VoiceTranslationTarget::simplifiedChinese: return "zh-CN";
    case VoiceTranslationTarget::korean: return "ko-KR";
    case VoiceTranslationTarget::german: return "de-DE";
    case VoiceTranslationTarget::french: return "fr-FR";
    case VoiceTranslationTarget::spanish: return "es-ES";
  }
  return "none";
}

std::optional<VoiceTranslationTarget> voiceTranslationTargetFromRaw(std::string_view raw) {
  return caseWithRawValue(VoiceTranslationTargets::allCases, raw);
}

std::optional<std::string> localeIdentifier(VoiceTranslationTarget target) {
  if (target == VoiceTranslationTarget::none) return std::nullopt;
  return std::string(rawValue(target));
}

void to_json(Json& json, VoiceTranslationTarget target) { json = std::string(rawValue(target)); }

void from_json(const Json& json, VoiceTranslationTarget& target) {
  target = decodeRawValue(json, voiceTranslationTargetFromRaw, "translation target");
}

}  // namespace kiv
