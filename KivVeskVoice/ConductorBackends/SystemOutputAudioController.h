#pragma once
// Changes the volume or the mute state of the system's default output device. Every command
// looks the device up afresh, picks its best writable control (the virtual main volume, the
// main element, or every output channel), checks every value it reads, writes channel by
// channel and, when a write fails part way, writes the old values back in reverse order.
// Synchronous, on the caller's thread; holds no state of its own.
#include "KivVeskVoice/ConductorBackends/SystemOutputAudioCommand.h"
#include "KivVeskVoice/ConductorBackends/SystemOutputAudioError.h"
#include "platform/SystemOutputAudioBackend.h"

#include <expected>
#include <memory>
#include <vector>

namespace kiv {

class SystemOutputAudioController {
 public:
  explicit SystemOutputAudioController(std::shared_ptr<SystemOutputAudioBackend> backend);

  std::expected<SystemOutputAudioCommandResult, SystemOutputAudioError> execute(SystemOutputAudioCommand command) const;

  const std::shared_ptr<SystemOutputAudioBackend>& backend() const { return backend_; }

 private:
  using ControlKind = SystemOutputAudioCommandResult::ControlKind;
  using Address = SystemOutputPropertyAddress;
  struct Control {
    ControlKind kind = ControlKind::virtualMainVolume;
    std::vector<Address> addresses;
  };
  template <class T>
  using Result = std::expected<T, SystemOutputAudioError>;

  Result<SystemOutputAudioCommandResult> executeVolumeChange(SystemOutputAudioCommand command, float delta,
                                                             std::uint32_t deviceID) const;
  Result<SystemOutputAudioCommandResult> executeMuteChange(SystemOutputAudioCommand command,
                                                           std::optional<bool> requestedValue,
                                                           std::uint32_t deviceID) const;
  Result<Control> volumeControl(std::uint32_t deviceID) const;
  Result<Control> muteControl(std::uint32_t deviceID) const;
  Result<Control> perChannelControl(std::uint32_t deviceID, std::uint32_t selector,
                                    const SystemOutputAudioError& unsupported) const;
  Result<bool> isWritable(const Address& address, std::uint32_t deviceID) const;
  Result<std::vector<float>> readVolumes(const Control& control, std::uint32_t deviceID) const;
  Result<std::vector<bool>> readMutes(const Control& control, std::uint32_t deviceID) const;
  std::optional<float> volumeIfReadable(std::uint32_t deviceID) const;
  std::optional<bool> muteStateIfReadable(std::uint32_t deviceID) const;
  Result<void> writeVolumes(const std::vector<float>& values, const std::vector<float>& previous,
                            const Control& control, std::uint32_t deviceID) const;
  Result<void> writeMutes(const std::vector<bool>& values, const std::vector<bool>& previous, const Control& control,
                          std::uint32_t deviceID) const;

  std::shared_ptr<SystemOutputAudioBackend> backend_;
};

}  // namespace kiv
