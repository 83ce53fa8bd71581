#pragma once
// Counts the words and characters of a dictated text in a way that works with and without
// spaces between words, and turns a finished dictation into a usage sample with an estimate of
// the typing time it replaced: 50 words a minute for words written with spaces, 120 characters
// a minute for Chinese, Japanese and Korean.
#include "KivVeskVoice/Usage/VoiceUsageSnapshot.h"
#include "common/Uuid.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv {

class VoiceUsageEstimator {
 public:
  static constexpr double kWordsPerMinute = 50;
  static constexpr double kCJKCharactersPerMinute = 120;
  static constexpr double kMaximumWorkflowSeconds = 3600;

  struct TextMeasurement {
    std::int64_t wordCount = 0;        // word segments holding a counting scalar
    std::int64_t characterCount = 0;   // grapheme clusters holding a counting scalar
    std::int64_t cjkCharacterCount = 0;
    std::int64_t nonCJKWordCount = 0;  // counted words without a CJK scalar
    bool operator==(const TextMeasurement&) const = default;
  };

  // A counting scalar is a letter or mark (general category L* or M*), a decimal digit (Nd),
  // or a CJK scalar (Hangul, CJK radicals and ideographs, kana, half-width katakana).
  static bool isCJKScalar(char32_t c);
  static bool isCountingScalar(char32_t c);

  // Words are ICU word-break segments in the language of `localeIdentifier` ("ja_JP", "en-US";
  // no language means the root rules). A text with counted characters but no word segment
  // counts one word. Invalid UTF-8 is repaired first.
  static TextMeasurement measurement(std::string_view text, std::string_view localeIdentifier);

  // The sample of one finished dictation, or none when the delivered text has nothing to count.
  // The typing estimate takes the smaller counts of the delivered and the spoken text; the
  // workflow time is the elapsed time limited to 0 to 3600 s (not finite: 0).
  static std::optional<VoiceUsageSample> makeSample(const Uuid& sessionID, std::string_view deliveredText,
                                                    std::string_view spokenText,
                                                    std::string_view localeIdentifier, double elapsedSeconds);
};

}  // namespace kiv
