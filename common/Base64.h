#pragma once
// Standard Base64 (RFC 4648 alphabet, padded, no line breaks).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

std::string base64Encode(std::span<const std::uint8_t> bytes);
// Appends the encoding to `out`, for callers that build a larger text around it.
void base64EncodeAppending(std::span<const std::uint8_t> bytes, std::string& out);
// None for anything but padded standard Base64.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace kiv
