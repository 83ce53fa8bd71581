#include "textcore/VoiceTranslationTarget.h"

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
  for (auto t : VoiceTranslationTargets::allCases)
    if (rawValue(t) == raw) return t;
  return std::nullopt;
}

std::optional<std::string> localeIdentifier(VoiceTranslationTarget target) {
  if (target == VoiceTranslationTarget::none) return std::nullopt;
  return std::string(rawValue(target));
}

}  // namespace kiv
