#pragma once
// The one request the application sends over the bridge: insert this finalized text into the
// application with this process and bundle identifier, within a short time window. The record
// stores what it is given; the request gate does all checking.
#include "inputbridge/KivVoiceInputBridgeFrame.h"

#include "common/Uuid.h"
#include "common/WallClockMilliseconds.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace kiv {

// An instant on the wall clock, kept as milliseconds since 1970-01-01 00:00:00 UTC: the unit
// the wire carries, so a value survives a round trip through a frame bit for bit. A double,
// so that non-finite instants can be represented and refused.
using BridgeDate = WallClockMilliseconds;

inline BridgeDate bridgeDateFromMilliseconds(double milliseconds) {
  return BridgeDate(std::chrono::duration<double, std::milli>(milliseconds));
}
BridgeDate bridgeDateNow();

struct KivVoiceInputMethodInsertRequest {
  static constexpr std::uint16_t currentProtocolVersion = 1;

  std::uint16_t protocolVersion = currentProtocolVersion;
  Uuid requestID;
  std::int32_t targetProcessIdentifier = 0;
  std::string targetBundleIdentifier;
  BridgeDate issuedAt;
  BridgeDate expiresAt;
  std::string finalizedText;

  friend bool operator==(const KivVoiceInputMethodInsertRequest&,
                         const KivVoiceInputMethodInsertRequest&) = default;
};

// One JSON object keyed by the field names; dates as numbers of milliseconds since 1970, the
// UUID as its canonical string. Reading needs all seven keys with the right types and integer
// fields within their width, accepts either letter case in the UUID and ignores unknown keys.
// Writing fails for a non-finite date or a string that is not valid UTF-8.
template <>
struct KivVoiceBridgeJson<KivVoiceInputMethodInsertRequest> {
  static std::optional<Json> encode(const KivVoiceInputMethodInsertRequest& request);
  static std::optional<KivVoiceInputMethodInsertRequest> decode(const Json& json);
};

}  // namespace kiv
