#pragma once
// Byte-level reads of audio device properties: the system's default devices and each device's
// name, identifier, transport, rate, stream layout and liveness. A read names an object, a
// selector and a scope (four-character codes); numbers and the stream layout come back as a
// status plus the raw bytes the service returned, strings as a status plus an optional text.
// Callers validate sizes and shapes themselves, so a source may return anything.
#include "common/FourCharCode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

using AudioObjectID = std::uint32_t;

struct AudioPropertyAddress {
  AudioObjectID object = 0;
  std::uint32_t selector = 0;
  std::uint32_t scope = 0;
  friend bool operator==(const AudioPropertyAddress&, const AudioPropertyAddress&) = default;
  friend auto operator<=>(const AudioPropertyAddress&, const AudioPropertyAddress&) = default;
};

// A non-zero status is the service's error; `bytes` is what it returned (its size is the
// returned size).
struct AudioPropertyData {
  std::int32_t status = 0;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const AudioPropertyData&, const AudioPropertyData&) = default;
};

struct AudioPropertySize {
  std::int32_t status = 0;
  std::uint32_t size = 0;
  friend bool operator==(const AudioPropertySize&, const AudioPropertySize&) = default;
};

// A string read returns one string reference: `size` is the returned size (8 when well formed)
// and `text` the string, when there is one.
struct AudioPropertyString {
  std::int32_t status = 0;
  std::uint32_t size = 8;
  std::optional<std::string> text;
  friend bool operator==(const AudioPropertyString&, const AudioPropertyString&) = default;
};

namespace audio_property {
inline constexpr AudioObjectID unknownObject = 0;
inline constexpr AudioObjectID systemObject = 1;

inline constexpr std::uint32_t defaultInputDevice = fourCharCode("dIn ");
inline constexpr std::uint32_t defaultOutputDevice = fourCharCode("dOut");
inline constexpr std::uint32_t name = fourCharCode("lnam");
inline constexpr std::uint32_t deviceUID = fourCharCode("uid ");
inline constexpr std::uint32_t transportType = fourCharCode("tran");
inline constexpr std::uint32_t nominalSampleRate = fourCharCode("nsrt");
inline constexpr std::uint32_t streamConfiguration = fourCharCode("slay");
inline constexpr std::uint32_t deviceIsAlive = fourCharCode("livn");

inline constexpr std::uint32_t scopeGlobal = fourCharCode("glob");
inline constexpr std::uint32_t scopeInput = fourCharCode("inpt");
inline constexpr std::uint32_t scopeOutput = fourCharCode("outp");

inline constexpr std::uint32_t transportBuiltIn = fourCharCode("bltn");
inline constexpr std::uint32_t transportBluetooth = fourCharCode("blue");
inline constexpr std::uint32_t transportBluetoothLE = fourCharCode("blea");
inline constexpr std::uint32_t transportUSB = fourCharCode("usb ");
inline constexpr std::uint32_t transportAggregate = fourCharCode("grup");
inline constexpr std::uint32_t transportVirtual = fourCharCode("virt");
inline constexpr std::uint32_t transportAirPlay = fourCharCode("airp");
inline constexpr std::uint32_t transportHDMI = fourCharCode("hdmi");
inline constexpr std::uint32_t transportDisplayPort = fourCharCode("dprt");
inline constexpr std::uint32_t transportThunderbolt = fourCharCode("thun");

// Statuses a source reports for reads it cannot answer.
inline constexpr std::int32_t statusUnknownProperty = static_cast<std::int32_t>(fourCharCode("who?"));
inline constexpr std::int32_t statusBadObject = static_cast<std::int32_t>(fourCharCode("!obj"));
// The audio service itself could not be reached (the simulation's form of it).
inline constexpr std::int32_t statusServiceUnreachable = static_cast<std::int32_t>(fourCharCode("!srv"));

// The stream layout is a buffer list: a 32-bit buffer count at offset 0, then that many
// 16-byte buffer records from offset 8, each beginning with its 32-bit channel count.
inline constexpr std::size_t bufferListHeaderSize = 8;
inline constexpr std::size_t bufferRecordSize = 16;

// Little-endian encodings of the fixed-size values and of a buffer list.
std::vector<std::uint8_t> uint32Bytes(std::uint32_t value);
std::vector<std::uint8_t> float64Bytes(double value);
std::vector<std::uint8_t> bufferListBytes(const std::vector<std::uint32_t>& channelsPerBuffer);
}  // namespace audio_property

class AudioPropertySource {
 public:
  virtual ~AudioPropertySource() = default;

  // Reads a number or the stream layout into a buffer of `capacity` bytes.
  virtual AudioPropertyData read(const AudioPropertyAddress& address, std::uint32_t capacity) = 0;
  // The size a read of the property needs.
  virtual AudioPropertySize dataSize(const AudioPropertyAddress& address) = 0;
  virtual AudioPropertyString readString(const AudioPropertyAddress& address) = 0;
  // Whether a failure status says the audio service itself could not be reached (it stopped,
  // or is restarting), rather than anything about a device.
  virtual bool isServiceUnreachable(std::int32_t status) const {
    return status == audio_property::statusServiceUnreachable;
  }
};

}  // namespace kiv
