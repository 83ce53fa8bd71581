#pragma once
// One message on the bridge socket: a 4-byte big-endian payload length, then a JSON payload
// of 1 to 1 MiB written by the canonical writer (sorted keys, compact). There is no magic
// number or version byte: the protocol version travels inside the request.
#include "common/CanonicalJson.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kiv {

using BridgeBytes = std::vector<std::uint8_t>;

enum class KivVoiceInputBridgeFrameError {
  emptyPayload,
  frameTooLarge,
  incompleteHeader,
  incompletePayload,
  trailingBytes,
  invalidJSON,
};

// How a type is written to and read from a frame's JSON payload. Each framed type
// specializes it with
//   static std::optional<Json> encode(const T&);  // none when the value has no JSON form
//   static std::optional<T> decode(const Json&);  // none on a missing key, wrong type, ...
template <class T>
struct KivVoiceBridgeJson;

class KivVoiceInputBridgeFrame {
 public:
  using Error = KivVoiceInputBridgeFrameError;
  static constexpr std::size_t headerLength = 4;

  template <class T>
  static std::expected<BridgeBytes, Error> encode(const T& value) {
    auto json = KivVoiceBridgeJson<T>::encode(value);
    if (!json) return std::unexpected(Error::invalidJSON);
    return framePayload(canonicalJson(*json));
  }

  // `frame` must hold exactly one complete frame.
  template <class T>
  static std::expected<T, Error> decode(std::span<const std::uint8_t> frame) {
    auto payload = checkedPayload(frame);
    if (!payload) return std::unexpected(payload.error());
    auto json = parseJson(*payload);
    if (!json) return std::unexpected(Error::invalidJSON);
    auto value = KivVoiceBridgeJson<T>::decode(*json);
    if (!value) return std::unexpected(Error::invalidJSON);
    return std::move(*value);
  }

  // The length announced by a header read from a stream; `header` must be exactly 4 bytes.
  // Checked before any payload byte is read, so the ceiling bounds the reader's allocation.
  static std::expected<std::int64_t, Error> payloadLength(std::span<const std::uint8_t> header);

  // Length prefix plus payload, after the payload's size checks.
  static std::expected<BridgeBytes, Error> framePayload(std::string_view payload);
  // The payload of a complete frame, after every framing check in order.
  static std::expected<std::string_view, Error> checkedPayload(std::span<const std::uint8_t> frame);
};

}  // namespace kiv
