#include "KivVeskVoice/Speech/SpeechRecognitionStopPolicy.h"

#include "KivVeskVoice/Speech/SpeechText.h"
#include "textcore/SafetyText.h"

#include <algorithm>
#include <array>

namespace kiv {
namespace {

constexpr std::chrono::milliseconds kShortTimeout{700};
constexpr std::chrono::milliseconds kLongTimeout{3000};

// Closing quotes and brackets that may follow the sentence-final mark.
constexpr std::array<std::string_view, 8> kClosingMarks = {"\u300D", "\u300F", "\u201D", "\u2019",
                                                          ")",      "\uFF09", "]",      "\u3011"};
constexpr std::array<std::string_view, 6> kSentenceFinalMarks = {"\u3002", "\uFF01", "\uFF1F", ".", "!", "?"};

template <std::size_t N>
bool isOneOf(std::string_view character, const std::array<std::string_view, N>& marks) {
  return std::find(marks.begin(), marks.end(), character) != marks.end();
}

}  // namespace

std::chrono::milliseconds SpeechRecognitionStopPolicy::finalizationTimeout(std::string_view text,
                                                                           std::string_view localeIdentifier) {
  if (speechtext::localeLanguageCode(localeIdentifier) == "ja") return kLongTimeout;
  std::string_view rest = safety_text::trimWhitespaceAndNewlines(text);
  // Whole characters are compared, so a mark carrying a combining character never matches.
  std::string_view last = speechtext::lastCharacter(rest);
  while (!rest.empty() && isOneOf(last, kClosingMarks)) {
    rest.remove_suffix(last.size());
    last = speechtext::lastCharacter(rest);
  }
  return isOneOf(last, kSentenceFinalMarks) ? kShortTimeout : kLongTimeout;
}

}  // namespace kiv
