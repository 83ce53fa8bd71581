#include "KivVeskVoice/Shell/VoiceDictionaryCardModel.h"

#include "KivVeskVoice/SharedViews/VoiceFidelityTitles.h"
#include "textcore/SafetyText.h"
#include "textcore/VoiceL10n.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace kiv {

std::size_t VoiceContentRules::dictionaryLineCount(std::string_view text) {
  // A line counts once it holds anything but white space; the newlines end lines, so a CR LF
  // pair only leaves an empty line between, which is not counted.
  std::size_t count = 0;
  bool lineHasContent = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = bytes[i];
    if (c < 0x80) {
      ++i;
    } else {
      U8_NEXT(bytes, i, length, c);
      if (c < 0) c = 0xFFFD;  // a malformed sequence is content, as its replacement would be
    }
    const bool isNewline = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (isNewline) {
      if (lineHasContent) ++count;
      lineHasContent = false;
    } else if (!lineHasContent && !safety_text::isWhitespaceOrNewline(static_cast<char32_t>(c))) {
      lineHasContent = true;
    }
  }
  if (lineHasContent) ++count;
  return count;
}

VoiceDictionaryCardModel VoiceDictionaryCardModel::make(const VoiceContentInputs& in) {
  namespace R = VoiceContentRules;
  const auto count = [](std::size_t n) { return static_cast<std::int64_t>(n); };
  const bool hasInstruction = !safety_text::trimWhitespaceAndNewlines(in.customInstructionsText).empty();
  return {
      VoiceL10n::format("Teach KivVoice names and technical terms, define exact spoken-to-written replacements, and "
                        "add your preferred writing style."),
      {{
          R::conductorMetric(VoiceL10n::format("Recognition terms"),
                             count(R::dictionaryLineCount(in.personalDictionaryText)), "text.badge.plus",
                             in.localeIdentifier),
          R::conductorMetric(VoiceL10n::format("Replacement rules"),
                             count(R::dictionaryLineCount(in.replacementRulesText)), "arrow.left.arrow.right",
                             in.localeIdentifier),
      }},
      {VoiceL10n::format(hasInstruction ? "Custom writing instruction is active" : "No custom writing instruction"),
       "text.alignleft", VoiceColor::secondary},
      {VoiceL10n::format("Edit dictionary & style"), "pencil", VoiceColor::accent},
  };
}

VoiceInputConfigurationCardModel VoiceInputConfigurationCardModel::make(const VoiceContentInputs& in) {
  VoiceInputConfigurationCardModel m;
  m.fidelityLabel = VoiceL10n::format("Fidelity");
  for (auto mode : VoiceFidelityModes::allCases) m.segments.push_back({mode, localizedTitle(mode)});
  m.selectedMode = in.fidelityMode;
  m.fidelityIsEnabled = !in.isBusy;
  m.description = localizedDescription(in.fidelityMode);
  if (in.fidelityMode == VoiceFidelityMode::polished) {
    m.polishStatus = in.isPolishAvailable
                         ? VoiceLabelModel{VoiceL10n::format("%@ is ready.", in.localAIEngineTitle),
                                           "checkmark.shield.fill", VoiceColor::green}
                         : VoiceLabelModel{VoiceL10n::format("On-device AI is unavailable; Clean will be used."),
                                           "exclamationmark.triangle", VoiceColor::orange};
  }
  return m;
}

}  // namespace kiv
