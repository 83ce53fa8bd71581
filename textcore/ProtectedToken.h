#pragma once
// A span of a transcript that no automatic step may change: a web address, an e-mail address,
// a code identifier or a number. Positions are UTF-16 offsets into the scanned text.
#include "common/CanonicalJson.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// Declared in the order the scan applies its patterns, which is also their precedence.
enum class ProtectedTokenKind { url, email, codeIdentifier, number };

namespace ProtectedTokenKinds {
inline constexpr std::array<ProtectedTokenKind, 4> allCases = {
    ProtectedTokenKind::url, ProtectedTokenKind::email, ProtectedTokenKind::codeIdentifier,
    ProtectedTokenKind::number};
}

std::string_view rawValue(ProtectedTokenKind kind);
// Exactly the four raw values, letter case included.
std::optional<ProtectedTokenKind> protectedTokenKindFromRaw(std::string_view raw);

// Encoded as the raw value; decoding any other text throws std::invalid_argument.
void to_json(Json& json, ProtectedTokenKind kind);
void from_json(const Json& json, ProtectedTokenKind& kind);

struct ProtectedToken {
  ProtectedTokenKind kind = ProtectedTokenKind::url;
  std::string value;  // the matched text exactly as it stands in the scanned text
  std::int64_t utf16Offset = 0;
  std::int64_t utf16Length = 0;

  std::int64_t utf16End() const { return utf16Offset + utf16Length; }
  friend bool operator==(const ProtectedToken&, const ProtectedToken&) = default;
};

}  // namespace kiv

template <>
struct std::hash<kiv::ProtectedToken> {
  std::size_t operator()(const kiv::ProtectedToken& t) const noexcept;
};
