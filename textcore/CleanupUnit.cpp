#include "textcore/CleanupUnit.h"

#include "common/TextUnits.h"
#include "textcore/SafetyText.h"
#include "textcore/TextBoundaries.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kiv {
namespace {

struct ScalarClasses {
  bool whitespace, unsafeControl, englishWord, beginsWord, japanese;
};

ScalarClasses classify(char32_t c) {
  const auto mask = U_MASK(u_charType(static_cast<UChar32>(c)));
  const auto letter = U_GC_L_MASK, mark = U_GC_M_MASK, number = U_GC_N_MASK;
  return {
      u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0,
      (mask & (U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK | U_GC_CN_MASK)) != 0,
      (mask & (letter | mark | number | U_GC_PC_MASK)) != 0 || c == 0x27 || c == 0x2019,
      (mask & (letter | number)) != 0,
      isJapaneseScalar(c),
  };
}

// ASCII is most of every transcript: its classes are looked up, not asked of ICU each time.
const std::array<ScalarClasses, 128>& asciiClasses() {
  static const std::array<ScalarClasses, 128> table = [] {
    std::array<ScalarClasses, 128> t{};
    for (char32_t c = 0; c < 128; ++c) t[c] = classify(c);
    return t;
  }();
  return table;
}

ScalarClasses classesOf(char32_t c) { return c < 128 ? asciiClasses()[c] : classify(c); }

// The NFC form of a character when it is a single scalar; 0 otherwise. Nearly every character is
// one scalar that NFC leaves alone, which the quick-check property answers without normalizing.
char32_t canonicalScalarOf(std::string_view character, char32_t sole, bool allQuickYes) {
  if (sole != 0 && (sole < 0x80 || allQuickYes)) return sole;
  if (sole == 0 && allQuickYes) return 0;  // already NFC and more than one scalar
  const std::string nfc = safety_text::nfc(character);
  std::size_t pos = 0;
  if (nfc.empty()) return 0;
  char32_t first = decodeScalar(nfc, pos);
  return pos == nfc.size() ? first : 0;
}

}  // namespace

bool isJapaneseScalar(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9D) || (c >= 0x31F0 && c <= 0x31FF);
}

CleanupUnit::CleanupUnit(std::string_view character, bool isProtected) : isProtected_(isProtected) {
  assignBytes(character);
  bool all[3] = {true, true, true};  // whitespace, unsafe control, English word
  bool any[2] = {false, false};      // begins word, Japanese
  bool allQuickYes = true;           // NFC quick check "yes" and no combining class
  std::size_t scalars = 0;
  char32_t last = 0;
  for (std::size_t pos = 0; pos < character.size();) {
    last = decodeScalar(character, pos);
    ++scalars;
    const ScalarClasses c = classesOf(last);
    all[0] = all[0] && c.whitespace;
    all[1] = all[1] && c.unsafeControl;
    all[2] = all[2] && c.englishWord;
    any[0] = any[0] || c.beginsWord;
    any[1] = any[1] || c.japanese;
    if (last >= 0x80 && allQuickYes) {
      allQuickYes = u_getIntPropertyValue(static_cast<UChar32>(last), UCHAR_NFC_QUICK_CHECK) == UNORM_YES &&
                    u_getCombiningClass(static_cast<UChar32>(last)) == 0;
    }
  }
  if (scalars == 0) all[0] = all[1] = all[2] = false;
  canonicalScalar_ = canonicalScalarOf(character, scalars == 1 ? last : 0, allQuickYes);
  classes_ = static_cast<std::uint8_t>((all[0] ? kWhitespace : 0) | (all[1] ? kUnsafeControl : 0) |
                                       (all[2] ? kEnglishWord : 0) | (any[0] ? kBeginsWord : 0) |
                                       (any[1] ? kJapanese : 0));
}

CleanupUnit::CleanupUnit(const CleanupUnit& other)
    : canonicalScalar_(other.canonicalScalar_), classes_(other.classes_), isProtected_(other.isProtected_) {
  assignBytes(other.character());
}

CleanupUnit& CleanupUnit::operator=(const CleanupUnit& other) {
  if (this != &other) {
    release();
    assignBytes(other.character());
    canonicalScalar_ = other.canonicalScalar_;
    classes_ = other.classes_;
    isProtected_ = other.isProtected_;
  }
  return *this;
}

void CleanupUnit::assignBytes(std::string_view bytes) {
  size_ = static_cast<std::uint32_t>(bytes.size());
  char* target = storage_.bytes;
  if (!isInline()) target = storage_.heap = new char[bytes.size()];
  if (!bytes.empty()) std::memcpy(target, bytes.data(), bytes.size());
}

char32_t CleanupUnit::soleScalar() const {
  const std::string_view c = character();
  if (c.empty()) return 0;
  std::size_t pos = 0;
  const char32_t first = decodeScalar(c, pos);
  return pos == c.size() ? first : 0;
}

bool CleanupUnit::sameLongCharacter(const CleanupUnit& other) const {
  return character() == other.character() || safety_text::nfc(character()) == safety_text::nfc(other.character());
}

bool operator==(const CleanupUnit& a, const CleanupUnit& b) {
  return a.isProtected_ == b.isProtected_ && a.sameCharacter(b);
}

void appendCleanupUnits(CleanupUnits& units, std::string_view text, const std::vector<ProtectedToken>& tokens) {
  if (text.empty()) return;
  const icu::UnicodeString utf16 =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  thread_local GraphemeSegmenter segmenter;
  const std::vector<std::int32_t> boundaries = segmenter.boundaries(utf16);
  std::size_t byte = 0;
  std::int32_t unit = 0;
  std::size_t cursor = 0;  // tokens arrive in text order, so one cursor walks them forward
  for (std::size_t k = 1; k < boundaries.size(); ++k) {
    // Walk the UTF-8 bytes alongside: a scalar of four bytes is two UTF-16 units, any other one.
    const std::size_t startByte = byte;
    const std::int32_t startUnit = unit;
    while (unit < boundaries[k] && byte < text.size()) {
      const auto lead = static_cast<unsigned char>(text[byte]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      byte = std::min(byte + length, text.size());
      unit += length == 4 ? 2 : 1;
    }
    while (cursor < tokens.size() && tokens[cursor].utf16End() <= startUnit) ++cursor;
    const bool isProtected = cursor < tokens.size() && tokens[cursor].utf16Offset < unit;
    units.emplace_back(text.substr(startByte, byte - startByte), isProtected);
  }
}

CleanupUnits cleanupUnitsOf(std::string_view text) {
  CleanupUnits units;
  appendCleanupUnits(units, text, {});
  return units;
}

std::string textOf(const CleanupUnits& units) {
  std::size_t size = 0;
  for (const auto& u : units) size += u.character().size();
  std::string out;
  out.reserve(size);
  for (const auto& u : units) out += u.character();
  return out;
}

bool matchesAt(const CleanupUnits& units, std::size_t start, const CleanupUnits& phrase, bool requireUnprotected) {
  if (start > units.size() || phrase.size() > units.size() - start) return false;
  for (std::size_t k = 0; k < phrase.size(); ++k) {
    const CleanupUnit& u = units[start + k];
    if (requireUnprotected && u.isProtected()) return false;
    if (!u.sameCharacter(phrase[k])) return false;
  }
  return true;
}

}  // namespace kiv
