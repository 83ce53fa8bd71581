#include "textcore/CleanupUnit.h"

#include "common/TextUnits.h"
#include "textcore/SafetyText.h"
#include "textcore/TextBoundaries.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace kiv {
namespace {

// What the unit tests need to know of one scalar, packed in a byte.
enum : std::uint8_t {
  kScalarWhitespace = 1,
  kScalarUnsafeControl = 2,
  kScalarEnglishWord = 4,
  kScalarBeginsWord = 8,
  kScalarJapanese = 16,
  kScalarNfcStable = 32,  // NFC leaves the scalar alone wherever it stands (no combining class)
  kScalarKnown = 128,
};

std::uint8_t computeScalarInfo(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  const auto mask = U_MASK(u_charType(u));
  const auto letter = U_GC_L_MASK, mark = U_GC_M_MASK, number = U_GC_N_MASK;
  std::uint8_t info = kScalarKnown;
  if (u_hasBinaryProperty(u, UCHAR_WHITE_SPACE)) info |= kScalarWhitespace;
  if (mask & (U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK | U_GC_CN_MASK)) info |= kScalarUnsafeControl;
  if ((mask & (letter | mark | number | U_GC_PC_MASK)) || c == 0x27 || c == 0x2019) info |= kScalarEnglishWord;
  if (mask & (letter | number)) info |= kScalarBeginsWord;
  if (isJapaneseScalar(c)) info |= kScalarJapanese;
  if (c < 0x80 || (u_getIntPropertyValue(u, UCHAR_NFC_QUICK_CHECK) == UNORM_YES && u_getCombiningClass(u) == 0))
    info |= kScalarNfcStable;
  return info;
}

// Every character of every transcript is classified, so the answers for the Basic Multilingual
// Plane are remembered once worked out. Two threads that race on one entry store the same value.
std::uint8_t scalarInfo(char32_t c) {
  static std::array<std::atomic<std::uint8_t>, 0x10000> known{};
  if (c >= 0x10000) return computeScalarInfo(c);
  std::uint8_t info = known[c].load(std::memory_order_relaxed);
  if (info == 0) {
    info = computeScalarInfo(c);
    known[c].store(info, std::memory_order_relaxed);
  }
  return info;
}

// The NFC form of a character when it is a single scalar; 0 otherwise. Nearly every character is
// one scalar that NFC leaves alone, which the quick-check property answers without normalizing.
char32_t canonicalScalarOf(std::string_view character, char32_t sole, bool allStable) {
  if (sole != 0 && allStable) return sole;
  if (sole == 0 && allStable) return 0;  // already NFC and more than one scalar
  const std::string nfc = safety_text::nfc(character);
  std::size_t pos = 0;
  if (nfc.empty()) return 0;
  char32_t first = decodeScalar(nfc, pos);
  return pos == nfc.size() ? first : 0;
}

}  // namespace

namespace CleanupUnitBuffers {
namespace {
constexpr std::size_t kMostKept = 3;
constexpr std::size_t kLargestKept = 100000;  // units; the longest bound the engine allows
std::vector<CleanupUnits>& spares() {
  thread_local std::vector<CleanupUnits> pool;
  return pool;
}
}  // namespace

CleanupUnits take() {
  auto& pool = spares();
  if (pool.empty()) return {};
  CleanupUnits buffer = std::move(pool.back());
  pool.pop_back();
  return buffer;
}

void give(CleanupUnits&& buffer) {
  auto& pool = spares();
  buffer.clear();
  if (pool.size() < kMostKept && buffer.capacity() > 0 && buffer.capacity() <= kLargestKept)
    pool.push_back(std::move(buffer));
}
}  // namespace CleanupUnitBuffers

bool isJapaneseScalar(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9D) || (c >= 0x31F0 && c <= 0x31FF);
}

CleanupUnit::CleanupUnit(std::string_view character, bool isProtected) : isProtected_(isProtected) {
  assignBytes(character);
  constexpr std::uint8_t everyScalar = kScalarWhitespace | kScalarUnsafeControl | kScalarEnglishWord | kScalarNfcStable;
  std::uint8_t all = everyScalar, any = 0;
  std::size_t scalars = 0;
  char32_t last = 0;
  for (std::size_t pos = 0; pos < character.size();) {
    last = decodeScalar(character, pos);
    ++scalars;
    const std::uint8_t info = scalarInfo(last);
    all &= info;
    any |= info;
  }
  if (scalars == 0) all = 0;
  canonicalScalar_ = canonicalScalarOf(character, scalars == 1 ? last : 0, (all & kScalarNfcStable) != 0);
  classes_ = static_cast<std::uint8_t>(((all & kScalarWhitespace) ? kWhitespace : 0) |
                                       ((all & kScalarUnsafeControl) ? kUnsafeControl : 0) |
                                       ((all & kScalarEnglishWord) ? kEnglishWord : 0) |
                                       ((any & kScalarBeginsWord) ? kBeginsWord : 0) |
                                       ((any & kScalarJapanese) ? kJapanese : 0));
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

void appendCleanupUnits(CleanupUnits& units, std::string_view text, const std::vector<std::uint64_t>& boundaryBits,
                        const std::vector<ProtectedToken>& tokens) {
  auto isBoundary = [&](std::size_t offset) {
    return offset / 64 < boundaryBits.size() && ((boundaryBits[offset / 64] >> (offset % 64)) & 1) != 0;
  };
  std::size_t cursor = 0;  // tokens arrive in text order, so one cursor walks them forward
  auto emit = [&](std::size_t startByte, std::size_t endByte, std::int64_t startUnit, std::int64_t endUnit) {
    while (cursor < tokens.size() && tokens[cursor].utf16End() <= startUnit) ++cursor;
    const bool isProtected = cursor < tokens.size() && tokens[cursor].utf16Offset < endUnit;
    units.emplace_back(text.substr(startByte, endByte - startByte), isProtected);
  };
  // Walk the UTF-8 bytes: a scalar of four bytes is two UTF-16 units, any other one. A character
  // ends where the next scalar starts on a boundary.
  std::size_t characterByte = 0, byte = 0, unit = 0, characterUnit = 0;
  while (byte < text.size()) {
    if (byte > 0 && isBoundary(unit)) {
      emit(characterByte, byte, static_cast<std::int64_t>(characterUnit), static_cast<std::int64_t>(unit));
      characterByte = byte;
      characterUnit = unit;
    }
    const auto lead = static_cast<unsigned char>(text[byte]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    byte = std::min(byte + length, text.size());
    unit += length == 4 ? 2 : 1;
  }
  if (byte > characterByte)
    emit(characterByte, byte, static_cast<std::int64_t>(characterUnit), static_cast<std::int64_t>(unit));
}

CleanupUnits cleanupUnitsOf(std::string_view text) {
  CleanupUnits units;
  if (text.empty()) return units;
  thread_local GraphemeSegmenter segmenter;
  const icu::UnicodeString utf16 =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  appendCleanupUnits(units, text, segmenter.boundaryBits(utf16), {});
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
