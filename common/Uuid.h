#pragma once
// 128-bit identifiers: random (version 4) and parsed from text in either case; always written
// as upper-case canonical text, the form plans, requests and sessions carry.
#include <array>
#include <compare>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

class Uuid {
 public:
  Uuid() = default;  // the nil UUID
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  static Uuid random();
  // Accepts exactly the 36-character 8-4-4-4-12 form, hex digits in either case.
  static std::optional<Uuid> parse(std::string_view text);

  std::string string() const;  // upper case
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool isNil() const;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace kiv

template <>
struct std::hash<kiv::Uuid> {
  std::size_t operator()(const kiv::Uuid& u) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (auto b : u.bytes()) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};
