#include "KivVeskVoice/Speech/SpeechText.h"

#include "common/TextUnits.h"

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

std::string_view lastCharacter(std::string_view text) {
  std::size_t count = graphemeCount(text);
  if (count == 0) return {};
  return text.substr(prefixGraphemes(text, count - 1).size());
}

}  // namespace kiv::speechtext
