#include "textcore/VoiceMessageStyle.h"

namespace kiv {

std::string_view rawValue(VoiceMessageStyle style) {
  switch (style) {
    case VoiceMessageStyle::unchanged: return "unchanged";
    case VoiceMessageStyle::chat: return "chat";
    case VoiceMessageStyle::business: return "business";
  }
  return "unchanged";
}

std::optional<VoiceMessageStyle> voiceMessageStyleFromRaw(std::string_view raw) {
  for (auto s : VoiceMessageStyles::allCases)
    if (rawValue(s) == raw) return s;
  return std::nullopt;
}

std::string_view polishInstruction(VoiceMessageStyle style) {
  switch (style) {
    case VoiceMessageStyle::unchanged: return "";
    case VoiceMessageStyle::chat:
      return "Use natural, concise Japanese chat phrasing. Preserve meaning and politeness. "
             "Do not add emoji, exclamation marks, facts, or commitments.";
    case VoiceMessageStyle::business:
      return "Use polite, concise business Japanese. Preserve meaning. "
             "Do not add greetings, apologies, emoji, exclamation marks, facts, or commitments.";
  }
  return "";
}

}  // namespace kiv
