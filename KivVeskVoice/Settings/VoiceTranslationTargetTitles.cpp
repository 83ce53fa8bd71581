#include "KivVeskVoice/Settings/VoiceTranslationTargetTitles.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string localizedTitle(VoiceTranslationTarget target) {
  switch (target) {
    case VoiceTranslationTarget::none:
      return VoiceL10n::format("Off");
    case VoiceTranslationTarget::japanese:
      return VoiceL10n::format("Japanese");
    case VoiceTranslationTarget::english:
      return VoiceL10n::format("English");
    case VoiceTranslationTarget::simplifiedChinese:
      return VoiceL10n::format("Simplified Chinese");
    case VoiceTranslationTarget::korean:
      return VoiceL10n::format("Korean");
    case VoiceTranslationTarget::german:
      return VoiceL10n::format("German");
    case VoiceTranslationTarget::french:
      return VoiceL10n::format("French");
    case VoiceTranslationTarget::spanish:
      return VoiceL10n::format("Spanish");
  }
  return {};
}

}  // namespace kiv
