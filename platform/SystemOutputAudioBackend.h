#pragma once
// Properties of the system's output device, one property at a time: whether it exists, whether
// it can be set, its size, its bytes, and a write. An address is a selector, a scope and an
// element (four-character codes for the first two; element 0 is the main element, 1 to N the
// channels). Every call answers with the service's status (0 for success) and leaves every
// size and range check to its caller, so a back-end may return anything. `readValue` and
// `outputChannelElements` are the two checked reads built on these calls.
#include "platform/AudioPropertySource.h"

#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <type_traits>
#include <vector>

namespace kiv {

using SystemAudioObjectID = std::uint32_t;

struct SystemOutputPropertyAddress {
  std::uint32_t selector = 0;
  std::uint32_t scope = 0;
  std::uint32_t element = 0;
  friend bool operator==(const SystemOutputPropertyAddress&, const SystemOutputPropertyAddress&) = default;
  friend auto operator<=>(const SystemOutputPropertyAddress&, const SystemOutputPropertyAddress&) = default;
};

namespace system_output_property {
// The codes shared with the audio device reads.
using audio_property::bufferListBytes;
using audio_property::defaultOutputDevice;
using audio_property::scopeGlobal;
using audio_property::scopeOutput;
using audio_property::statusBadObject;
using audio_property::statusUnknownProperty;
using audio_property::streamConfiguration;
using audio_property::systemObject;

inline constexpr std::uint32_t mainElement = 0;
inline constexpr std::uint32_t virtualMainVolume = fourCharCode("vmvc");
inline constexpr std::uint32_t volumeScalar = fourCharCode("volm");
inline constexpr std::uint32_t mute = fourCharCode("mute");
inline constexpr std::int32_t statusNotSettable = static_cast<std::int32_t>(fourCharCode("nope"));

// The stream layout (see audio_property): never shorter than one whole record (24 bytes).
inline constexpr std::uint32_t bufferListMinimumSize = 24;
inline constexpr std::uint32_t bufferListMaximumSize = 1048576;
inline constexpr std::uint32_t maximumBuffers = 256;
inline constexpr std::uint32_t maximumChannels = 256;
}  // namespace system_output_property

// Why a checked read failed: the service's status, or an answer of the wrong size or shape.
struct SystemOutputReadFailure {
  enum class Kind { status, malformed };
  Kind kind = Kind::status;
  std::string operation;
  std::int32_t status = 0;
  friend bool operator==(const SystemOutputReadFailure&, const SystemOutputReadFailure&) = default;
};

class SystemOutputAudioBackend {
 public:
  using Address = SystemOutputPropertyAddress;
  virtual ~SystemOutputAudioBackend() = default;

  virtual bool hasProperty(SystemAudioObjectID object, const Address& address) = 0;
  // The status; `settable` is set only on success.
  virtual std::int32_t isSettable(SystemAudioObjectID object, const Address& address, bool& settable) = 0;
  virtual std::int32_t dataSize(SystemAudioObjectID object, const Address& address, std::uint32_t& size) = 0;
  // Reads into `data`, which holds `size` bytes; on return `size` is the size the service gave.
  virtual std::int32_t getData(SystemAudioObjectID object, const Address& address, std::uint32_t& size,
                               void* data) = 0;
  virtual std::int32_t setData(SystemAudioObjectID object, const Address& address, std::uint32_t size,
                               const void* data) = 0;

  // One 32-bit value (float or unsigned): a non-zero status or a size other than 4 fails.
  template <class T>
    requires(sizeof(T) == 4 && std::is_trivially_copyable_v<T>)
  std::expected<T, SystemOutputReadFailure> readValue(SystemAudioObjectID object, const Address& address,
                                                      const std::string& operation) {
    T value{};
    std::uint32_t size = sizeof(T);
    const std::int32_t status = getData(object, address, size, &value);
    if (status != 0) return std::unexpected(SystemOutputReadFailure{SystemOutputReadFailure::Kind::status, operation, status});
    if (size != sizeof(T)) return std::unexpected(SystemOutputReadFailure{SystemOutputReadFailure::Kind::malformed, operation, 0});
    return value;
  }

  // The output channel elements 1 to N from the device's stream layout; empty without a layout
  // or with no or more than 256 channels.
  std::expected<std::vector<std::uint32_t>, SystemOutputReadFailure> outputChannelElements(SystemAudioObjectID device);
};

}  // namespace kiv
