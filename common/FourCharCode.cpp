#include "common/FourCharCode.h"

namespace kiv {

std::string fourCharCodeStatusText(std::int32_t status) {
  const auto bits = static_cast<std::uint32_t>(status);
  std::string characters;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<unsigned char>((bits >> shift) & 0xFF);
    if (byte < 0x20 || byte > 0x7E) return std::to_string(status);
    characters.push_back(static_cast<char>(byte));
  }
  return "'" + characters + "' / " + std::to_string(status);
}

}  // namespace kiv
