#include "KivVeskVoice/HotKeysInsertion/TISKeyboardLayoutTranslator.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "common/TextUnits.h"

namespace kiv {

namespace {

constexpr std::size_t kMaximumUtf16Units = 8;
constexpr std::uint16_t kHighestKeyCode = 127;

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Composed and lower-cased with a fixed locale, so the comparison never depends on the user's.
// ASCII is already composed and lower-cases the same in every fixed locale: the fast path
// keeps a 128-key scan cheap.
std::string comparisonForm(std::string_view text) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString composed = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
  if (U_FAILURE(status)) return {};
  static const icu::Locale posix("en_US_POSIX");
  composed.toLower(posix);
  std::string out;
  composed.toUTF8String(out);
  return out;
}

}  // namespace

std::optional<std::string> TISKeyboardLayoutTranslator::unmodifiedLabel(std::uint16_t keyCode) const {
  auto text = layout_->translateUnmodified(keyCode);
  if (!text || text->empty() || utf16Count(*text) > kMaximumUtf16Units) return std::nullopt;
  return text;
}

std::optional<std::uint16_t> TISKeyboardLayoutTranslator::unmodifiedKeyCode(std::string_view character) const {
  std::string target = comparisonForm(character);
  if (target.empty()) return std::nullopt;
  for (std::uint16_t code = 0; code <= kHighestKeyCode; ++code) {
    auto text = unmodifiedLabel(code);
    if (text && comparisonForm(*text) == target) return code;
  }
  return std::nullopt;
}

}  // namespace kiv
