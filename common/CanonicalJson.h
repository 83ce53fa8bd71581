#pragma once
// The one writer of JSON bytes that are hashed or framed. Its output is deterministic:
// object keys sorted by byte order, no white space, "/" never escaped, control characters
// escaped as JSON requires, a whole number written as an integer (1700000000000, not
// 1700000000000.0) and any other number in the shortest form that reads back to the same double.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

using Json = nlohmann::json;

// Strings inside `value` must be valid UTF-8 (see sanitizeUtf8). Non-finite numbers have no
// JSON form and are written as null.
std::string canonicalJson(const Json& value);

// Parses JSON text; std::nullopt-like failure is reported by an empty optional so callers
// decide their own error. Duplicate keys keep the last value, as nlohmann does.
std::optional<Json> parseJson(std::string_view text);

}  // namespace kiv
