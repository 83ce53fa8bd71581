#include "conductorcore/ConductorCoding.h"

#include <limits>

namespace kiv::conductor_coding {

std::unexpected<ConductorDecodingError> typeMismatch(std::string description) {
  return std::unexpected(ConductorDecodingError{ConductorDecodingError::Kind::typeMismatch, std::move(description)});
}

std::unexpected<ConductorDecodingError> dataCorrupted(std::string description) {
  return std::unexpected(ConductorDecodingError{ConductorDecodingError::Kind::dataCorrupted, std::move(description)});
}

ConductorDecoded<void> requireObject(const Json& value) {
  if (!value.is_object()) return typeMismatch("Expected an object.");
  return {};
}

ConductorDecoded<const Json*> member(const Json& object, std::string_view key) {
  if (auto ok = requireObject(object); !ok) return std::unexpected(ok.error());
  auto it = object.find(key);
  if (it == object.end())
    return std::unexpected(ConductorDecodingError{ConductorDecodingError::Kind::keyNotFound,
                                                  "No value associated with key \"" + std::string(key) + "\"."});
  return &*it;
}

ConductorDecoded<std::string> string(const Json& object, std::string_view key) {
  auto m = member(object, key);
  if (!m) return std::unexpected(m.error());
  if (!(*m)->is_string()) return typeMismatch("Expected a string for \"" + std::string(key) + "\".");
  return (*m)->get<std::string>();
}

ConductorDecoded<std::int64_t> integer(const Json& object, std::string_view key) {
  auto m = member(object, key);
  if (!m) return std::unexpected(m.error());
  const Json& v = **m;
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (d == static_cast<double>(static_cast<std::int64_t>(d)) && d >= -9.0e18 && d <= 9.0e18)
      return static_cast<std::int64_t>(d);
  }
  return typeMismatch("Expected an integer for \"" + std::string(key) + "\".");
}

ConductorDecoded<bool> boolean(const Json& object, std::string_view key) {
  auto m = member(object, key);
  if (!m) return std::unexpected(m.error());
  if (!(*m)->is_boolean()) return typeMismatch("Expected a Boolean for \"" + std::string(key) + "\".");
  return (*m)->get<bool>();
}

ConductorDecoded<ConductorDate> date(const Json& object, std::string_view key) {
  auto m = member(object, key);
  if (!m) return std::unexpected(m.error());
  if (!(*m)->is_number()) return typeMismatch("Expected milliseconds since 1970 for \"" + std::string(key) + "\".");
  return conductorDate((*m)->get<double>());
}

ConductorDecoded<Uuid> uuid(const Json& object, std::string_view key) {
  auto s = string(object, key);
  if (!s) return std::unexpected(s.error());
  auto u = Uuid::parse(*s);
  if (!u) return dataCorrupted("Invalid UUID string for \"" + std::string(key) + "\".");
  return *u;
}

ConductorDecoded<std::string> singleCaseKey(const Json& object, std::span<const std::string_view> caseNames) {
  if (auto ok = requireObject(object); !ok) return std::unexpected(ok.error());
  std::string found;
  int count = 0;
  for (auto name : caseNames) {
    if (object.contains(name)) {
      found = std::string(name);
      ++count;
    }
  }
  if (count != 1) return typeMismatch(std::string(oneKeyDescription));
  return found;
}

}  // namespace kiv::conductor_coding
