#pragma once
// Four-character codes: 32-bit values whose four bytes, most significant first, are ASCII
// characters ('dIn ', 'who?'). Service statuses are often such codes, so they are shown to
// the user as the characters and the number together.
#include <cstdint>
#include <string>

namespace kiv {

// The code of exactly four characters, first character in the most significant byte.
constexpr std::uint32_t fourCharCode(const char (&text)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// "'who?' / 2003332927" when all four bytes are printable ASCII (0x20 to 0x7E), else the
// signed decimal value alone ("-50").
std::string fourCharCodeStatusText(std::int32_t status);

}  // namespace kiv
