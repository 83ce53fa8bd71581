#include "KivVeskVoice/Shell/VoiceDictationCardModel.h"

#include "KivVeskVoice/Shell/VoiceHeroCardModel.h"
#include "KivVeskVoice/Usage/LocalizedNumberText.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

VoiceMetricTileModel VoiceContentRules::conductorMetric(std::string title, std::int64_t value, std::string systemImage,
                                                        std::string_view localeIdentifier) {
  return {std::move(title), groupedIntegerText(value, localeIdentifier), std::move(systemImage)};
}

VoiceDictationCardModel VoiceDictationCardModel::make(const VoiceContentInputs& in) {
  return {
      VoiceL10n::format(
          "Hold your dictation key in any text field, speak naturally, and release to insert the finished text."),
      VoiceHeroCardModel::dictationShortcutControl(in),
      VoiceHeroCardModel::directInsertionStatus(in),
      {VoiceL10n::format("Shortcut & app compatibility"), "keyboard", VoiceColor::accent},
      {VoiceL10n::format("Try the guided setup"), "sparkles", VoiceColor::accent},
  };
}

VoiceConductorCardModel VoiceConductorCardModel::make(const VoiceContentInputs& in) {
  namespace R = VoiceContentRules;
  const auto count = [](std::size_t n) { return static_cast<std::int64_t>(n); };
  return {
      // Said twice: as the card's opening and as its closing safety note.
      R::conductorRule(),
      VoiceHeroCardModel::conductorShortcutControl(in),
      {{
          R::conductorMetric(VoiceL10n::format("Built-in actions"), count(in.builtInActionCount), "app.badge.checkmark",
                             in.localeIdentifier),
          R::conductorMetric(VoiceL10n::format("Voice Routines"), count(in.voiceRoutineCount), "arrow.triangle.branch",
                             in.localeIdentifier),
      }},
      {VoiceL10n::format("Try saying"), "quote.bubble", VoiceColor::primary},
      VoiceL10n::format(
          "\u201CTurn the volume up\u201D \u00B7 \u201CMute the sound\u201D \u00B7 \u201CAdd a meeting to "
          "tomorrow\u2019s calendar\u201D"),
      {VoiceL10n::format("View & register actions"), "list.bullet.rectangle", VoiceColor::accent},
      R::showsConductorStatus(in),
      {VoiceL10n::format("Open Action Review"), "checkmark.shield", VoiceColor::accent},
      {R::conductorRule(), "checkmark.shield", VoiceColor::secondary},
  };
}

}  // namespace kiv
