#pragma once
// Shared plumbing for enumerations stored and encoded by their raw value: lookup from a raw
// value (exact, letter case included) and JSON decoding that refuses any other text.
#include "common/CanonicalJson.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kiv {

template <class E, std::size_t N>
std::optional<E> caseWithRawValue(const std::array<E, N>& cases, std::string_view raw) {
  for (E c : cases)
    if (rawValue(c) == raw) return c;
  return std::nullopt;
}

// Throws std::invalid_argument when `json` is not one of the raw values.
template <class E>
E decodeRawValue(const Json& json, std::optional<E> (*fromRaw)(std::string_view), const char* what) {
  std::optional<E> parsed;
  if (json.is_string()) parsed = fromRaw(json.get_ref<const std::string&>());
  if (!parsed) throw std::invalid_argument(std::string("unknown ") + what);
  return *parsed;
}

}  // namespace kiv
