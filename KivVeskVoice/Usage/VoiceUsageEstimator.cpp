#include "KivVeskVoice/Usage/VoiceUsageEstimator.h"

#include "KivVeskVoice/Usage/LocalizedNumberText.h"
#include "common/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace kiv {
namespace {

struct ScalarKinds {
  bool counting = false;
  bool cjk = false;
};

// What the scalars of text[begin, end) hold.
ScalarKinds kindsIn(const icu::UnicodeString& text, std::int32_t begin, std::int32_t end) {
  ScalarKinds kinds;
  const char16_t* units = text.getBuffer();
  for (std::int32_t i = begin; i < end;) {
    UChar32 c;
    U16_NEXT(units, i, end, c);
    if (VoiceUsageEstimator::isCJKScalar(static_cast<char32_t>(c))) {
      kinds.counting = kinds.cjk = true;
      return kinds;
    }
    if (!kinds.counting) kinds.counting = VoiceUsageEstimator::isCountingScalar(static_cast<char32_t>(c));
  }
  return kinds;
}

// Calls f(begin, end) for every segment the iterator finds in `text`.
template <class F>
void forEachSegment(icu::BreakIterator& iterator, const icu::UnicodeString& text, F&& f) {
  iterator.setText(text);
  std::int32_t begin = iterator.first();
  for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next()) {
    f(begin, end);
    begin = end;
  }
}

// Word rules follow the identifier's language alone; without one, the root rules.
icu::Locale wordLocale(std::string_view identifier) {
  if (identifier.empty()) return icu::Locale::getRoot();
  const icu::Locale locale = localeForIdentifier(identifier);
  const char* language = locale.getLanguage();
  if (locale.isBogus() || language == nullptr || *language == '\0') return icu::Locale::getRoot();
  return icu::Locale(language);
}

}  // namespace

bool VoiceUsageEstimator::isCJKScalar(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range ranges[] = {
      {0x1100, 0x11FF}, {0x2E80, 0x2FFF}, {0x3040, 0x30FF}, {0x3130, 0x318F},
      {0x31F0, 0x31FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7AF},
      {0xF900, 0xFAFF}, {0xFF65, 0xFF9F}, {0x20000, 0x2FA1F},
  };
  if (c < 0x1100) return false;
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [c](const Range& r) { return c >= r.first && c <= r.last; });
}

bool VoiceUsageEstimator::isCountingScalar(char32_t c) {
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0 || isCJKScalar(c);
}

VoiceUsageEstimator::TextMeasurement VoiceUsageEstimator::measurement(std::string_view text,
                                                                      std::string_view localeIdentifier) {
  TextMeasurement m;
  if (text.empty()) return m;
  std::string repaired;
  if (!isValidUtf8(text)) {
    repaired = sanitizeUtf8(text);
    text = repaired;
  }
  const icu::UnicodeString units =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  std::unique_ptr<icu::BreakIterator> words(
      icu::BreakIterator::createWordInstance(wordLocale(localeIdentifier), status));
  if (U_FAILURE(status) || !characters || !words) return m;

  forEachSegment(*characters, units, [&](std::int32_t begin, std::int32_t end) {
    const auto kinds = kindsIn(units, begin, end);
    m.characterCount += kinds.counting;
    m.cjkCharacterCount += kinds.cjk;
  });
  forEachSegment(*words, units, [&](std::int32_t begin, std::int32_t end) {
    const auto kinds = kindsIn(units, begin, end);
    if (!kinds.counting) return;
    ++m.wordCount;
    m.nonCJKWordCount += !kinds.cjk;
  });
  // A text with letters but no word segment still holds one word.
  if (m.wordCount == 0 && m.characterCount > 0) {
    m.wordCount = 1;
    if (m.cjkCharacterCount == 0) m.nonCJKWordCount = 1;
  }
  return m;
}

std::optional<VoiceUsageSample> VoiceUsageEstimator::makeSample(const Uuid& sessionID,
                                                                std::string_view deliveredText,
                                                                std::string_view spokenText,
                                                                std::string_view localeIdentifier,
                                                                double elapsedSeconds) {
  const auto delivered = measurement(deliveredText, localeIdentifier);
  if (delivered.wordCount == 0 && delivered.characterCount == 0) return std::nullopt;
  const auto spoken = measurement(spokenText, localeIdentifier);

  const auto words = std::min(delivered.nonCJKWordCount, spoken.nonCJKWordCount);
  const auto cjkCharacters = std::min(delivered.cjkCharacterCount, spoken.cjkCharacterCount);
  const double typingSeconds = static_cast<double>(words) / kWordsPerMinute * 60 +
                               static_cast<double>(cjkCharacters) / kCJKCharactersPerMinute * 60;
  const double workflowSeconds =
      std::isfinite(elapsedSeconds) ? std::clamp(elapsedSeconds, 0.0, kMaximumWorkflowSeconds) : 0.0;
  return VoiceUsageSample{sessionID, delivered.wordCount, delivered.characterCount, typingSeconds,
                          workflowSeconds};
}

}  // namespace kiv
