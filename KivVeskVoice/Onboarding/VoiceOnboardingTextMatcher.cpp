#include "KivVeskVoice/Onboarding/VoiceOnboardingTextMatcher.h"

#include "textcore/TextBoundaries.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>

#include <functional>
#include <string_view>

namespace kiv {

VoiceOnboardingTextMatcher::VoiceOnboardingTextMatcher() = default;
VoiceOnboardingTextMatcher::~VoiceOnboardingTextMatcher() = default;

void VoiceOnboardingTextMatcher::decompose(std::string_view utf8, icu::UnicodeString& out) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  assignUtf8(source_, utf8);
  if (U_SUCCESS(status)) nfd->normalize(source_, out, status);
  // ICU fails here only without its data; the text as given is the best there is then.
  if (U_FAILURE(status)) out = source_;
}

bool VoiceOnboardingTextMatcher::equivalent(std::string_view a, std::string_view b) {
  if (a == b) return true;
  decompose(a, first_);
  decompose(b, second_);
  return first_ == second_;
}

bool VoiceOnboardingTextMatcher::contains(std::string_view field, std::string_view needle) {
  decompose(field, first_);
  decompose(needle, second_);
  const std::u16string_view hay(first_.getBuffer(), static_cast<std::size_t>(first_.length()));
  const std::u16string_view pattern(second_.getBuffer(), static_cast<std::size_t>(second_.length()));
  if (pattern.empty()) return true;
  if (pattern.size() > hay.size()) return false;

  UErrorCode status = U_ZERO_ERROR;
  if (!graphemes_) {
    graphemes_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) graphemes_.reset();
    status = U_ZERO_ERROR;
  }
  // The iterator reads the decomposed field in place, without a copy.
  UText* text = utext_openUChars(nullptr, first_.getBuffer(), first_.length(), &status);
  if (graphemes_ && U_SUCCESS(status)) graphemes_->setText(text, status);
  const bool canCheck = graphemes_ && U_SUCCESS(status);
  auto onBoundary = [&](std::size_t offset) {
    if (offset == 0 || offset == hay.size()) return true;
    // Without a break iterator no inner offset can be shown to be a boundary.
    return canCheck && graphemes_->isBoundary(static_cast<int32_t>(offset));
  };

  bool found = false;
  const std::boyer_moore_horspool_searcher searcher(pattern.begin(), pattern.end());
  for (auto from = hay.begin(); from != hay.end();) {
    const auto begin = searcher(from, hay.end()).first;
    if (begin == hay.end()) break;
    const auto start = static_cast<std::size_t>(begin - hay.begin());
    if (onBoundary(start) && onBoundary(start + pattern.size())) {
      found = true;
      break;
    }
    from = begin + 1;
  }
  // The iterator keeps no pointer into the buffer once the text is closed.
  if (canCheck) graphemes_->setText(icu::UnicodeString());
  utext_close(text);
  return found;
}

}  // namespace kiv
