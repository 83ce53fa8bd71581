#pragma once
// The failures of a change to the system's output volume or mute, each with the sentence the
// user sees. The sentences are shown as they stand, never looked up in a translation table.
// The operation names the step that failed ("read output volume", "set output mute", ...).
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct SystemOutputAudioError {
  struct MalformedProperty {
    std::string operation;
    bool operator==(const MalformedProperty&) const = default;
  };
  struct InvalidVolumeValue {
    std::string operation;
    bool operator==(const InvalidVolumeValue&) const = default;
  };
  struct CoreAudioFailure {
    std::string operation;
    std::int32_t status = 0;
    bool operator==(const CoreAudioFailure&) const = default;
  };
  struct ChannelTransactionFailed {
    std::string operation;
    bool rollbackSucceeded = false;
    bool operator==(const ChannelTransactionFailed&) const = default;
  };
  struct NoDefaultOutputDevice {
    bool operator==(const NoDefaultOutputDevice&) const = default;
  };
  struct UnsupportedVolumeControl {
    bool operator==(const UnsupportedVolumeControl&) const = default;
  };
  struct UnsupportedMuteControl {
    bool operator==(const UnsupportedMuteControl&) const = default;
  };

  using Case = std::variant<MalformedProperty, InvalidVolumeValue, CoreAudioFailure, ChannelTransactionFailed,
                            NoDefaultOutputDevice, UnsupportedVolumeControl, UnsupportedMuteControl>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  SystemOutputAudioError(C value) : value(std::move(value)) {}  // NOLINT: a case converts

  std::string errorDescription() const;

  Case value;
  bool operator==(const SystemOutputAudioError&) const = default;
};

}  // namespace kiv
