#include "common/ByteCountFormat.h"

#include <array>

namespace kiv {

std::string formatByteCount(std::int64_t bytes, std::string_view decimalSeparator) {
  if (bytes == 0) return "Zero KB";
  const std::string sign = bytes < 0 ? "-" : "";
  // The magnitude of INT64_MIN does not fit an int64; 128 bits also keep the scaling exact.
  const unsigned __int128 magnitude =
      bytes < 0 ? static_cast<unsigned __int128>(-(bytes + 1)) + 1 : static_cast<unsigned __int128>(bytes);
  if (magnitude == 1) return sign + "1 byte";
  if (magnitude < 1000) return sign + std::to_string(static_cast<unsigned>(magnitude)) + " bytes";

  struct Unit {
    const char* name;
    int fractionDigits;
  };
  static constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
  unsigned __int128 unitSize = 1000;
  for (std::size_t i = 0; i < units.size(); ++i, unitSize *= 1000) {
    unsigned __int128 scale = 1;
    for (int d = 0; d < units[i].fractionDigits; ++d) scale *= 10;
    // Round half up to the unit's digits, in integers.
    const unsigned __int128 scaled = (magnitude * scale * 2 + unitSize) / (unitSize * 2);
    if (scaled >= 1000 * scale && i + 1 < units.size()) continue;
    auto whole = static_cast<std::uint64_t>(scaled / scale);
    auto fraction = static_cast<std::uint64_t>(scaled % scale);
    std::string text = sign + std::to_string(whole);
    int digits = units[i].fractionDigits;
    while (digits > 0 && fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    if (digits > 0) {
      std::string f = std::to_string(fraction);
      text += std::string(decimalSeparator) + std::string(static_cast<std::size_t>(digits) - f.size(), '0') + f;
    }
    return text + " " + units[i].name;
  }
  return sign + std::to_string(static_cast<std::uint64_t>(magnitude)) + " bytes";  // not reached
}

}  // namespace kiv
