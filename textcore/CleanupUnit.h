#pragma once
// The working form of a transcript inside the cleanup engine: one user-perceived character (an
// extended grapheme cluster) and whether it lies inside a protected token. Every stage takes a
// list of units and returns a new one; a unit a stage creates is never protected. The character
// classes the stages ask about are worked out once, when a unit is made.
#include "textcore/ProtectedToken.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class CleanupUnit {
 public:
  explicit CleanupUnit(std::string_view character, bool isProtected = false);
  CleanupUnit(const CleanupUnit& other);
  CleanupUnit(CleanupUnit&& other) noexcept
      : storage_(other.storage_),
        size_(other.size_),
        canonicalScalar_(other.canonicalScalar_),
        classes_(other.classes_),
        isProtected_(other.isProtected_) {
    other.size_ = 0;  // the heap copy, if any, now belongs to this unit
  }
  CleanupUnit& operator=(const CleanupUnit& other);
  CleanupUnit& operator=(CleanupUnit&& other) noexcept {
    if (this != &other) {
      release();
      storage_ = other.storage_;
      size_ = other.size_;
      canonicalScalar_ = other.canonicalScalar_;
      classes_ = other.classes_;
      isProtected_ = other.isProtected_;
      other.size_ = 0;
    }
    return *this;
  }
  ~CleanupUnit() { release(); }

  std::string_view character() const { return {isInline() ? storage_.bytes : storage_.heap, size_}; }
  bool isProtected() const { return isProtected_; }

  // Every scalar has the White_Space property.
  bool isWhitespace() const { return classes_ & kWhitespace; }
  bool hasVisibleContent() const { return !isWhitespace(); }
  // Every scalar is a control, format, surrogate, private-use or unassigned code point.
  bool isUnsafeStandaloneControl() const { return classes_ & kUnsafeControl; }
  // Every scalar is a letter, mark, number or connector punctuation, or an apostrophe (' or ’).
  bool isEnglishWordCharacter() const { return classes_ & kEnglishWord; }
  // At least one scalar is a letter or a number.
  bool beginsWord() const { return classes_ & kBeginsWord; }
  // At least one scalar is kana, a CJK ideograph or half-width katakana.
  bool isJapaneseText() const { return classes_ & kJapanese; }

  // The character is canonically equivalent to the single scalar `c`.
  bool is(char32_t c) const { return canonicalScalar_ == c; }
  // The character is canonically equivalent to one of the scalars of `set`.
  bool isIn(std::u32string_view set) const {
    return canonicalScalar_ != 0 && set.find(canonicalScalar_) != std::u32string_view::npos;
  }
  // The character's scalar when it is written as exactly one (before any normalization); else 0.
  char32_t soleScalar() const;

  // Canonically equivalent characters, whatever the protection.
  bool sameCharacter(const CleanupUnit& other) const {
    if (canonicalScalar_ != 0 || other.canonicalScalar_ != 0) return canonicalScalar_ == other.canonicalScalar_;
    return sameLongCharacter(other);
  }
  // Same protection and canonically equivalent characters.
  friend bool operator==(const CleanupUnit& a, const CleanupUnit& b);

 private:
  enum : std::uint8_t {
    kWhitespace = 1,
    kUnsafeControl = 2,
    kEnglishWord = 4,
    kBeginsWord = 8,
    kJapanese = 16,
  };
  // A transcript holds one unit per character, so a unit is kept small: up to eight bytes of
  // UTF-8 (ASCII, kana and kanji, most emoji) sit inline; longer characters own a heap copy.
  static constexpr std::uint32_t kInlineBytes = 8;
  bool isInline() const { return size_ <= kInlineBytes; }
  void assignBytes(std::string_view bytes);
  void release() {
    if (!isInline()) delete[] storage_.heap;
    size_ = 0;
  }
  bool sameLongCharacter(const CleanupUnit& other) const;

  union {
    char bytes[kInlineBytes];
    char* heap;
  } storage_;
  std::uint32_t size_ = 0;
  char32_t canonicalScalar_ = 0;  // the NFC form when that is one scalar, else 0
  std::uint8_t classes_ = 0;
  bool isProtected_ = false;
};

using CleanupUnits = std::vector<CleanupUnit>;

// Unit lists as long as a transcript are the cleanup's only large allocations. Each thread keeps
// the storage of the last few lists it gave back for its next stage or call, so a stage that
// builds a new list takes one here and gives its input back, and a steady stream of transcripts
// does not map and fault in fresh memory every time. Only capacity is kept, never content.
namespace CleanupUnitBuffers {
CleanupUnits take();
void give(CleanupUnits&& buffer);
}  // namespace CleanupUnitBuffers

// Kana, CJK ideographs and half-width katakana: the scalars that make a character Japanese text.
bool isJapaneseScalar(char32_t c);

// Appends one unit per character of `text`, whose character boundaries are `boundaryBits` (bit o
// set when UTF-16 offset o is a boundary, as GraphemeSegmenter::boundaryBits gives them). A
// character is protected when its UTF-16 range shares a unit with one of `tokens` (token order,
// UTF-16 offsets into `text`).
void appendCleanupUnits(CleanupUnits& units, std::string_view text, const std::vector<std::uint64_t>& boundaryBits,
                        const std::vector<ProtectedToken>& tokens);
// One unprotected unit per character of `text`: the form of phrases and replacements.
CleanupUnits cleanupUnitsOf(std::string_view text);
// The characters of the units, concatenated in order.
std::string textOf(const CleanupUnits& units);
// The characters of `units` from `start` equal those of `phrase` (canonical equivalence), and
// when `requireUnprotected` none of them is protected. False when the phrase does not fit.
bool matchesAt(const CleanupUnits& units, std::size_t start, const CleanupUnits& phrase,
               bool requireUnprotected = true);

// The character sets of the cleanup stages, each in the order the engine holds it.
namespace CleanupCharacterSets {
inline constexpr std::u32string_view closingMarks = U",.!?;:)]}、。！？」』）】";
inline constexpr std::u32string_view openingBrackets = U"([{「『（【";
inline constexpr std::u32string_view japaneseSpacingMarks = U"、。！？,.!?";
inline constexpr std::u32string_view englishSpacingMarks = U",.!?;:";
inline constexpr std::u32string_view englishSentenceEnds = U".!?";
}  // namespace CleanupCharacterSets

}  // namespace kiv
