#pragma once
// How the first-voice trial compares texts: by canonical equivalence (both sides decomposed),
// case-sensitively, with nothing trimmed or folded. A match of the transcript must start and
// end on grapheme-cluster boundaries of the field, so a plain letter never matches one that
// carries a combining mark. The trial evaluates on every keystroke of the test field, so the
// matcher keeps its buffers and its break iterator between calls.
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>

namespace kiv {

class VoiceOnboardingTextMatcher {
 public:
  VoiceOnboardingTextMatcher();
  ~VoiceOnboardingTextMatcher();
  VoiceOnboardingTextMatcher(const VoiceOnboardingTextMatcher&) = delete;
  VoiceOnboardingTextMatcher& operator=(const VoiceOnboardingTextMatcher&) = delete;

  // Canonically equivalent texts.
  bool equivalent(std::string_view a, std::string_view b);
  // `needle` occurs in `field` on whole grapheme clusters; an empty needle always does.
  bool contains(std::string_view field, std::string_view needle);

 private:
  void decompose(std::string_view utf8, icu::UnicodeString& out);

  icu::UnicodeString source_;
  icu::UnicodeString first_;
  icu::UnicodeString second_;
  std::unique_ptr<icu::BreakIterator> graphemes_;
};

}  // namespace kiv
