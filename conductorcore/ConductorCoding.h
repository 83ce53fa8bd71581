#pragma once
// JSON forms of the action model. Decoding reads types only and checks no rule of the model:
// a decoded value has passed none of the validating initializers.
#include "common/CanonicalJson.h"
#include "common/Uuid.h"
#include "conductorcore/ConductorDate.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv {

struct ConductorDecodingError {
  enum class Kind { typeMismatch, keyNotFound, dataCorrupted };
  Kind kind;
  std::string description;
  friend bool operator==(const ConductorDecodingError&, const ConductorDecodingError&) = default;
};

template <class T>
using ConductorDecoded = std::expected<T, ConductorDecodingError>;

namespace conductor_coding {

inline constexpr std::string_view oneKeyDescription = "Invalid number of keys found, expected one.";

std::unexpected<ConductorDecodingError> typeMismatch(std::string description);
std::unexpected<ConductorDecodingError> dataCorrupted(std::string description);

ConductorDecoded<const Json*> member(const Json& object, std::string_view key);
ConductorDecoded<std::string> string(const Json& object, std::string_view key);
ConductorDecoded<std::int64_t> integer(const Json& object, std::string_view key);
ConductorDecoded<bool> boolean(const Json& object, std::string_view key);
ConductorDecoded<ConductorDate> date(const Json& object, std::string_view key);
ConductorDecoded<Uuid> uuid(const Json& object, std::string_view key);
ConductorDecoded<void> requireObject(const Json& value);

// For a payload enumeration written as a one-key object: the one key of `object` that is
// among `caseNames`. Other keys are not counted; none or several case keys fail.
ConductorDecoded<std::string> singleCaseKey(const Json& object, std::span<const std::string_view> caseNames);

// The case whose raw text (listed in declaration order) equals `raw`, letter case included.
template <class E, std::size_t N>
std::optional<E> caseFromRaw(const std::array<std::string_view, N>& rawValues, std::string_view raw) {
  for (std::size_t i = 0; i < N; ++i)
    if (rawValues[i] == raw) return static_cast<E>(i);
  return std::nullopt;
}

inline Json dateJson(ConductorDate date) { return Json(millisecondsSince1970(date)); }

}  // namespace conductor_coding
}  // namespace kiv
