#include "KivVeskVoice/Shell/VoiceImpactCardModel.h"

#include "KivVeskVoice/Shell/VoiceImpactTexts.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

VoiceImpactCardModel VoiceImpactCardModel::make(const VoiceUsageSnapshot& snapshot, std::string_view localeIdentifier) {
  VoiceImpactCardModel m;
  m.title = VoiceL10n::format("Voice impact");
  m.systemImage = "chart.line.uptrend.xyaxis";
  m.tiles = {{
      {VoiceL10n::format("Words dictated"), VoiceImpactTexts::wordsDictatedText(snapshot, localeIdentifier),
       "text.word.spacing", VoiceColor::cyan},
      {VoiceL10n::format("Estimated time saved"), VoiceImpactTexts::savedTimeText(snapshot, localeIdentifier),
       "clock.arrow.circlepath", VoiceColor::purple},
  }};
  m.estimateNote = VoiceL10n::format(
      "Estimated locally using 50 words/min; Japanese, Chinese, and Korean use 120 characters/min. Actual dictation "
      "and processing time is subtracted.");
  m.storageNote = VoiceL10n::format(
      "Only aggregate counts and seconds are stored on this Mac. Dictated text is never saved for statistics.");
  m.storageSymbol = "lock.shield";
  return m;
}

}  // namespace kiv
