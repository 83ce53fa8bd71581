#include "textcore/TextBoundaries.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace kiv {

bool isNewlineScalar(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

namespace {

template <class Offset, class Attach>
std::vector<Offset> collectBoundaries(Offset length, Attach&& attach) {
  std::vector<Offset> out{0};
  if (length == 0) return out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it || !attach(*it, status) || U_FAILURE(status)) {
    out.push_back(length);
    return out;
  }
  it->first();
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) out.push_back(static_cast<Offset>(b));
  if (out.back() != length) out.push_back(length);
  return out;
}

}  // namespace

std::vector<std::size_t> graphemeBoundaries(std::string_view utf8) {
  UText* text = nullptr;
  auto out = collectBoundaries<std::size_t>(utf8.size(), [&](icu::BreakIterator& it, UErrorCode& status) {
    text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (U_FAILURE(status)) return false;
    it.setText(text, status);
    return true;
  });
  if (text) utext_close(text);
  return out;
}

std::vector<std::int32_t> graphemeBoundaries(const icu::UnicodeString& text) {
  return collectBoundaries<std::int32_t>(text.length(), [&](icu::BreakIterator& it, UErrorCode&) {
    it.setText(text);
    return true;
  });
}

}  // namespace kiv
