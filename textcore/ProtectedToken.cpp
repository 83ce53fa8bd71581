#include "textcore/ProtectedToken.h"

#include "textcore/RawValueCoding.h"

namespace kiv {

std::string_view rawValue(ProtectedTokenKind kind) {
  switch (kind) {
    case ProtectedTokenKind::url: return "url";
    case ProtectedTokenKind::email: return "email";
    case ProtectedTokenKind::codeIdentifier: return "codeIdentifier";
    case ProtectedTokenKind::number: return "number";
  }
  return "url";
}

std::optional<ProtectedTokenKind> protectedTokenKindFromRaw(std::string_view raw) {
  return caseWithRawValue(ProtectedTokenKinds::allCases, raw);
}

void to_json(Json& json, ProtectedTokenKind kind) { json = std::string(rawValue(kind)); }

void from_json(const Json& json, ProtectedTokenKind& kind) {
  kind = decodeRawValue(json, protectedTokenKindFromRaw, "protected token kind");
}

}  // namespace kiv

std::size_t std::hash<kiv::ProtectedToken>::operator()(const kiv::ProtectedToken& t) const noexcept {
  std::size_t h = std::hash<std::string>()(t.value);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(static_cast<std::size_t>(t.kind));
  mix(static_cast<std::size_t>(t.utf16Offset));
  mix(static_cast<std::size_t>(t.utf16Length));
  return h;
}
