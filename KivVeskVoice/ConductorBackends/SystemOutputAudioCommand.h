#pragma once
// The five output-audio commands of the Conductor, and what running one did to the default
// output device.
#include "conductorcore/ConductorActionKind.h"

#include <cstdint>
#include <optional>

namespace kiv {

enum class SystemOutputAudioCommand { volumeUp, volumeDown, mute, unmute, toggleMute };

// The command at the same position as the plan's command.
SystemOutputAudioCommand systemOutputAudioCommand(ConductorSystemAudioCommand command);

struct SystemOutputAudioCommandResult {
  // The control that was written: the device's virtual main volume, its main element, or every
  // output channel one by one. A mute control is never the virtual main volume.
  enum class ControlKind { virtualMainVolume, mainElement, perChannel };
  struct DeviceState {
    std::uint32_t deviceID = 0;
    std::optional<float> volume;  // the loudest channel
    std::optional<bool> muted;    // every mute channel muted
    friend bool operator==(const DeviceState&, const DeviceState&) = default;
  };

  SystemOutputAudioCommand command = SystemOutputAudioCommand::volumeUp;
  ControlKind controlKind = ControlKind::virtualMainVolume;
  DeviceState before;
  DeviceState after;
  friend bool operator==(const SystemOutputAudioCommandResult&, const SystemOutputAudioCommandResult&) = default;
};

}  // namespace kiv
