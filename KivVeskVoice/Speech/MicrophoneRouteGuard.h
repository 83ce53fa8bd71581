#pragma once
// Looks at the current audio route: the default input and output devices, each validated and
// classified by transport. It decides nothing; the session controller acts on
// `mayReduceBluetoothPlaybackQuality` (a Bluetooth microphone with Bluetooth output, where
// recording lowers playback quality). An inspection is synchronous, keeps no state and logs
// nothing, so it can be repeated freely.
#include "platform/AudioPropertySource.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiv {

class MicrophoneRouteGuard {
 public:
  MicrophoneRouteGuard() = delete;

  enum class Transport {
    builtIn,
    bluetooth,
    bluetoothLowEnergy,
    usb,
    aggregate,
    virtual_,
    airPlay,
    hdmi,
    displayPort,
    thunderbolt,
    other,
  };
  static std::string_view rawValue(Transport transport);
  static std::optional<Transport> transportFromRaw(std::string_view raw);
  // Any unlisted code, 0 included, is `other`.
  static Transport transport(std::uint32_t coreAudioValue);
  static bool isBluetooth(Transport transport) {
    return transport == Transport::bluetooth || transport == Transport::bluetoothLowEnergy;
  }

  struct Endpoint {
    AudioObjectID audioObjectID = 0;
    std::string uid;
    std::string name;
    Transport transport = Transport::other;
    double nominalSampleRate = 0;  // finite, 8,000 to 384,000 Hz
    std::uint32_t channelCount = 0;  // 1 to 256, in the inspected direction

    bool isBluetooth() const { return MicrophoneRouteGuard::isBluetooth(transport); }
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
  };

  using WallClock = std::chrono::system_clock;

  // Equal only when taken at the same moment, too.
  struct RouteSnapshot {
    Endpoint input;
    Endpoint output;
    WallClock::time_point capturedAt;

    bool isBluetoothInputActive() const { return input.isBluetooth(); }
    bool isBluetoothOutputActive() const { return output.isBluetooth(); }
    bool mayReduceBluetoothPlaybackQuality() const { return input.isBluetooth() && output.isBluetooth(); }
    friend bool operator==(const RouteSnapshot&, const RouteSnapshot&) = default;
  };

  // `operation` names the failed step: one of the four phrases below. It is part of the
  // error's value, not of its description.
  struct InspectionError {
    struct MalformedProperty {
      std::string operation;
      friend bool operator==(const MalformedProperty&, const MalformedProperty&) = default;
    };
    struct InvalidDevice {
      std::string operation;
      friend bool operator==(const InvalidDevice&, const InvalidDevice&) = default;
    };
    struct CoreAudioFailure {
      std::string operation;
      std::int32_t status = 0;
      friend bool operator==(const CoreAudioFailure&, const CoreAudioFailure&) = default;
    };
    struct NoDefaultInputDevice {
      friend bool operator==(const NoDefaultInputDevice&, const NoDefaultInputDevice&) = default;
    };
    struct NoDefaultOutputDevice {
      friend bool operator==(const NoDefaultOutputDevice&, const NoDefaultOutputDevice&) = default;
    };
    using Case = std::variant<MalformedProperty, InvalidDevice, CoreAudioFailure, NoDefaultInputDevice,
                              NoDefaultOutputDevice>;

    template <class C>
      requires std::is_constructible_v<Case, C>
    InspectionError(C value) : value(std::move(value)) {}

    template <class C>
    bool is() const {
      return std::holds_alternative<C>(value);
    }

    // The user-facing sentence, through the "Localizable" table.
    std::string errorDescription() const;
    // Whether the read failed because `source`'s audio service could not be reached at all.
    bool isServiceUnreachable(const AudioPropertySource& source) const;
    // A status as its four characters and number, or the number alone.
    static std::string describe(std::int32_t status);

    Case value;
    friend bool operator==(const InspectionError&, const InspectionError&) = default;
  };

  static constexpr std::string_view readDefaultInput = "read the default input device";
  static constexpr std::string_view readDefaultOutput = "read the default output device";
  static constexpr std::string_view inspectDefaultInput = "inspect the default input device";
  static constexpr std::string_view inspectDefaultOutput = "inspect the default output device";

  static constexpr double minimumSampleRate = 8000;
  static constexpr double maximumSampleRate = 384000;
  static constexpr std::uint32_t maximumChannelCount = 256;
  static constexpr std::uint32_t minimumStreamLayoutSize = 24;
  static constexpr std::uint32_t maximumStreamLayoutSize = 1048576;

  using Clock = std::function<WallClock::time_point()>;

  // Sixteen reads, in a fixed order; the first failure ends the inspection and nothing after
  // it is read. `now` gives `capturedAt`, taken after both devices were read.
  static std::expected<RouteSnapshot, InspectionError> inspectCurrentRoute(AudioPropertySource& source,
                                                                           const Clock& now = {});
  static std::expected<bool, InspectionError> isBluetoothInputActive(AudioPropertySource& source);

 private:
  static std::expected<std::uint32_t, InspectionError> readUInt32(AudioPropertySource& source, AudioObjectID object,
                                                                  std::uint32_t selector, std::uint32_t scope,
                                                                  std::string_view operation);
  static std::expected<double, InspectionError> readFloat64(AudioPropertySource& source, AudioObjectID object,
                                                            std::uint32_t selector, std::uint32_t scope,
                                                            std::string_view operation);
  static std::expected<std::string, InspectionError> readString(AudioPropertySource& source, AudioObjectID object,
                                                                std::uint32_t selector, std::string_view operation);
  static std::expected<std::uint32_t, InspectionError> channelCount(AudioPropertySource& source, AudioObjectID device,
                                                                    std::uint32_t scope, std::string_view operation);
  static std::expected<Endpoint, InspectionError> endpoint(AudioPropertySource& source, AudioObjectID id,
                                                           std::uint32_t scope, std::string_view operation);
};

}  // namespace kiv
