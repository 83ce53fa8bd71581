#include "inputbridge/KivVoiceInputBridgeFrame.h"

#include "inputbridge/KivVoiceInputBridgePolicy.h"

namespace kiv {
namespace {

using FrameError = KivVoiceInputBridgeFrameError;

std::uint32_t readBigEndian32(std::span<const std::uint8_t> b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

std::expected<std::uint32_t, FrameError> checkedLength(std::uint32_t length) {
  if (length == 0) return std::unexpected(FrameError::emptyPayload);
  if (length > KivVoiceInputBridgePolicy::maximumFrameBytes) return std::unexpected(FrameError::frameTooLarge);
  return length;
}

}  // namespace

std::expected<std::int64_t, FrameError> KivVoiceInputBridgeFrame::payloadLength(
    std::span<const std::uint8_t> header) {
  if (header.size() != headerLength) return std::unexpected(FrameError::incompleteHeader);
  auto length = checkedLength(readBigEndian32(header));
  if (!length) return std::unexpected(length.error());
  return static_cast<std::int64_t>(*length);
}

std::expected<BridgeBytes, FrameError> KivVoiceInputBridgeFrame::framePayload(std::string_view payload) {
  if (payload.empty()) return std::unexpected(FrameError::emptyPayload);
  if (payload.size() > KivVoiceInputBridgePolicy::maximumFrameBytes)
    return std::unexpected(FrameError::frameTooLarge);
  auto n = static_cast<std::uint32_t>(payload.size());
  BridgeBytes frame;
  frame.reserve(headerLength + payload.size());
  frame.push_back(static_cast<std::uint8_t>(n >> 24));
  frame.push_back(static_cast<std::uint8_t>(n >> 16));
  frame.push_back(static_cast<std::uint8_t>(n >> 8));
  frame.push_back(static_cast<std::uint8_t>(n));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

std::expected<std::string_view, FrameError> KivVoiceInputBridgeFrame::checkedPayload(
    std::span<const std::uint8_t> frame) {
  if (frame.size() < headerLength) return std::unexpected(FrameError::incompleteHeader);
  auto length = checkedLength(readBigEndian32(frame.first(headerLength)));
  if (!length) return std::unexpected(length.error());
  std::size_t total = headerLength + std::size_t{*length};
  if (frame.size() < total) return std::unexpected(FrameError::incompletePayload);
  if (frame.size() > total) return std::unexpected(FrameError::trailingBytes);
  return std::string_view(reinterpret_cast<const char*>(frame.data()) + headerLength, *length);
}

}  // namespace kiv
