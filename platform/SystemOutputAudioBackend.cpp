#include "platform/SystemOutputAudioBackend.h"

namespace kiv {

namespace sop = system_output_property;

namespace {

std::uint32_t getUInt32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  return value;
}

}  // namespace

std::expected<std::vector<std::uint32_t>, SystemOutputReadFailure> SystemOutputAudioBackend::outputChannelElements(
    SystemAudioObjectID device) {
  using Kind = SystemOutputReadFailure::Kind;
  const Address layout{sop::streamConfiguration, sop::scopeOutput, sop::mainElement};
  if (!hasProperty(device, layout)) return std::vector<std::uint32_t>{};

  std::uint32_t size = 0;
  if (const auto status = dataSize(device, layout, size); status != 0)
    return std::unexpected(SystemOutputReadFailure{Kind::status, "inspect output channels", status});
  if (size < sop::bufferListMinimumSize || size > sop::bufferListMaximumSize)
    return std::unexpected(SystemOutputReadFailure{Kind::malformed, "inspect output channels", 0});

  std::vector<std::uint8_t> bytes(size, 0);
  std::uint32_t returned = size;
  if (const auto status = getData(device, layout, returned, bytes.data()); status != 0)
    return std::unexpected(SystemOutputReadFailure{Kind::status, "read output channels", status});
  const SystemOutputReadFailure malformed{Kind::malformed, "read output channels", 0};
  if (returned < sop::bufferListMinimumSize || returned > size) return std::unexpected(malformed);

  const std::uint32_t count = getUInt32(bytes, 0);
  if (count > sop::maximumBuffers) return std::unexpected(malformed);
  const std::uint64_t needed = count == 0 ? sop::bufferListMinimumSize
                                          : sop::bufferListMinimumSize + std::uint64_t{audio_property::bufferRecordSize} * (count - 1);
  if (returned < needed) return std::unexpected(malformed);

  std::uint64_t channels = 0;
  for (std::uint32_t i = 0; i < count; ++i) channels += getUInt32(bytes, audio_property::bufferListHeaderSize + std::size_t{i} * audio_property::bufferRecordSize);
  std::vector<std::uint32_t> elements;
  if (channels == 0 || channels > sop::maximumChannels) return elements;
  for (std::uint32_t element = 1; element <= channels; ++element) elements.push_back(element);
  return elements;
}

}  // namespace kiv
