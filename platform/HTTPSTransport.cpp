#include "platform/HTTPSTransport.h"

#include <algorithm>

namespace kiv {

namespace {
char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::optional<std::string> httpHeaderValue(const HTTPHeaderFields& fields, std::string_view name) {
  for (const auto& [field, value] : fields) {
    if (std::ranges::equal(field, name, [](char a, char b) { return lowerASCII(a) == lowerASCII(b); }))
      return value;
  }
  return std::nullopt;
}

}  // namespace kiv
