#pragma once
// A replacement-rules text of a given number of scalars, as the dictionary editor holds it:
// English and Japanese rule lines, LF and CR LF ends, blank lines of ideographic spaces.
#include "common/TextUnits.h"

#include <cstddef>
#include <string>

namespace kiv::bench {

inline std::string dictionaryRulesText(std::size_t scalars) {
  const char* lines[] = {"kiv voice => KivVoice\r\n", "ジェマ => Gemma\n", "  \u3000\n",
                         "whisper cpp => whisper.cpp\n"};
  std::string text;
  for (std::size_t i = 0; scalarCount(text) < scalars; ++i) text += lines[i % 4];
  return std::string(prefixScalars(text, scalars));
}

}  // namespace kiv::bench
