#include "KivVeskVoice/KivVeskVoiceApp/SettingsDamage.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string settingsDamageText(const JsonFilePreferencesStore::Damage& damage) {
  if (damage.valuesKept == 0)
    return VoiceL10n::format(
        "Your settings file was damaged and could not be read, so every setting is back to its default. The file as "
        "it was is kept at %@.",
        damage.setAsideAs.string());
  return VoiceL10n::format(
      "Your settings file was damaged. The settings that could still be read were kept; the others are back to their "
      "defaults. The file as it was is kept at %@.",
      damage.setAsideAs.string());
}

}  // namespace kiv
