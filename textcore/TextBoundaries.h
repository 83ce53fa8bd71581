#pragma once
// Small Unicode helpers shared by the text-core rules: the newline class, trimming by scalar
// class, and grapheme-cluster boundaries in UTF-8 or UTF-16 offsets.
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/TextUnits.h"

namespace kiv {

// Line feed, vertical tab, form feed, carriage return, next line, line and paragraph separator.
bool isNewlineScalar(char32_t c);

// Strips scalars for which `drop` holds from both ends.
template <class Pred>
std::string_view trimScalars(std::string_view s, Pred&& drop) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!drop(decodeScalar(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    if (!drop(decodeScalar(s, probe))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Grapheme-cluster boundaries, from 0 to the end inclusive: byte offsets of UTF-8 text, or
// UTF-16 offsets of a UnicodeString. Making the ICU iterator costs more than segmenting a
// short text, so a caller that segments many texts keeps one segmenter for all of them.
class GraphemeSegmenter {
 public:
  GraphemeSegmenter();
  ~GraphemeSegmenter();
  GraphemeSegmenter(const GraphemeSegmenter&) = delete;
  GraphemeSegmenter& operator=(const GraphemeSegmenter&) = delete;

  std::vector<std::size_t> boundaries(std::string_view utf8);
  std::vector<std::int32_t> boundaries(const icu::UnicodeString& text);
  // The same boundaries as a bit set over offsets 0 to length: bit o of word o / 64 is set
  // when offset o is a boundary. An eighth of the memory of the offsets for long texts.
  std::vector<std::uint64_t> boundaryBits(const icu::UnicodeString& text);

 private:
  template <class Emit>
  void walk(const icu::UnicodeString& text, Emit&& emit);

  std::unique_ptr<icu::BreakIterator> iterator_;
};

std::vector<std::size_t> graphemeBoundaries(std::string_view utf8);

// Sets `out` to the UTF-16 form of valid UTF-8 text, reusing its buffer when large enough.
void assignUtf8(icu::UnicodeString& out, std::string_view utf8);
std::vector<std::int32_t> graphemeBoundaries(const icu::UnicodeString& text);

}  // namespace kiv
