#include "KivVeskVoice/Speech/SpeechText.h"

#include "common/TextUnits.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include <array>

namespace kiv::speechtext {

std::string localeLanguageCode(std::string_view identifier) {
  // A null identifier would mean the process default locale to ICU; empty means none.
  std::string id(identifier);
  std::array<char, ULOC_LANG_CAPACITY> buffer{};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = uloc_getLanguage(id.c_str(), buffer.data(), buffer.size(), &status);
  if (U_FAILURE(status) || length <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

bool isWhiteSpace(char32_t scalar) { return u_isUWhiteSpace(static_cast<UChar32>(scalar)) != 0; }

std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!isWhiteSpace(decodeScalar(text, next))) break;
    begin = next;
  }
  // Walk forward remembering where the last non-white scalar ended: UTF-8 is not decoded
  // backwards anywhere else in the project.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    char32_t scalar = decodeScalar(text, pos);
    if (!isWhiteSpace(scalar)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::string_view lastCharacter(std::string_view text) {
  std::size_t count = graphemeCount(text);
  if (count == 0) return {};
  return text.substr(prefixGraphemes(text, count - 1).size());
}

}  // namespace kiv::speechtext
