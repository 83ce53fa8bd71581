#include "KivVeskVoice/ConductorExecutor/ConductorFileURL.h"

#include "conductorcore/ConductorValidation.h"

namespace kiv::ConductorFileURL {

namespace {

bool isUnreservedOrSlash(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

}  // namespace

std::string directoryURL(std::string_view absolutePath) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : absolutePath) {
    if (isUnreservedOrSlash(c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 0x0F];
    }
  }
  if (!url.ends_with('/')) url += '/';
  return url;
}

std::optional<std::string> path(std::string_view url) {
  const auto components = ConductorValidation::urlComponents(url);
  if (!components || components->scheme.size() != 4) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((components->scheme[i] | 0x20) != "file"[i]) return std::nullopt;
  }
  auto decoded = percentDecoded(components->path);
  if (!decoded || !decoded->starts_with('/')) return std::nullopt;
  while (decoded->size() > 1 && decoded->ends_with('/')) decoded->pop_back();
  return decoded;
}

}  // namespace kiv::ConductorFileURL
