#include "textcore/SafetyText.h"

#include "common/TextUnits.h"
#include "textcore/TextBoundaries.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace kiv::safety_text {

bool inCategories(char32_t scalar, std::uint32_t mask) {
  return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & mask) != 0;
}

bool isLetterMarkOrNumber(char32_t scalar) {
  if (scalar < 0x80) {
    return (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z') ||
           (scalar >= '0' && scalar <= '9');
  }
  return inCategories(scalar, U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK);
}

bool hasWhiteSpaceProperty(char32_t scalar) {
  return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

bool joinsPrevious(char32_t scalar) {
  if (scalar < 0x300) return false;
  switch (u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_EXTEND:
    case U_GCB_ZWJ:
    case U_GCB_SPACING_MARK:
      return true;
    default:
      return false;
  }
}

bool joinsNext(char32_t scalar) {
  if (scalar < 0x600) return false;
  return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND;
}

namespace {

template <class Append>
void lowercaseInto(char32_t scalar, Append&& append) {
  if (scalar < 0x80) {
    append(scalar >= 'A' && scalar <= 'Z' ? scalar + 32 : scalar);
    return;
  }
  auto c = static_cast<UChar32>(scalar);
  if (!u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) {
    append(scalar);
    return;
  }
  UChar source[2];
  int32_t sourceLength = 0;
  U16_APPEND_UNSAFE(source, sourceLength, c);
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  // The root locale ("") applies no language rules; one scalar alone has no context.
  int32_t length = u_strToLower(lowered, 8, source, sourceLength, "", &status);
  if (U_FAILURE(status) || length > 8) {
    append(scalar);
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 out;
    U16_NEXT(lowered, i, length, out);
    append(static_cast<char32_t>(out));
  }
}

}  // namespace

void appendLowercase(std::u32string& out, char32_t scalar) {
  lowercaseInto(scalar, [&](char32_t c) { out.push_back(c); });
}

void appendLowercase(std::string& out, char32_t scalar) {
  lowercaseInto(scalar, [&](char32_t c) { appendScalar(out, c); });
}

std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  // Most texts are already composed; that is decided on the UTF-8 bytes without a copy.
  if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(piece);
  icu::UnicodeString normalized = normalizer->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

bool isWhitespaceOrNewline(char32_t scalar) {
  if (scalar >= 0x09 && scalar <= 0x0D) return true;
  if (scalar == 0x20 || scalar == 0x85) return true;
  if (scalar < 0x80) return false;
  return inCategories(scalar, U_GC_Z_MASK);
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  return trimScalars(text, isWhitespaceOrNewline);
}

std::size_t scalarCountUpTo(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80 && ++count > limit) break;
  }
  return count;
}

std::string excerpt(std::string_view text) { return std::string(prefixGraphemes(text, 64)); }

}  // namespace kiv::safety_text
