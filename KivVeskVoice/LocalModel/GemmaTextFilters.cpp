#include "KivVeskVoice/LocalModel/GemmaTextFilters.h"

#include "common/TextUnits.h"
#include "textcore/SafetyText.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace kiv::GemmaTextFilters {
namespace {

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

}  // namespace

std::string promptSafe(std::string_view text, std::int64_t maximumScalars) {
  auto limit = static_cast<std::size_t>(std::clamp<std::int64_t>(maximumScalars, 0, 100000));
  std::string out = withoutControlCharacters(prefixScalars(text, limit));
  // Both replacements keep the scalar count, so the limit still holds.
  replaceAll(out, "<|", "\xEF\xBC\x9C|");
  replaceAll(out, "|>", "|\xEF\xBC\x9E");
  return out;
}

std::string withoutControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = decodeScalar(text, i);
    auto category = u_charType(static_cast<UChar32>(c));
    bool control = category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
    if (control && c != U'\t' && c != U'\n') continue;
    appendScalar(out, c);
  }
  return out;
}

std::string escapedMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the bytes: what one replacement inserts is never seen by the next.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string sanitizedOutput(std::string_view text) {
  std::string s(text);
  if (auto end = s.find("<turn|>"); end != std::string::npos) s.resize(end);
  for (std::size_t pos; (pos = s.find("<|turn>model")) != std::string::npos;) s.erase(pos, 12);
  s = std::string(safety_text::trimWhitespaceAndNewlines(s));
  const std::string_view fence = "```";
  if (s.size() >= fence.size() && s.starts_with(fence) && s.ends_with(fence)) {
    // Fences are ASCII, so three characters are three bytes.
    s = s.size() <= 6 ? std::string() : s.substr(3, s.size() - 6);
    s = std::string(safety_text::trimWhitespaceAndNewlines(s));
  }
  return s;
}

std::string languageCode(std::string_view localeIdentifier) {
  std::string id(localeIdentifier);
  // Accepts both "ja-JP" and "ja_JP".
  return icu::Locale::createCanonical(id.c_str()).getLanguage();
}

std::string languageName(std::string_view localeIdentifier) {
  std::string id(localeIdentifier);
  std::string code = languageCode(id);
  if (code.empty()) return id;
  icu::UnicodeString name;
  icu::Locale(code.c_str()).getDisplayLanguage(icu::Locale("en_US"), name);
  std::string result;
  name.toUTF8String(result);
  // ICU echoes the code back when it has no name for it.
  if (result.empty() || result == code) return id;
  return result;
}

}  // namespace kiv::GemmaTextFilters
