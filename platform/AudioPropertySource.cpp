#include "platform/AudioPropertySource.h"

#include <bit>
#include <cstring>

namespace kiv::audio_property {

std::vector<std::uint8_t> uint32Bytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::vector<std::uint8_t> float64Bytes(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  std::vector<std::uint8_t> bytes(8);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return bytes;
}

std::vector<std::uint8_t> bufferListBytes(const std::vector<std::uint32_t>& channelsPerBuffer) {
  std::vector<std::uint8_t> bytes(bufferListHeaderSize + bufferRecordSize * channelsPerBuffer.size(), 0);
  const auto count = uint32Bytes(static_cast<std::uint32_t>(channelsPerBuffer.size()));
  std::memcpy(bytes.data(), count.data(), 4);
  for (std::size_t i = 0; i < channelsPerBuffer.size(); ++i) {
    const auto channels = uint32Bytes(channelsPerBuffer[i]);
    std::memcpy(bytes.data() + bufferListHeaderSize + bufferRecordSize * i, channels.data(), 4);
  }
  return bytes;
}

}  // namespace kiv::audio_property
