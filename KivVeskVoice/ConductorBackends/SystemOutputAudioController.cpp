#include "KivVeskVoice/ConductorBackends/SystemOutputAudioController.h"

#include "KivVeskVoice/ConductorBackends/SystemOutputAudioMath.h"
#include "common/FourCharCode.h"
#include "common/Logger.h"

#include <algorithm>
#include <string>

namespace kiv {

namespace sop = system_output_property;
using E = SystemOutputAudioError;

namespace {

constexpr float kVolumeStep = 0.1f;

// The sound server's status stays in the log; the user's sentence names none.
SystemOutputAudioError soundServerFailure(const std::string& operation, std::int32_t status) {
  static const Logger logger("SystemOutputAudio");
  logger.notice("event=output_control_failed operation=\"%s\" status=%s", operation.c_str(),
                fourCharCodeStatusText(status).c_str());
  return E::CoreAudioFailure{operation, status};
}

SystemOutputAudioError errorOf(const SystemOutputReadFailure& failure) {
  if (failure.kind == SystemOutputReadFailure::Kind::malformed) return E::MalformedProperty{failure.operation};
  return soundServerFailure(failure.operation, failure.status);
}

bool allMuted(const std::vector<bool>& mutes) { return std::all_of(mutes.begin(), mutes.end(), [](bool m) { return m; }); }

struct WriteTexts {
  const char* prepare;
  const char* set;
};

// Writes each value in address order; when a write fails after others succeeded, writes the
// previous values back, last written first, trying every one even when one fails.
template <class Raw>
std::expected<void, SystemOutputAudioError> writeWithRollback(SystemOutputAudioBackend& backend, std::uint32_t deviceID,
                                                              const std::vector<SystemOutputPropertyAddress>& addresses,
                                                              const std::vector<Raw>& values,
                                                              const std::vector<Raw>& previous, const WriteTexts& texts) {
  if (values.size() != addresses.size() || previous.size() != addresses.size())
    return std::unexpected(E::MalformedProperty{texts.prepare});
  for (std::size_t index = 0; index < addresses.size(); ++index) {
    const std::int32_t status = backend.setData(deviceID, addresses[index], sizeof(Raw), &values[index]);
    if (status == 0) continue;
    if (index == 0) return std::unexpected(soundServerFailure(texts.set, status));
    bool restored = true;
    for (std::size_t undo = index; undo-- > 0;) {
      if (backend.setData(deviceID, addresses[undo], sizeof(Raw), &previous[undo]) != 0) restored = false;
    }
    return std::unexpected(E::ChannelTransactionFailed{texts.set, restored});
  }
  return {};
}

std::vector<std::uint32_t> muteWords(const std::vector<bool>& mutes) {
  std::vector<std::uint32_t> words;
  for (bool muted : mutes) words.push_back(muted ? 1u : 0u);
  return words;
}

}  // namespace

SystemOutputAudioCommand systemOutputAudioCommand(ConductorSystemAudioCommand command) {
  switch (command) {
    case ConductorSystemAudioCommand::volumeUp10: return SystemOutputAudioCommand::volumeUp;
    case ConductorSystemAudioCommand::volumeDown10: return SystemOutputAudioCommand::volumeDown;
    case ConductorSystemAudioCommand::mute: return SystemOutputAudioCommand::mute;
    case ConductorSystemAudioCommand::unmute: return SystemOutputAudioCommand::unmute;
    case ConductorSystemAudioCommand::toggleMute: break;
  }
  return SystemOutputAudioCommand::toggleMute;
}

SystemOutputAudioController::SystemOutputAudioController(std::shared_ptr<SystemOutputAudioBackend> backend)
    : backend_(std::move(backend)) {}

std::expected<SystemOutputAudioCommandResult, SystemOutputAudioError> SystemOutputAudioController::execute(
    SystemOutputAudioCommand command) const {
  const auto device = backend_->readValue<std::uint32_t>(
      sop::systemObject, {sop::defaultOutputDevice, sop::scopeGlobal, sop::mainElement}, "read default output device");
  if (!device) return std::unexpected(errorOf(device.error()));
  if (*device == 0) return std::unexpected(E::NoDefaultOutputDevice{});
  switch (command) {
    case SystemOutputAudioCommand::volumeUp: return executeVolumeChange(command, kVolumeStep, *device);
    case SystemOutputAudioCommand::volumeDown: return executeVolumeChange(command, -kVolumeStep, *device);
    case SystemOutputAudioCommand::mute: return executeMuteChange(command, true, *device);
    case SystemOutputAudioCommand::unmute: return executeMuteChange(command, false, *device);
    case SystemOutputAudioCommand::toggleMute: break;
  }
  return executeMuteChange(command, std::nullopt, *device);
}

auto SystemOutputAudioController::executeVolumeChange(SystemOutputAudioCommand command, float delta,
                                                      std::uint32_t deviceID) const
    -> Result<SystemOutputAudioCommandResult> {
  const auto control = volumeControl(deviceID);
  if (!control) return std::unexpected(control.error());
  const auto previous = readVolumes(*control, deviceID);
  if (!previous) return std::unexpected(previous.error());
  const auto before = SystemOutputAudioMath::effectiveVolume(*previous);
  if (!before) return std::unexpected(before.error());
  const std::optional<bool> mutedBefore = muteStateIfReadable(deviceID);

  const auto adjusted =
      SystemOutputAudioMath::adjustedVolumes(*previous, delta, control->kind == ControlKind::perChannel);
  if (!adjusted) return std::unexpected(adjusted.error());
  if (auto written = writeVolumes(*adjusted, *previous, *control, deviceID); !written)
    return std::unexpected(written.error());

  // The write has happened, yet a failing re-read is still reported: the caller cannot tell
  // what the device holds now.
  const auto current = readVolumes(*control, deviceID);
  if (!current) return std::unexpected(current.error());
  const auto after = SystemOutputAudioMath::effectiveVolume(*current);
  if (!after) return std::unexpected(after.error());
  return SystemOutputAudioCommandResult{command, control->kind, {deviceID, *before, mutedBefore},
                                        {deviceID, *after, muteStateIfReadable(deviceID)}};
}

auto SystemOutputAudioController::executeMuteChange(SystemOutputAudioCommand command,
                                                    std::optional<bool> requestedValue, std::uint32_t deviceID) const
    -> Result<SystemOutputAudioCommandResult> {
  const auto control = muteControl(deviceID);
  if (!control) return std::unexpected(control.error());
  const auto previous = readMutes(*control, deviceID);
  if (!previous) return std::unexpected(previous.error());
  const bool mutedBefore = allMuted(*previous);
  const std::optional<float> volumeBefore = volumeIfReadable(deviceID);

  // Toggle unmutes only when every channel is muted; otherwise it mutes them all.
  const bool value = requestedValue.value_or(!mutedBefore);
  if (auto written = writeMutes(std::vector<bool>(previous->size(), value), *previous, *control, deviceID); !written)
    return std::unexpected(written.error());

  const auto current = readMutes(*control, deviceID);
  if (!current) return std::unexpected(current.error());
  return SystemOutputAudioCommandResult{command, control->kind, {deviceID, volumeBefore, mutedBefore},
                                        {deviceID, volumeIfReadable(deviceID), allMuted(*current)}};
}

auto SystemOutputAudioController::volumeControl(std::uint32_t deviceID) const -> Result<Control> {
  const Address virtualMain{sop::virtualMainVolume, sop::scopeOutput, sop::mainElement};
  if (backend_->hasProperty(deviceID, virtualMain)) {
    bool settable = false;
    if (const auto status = backend_->isSettable(deviceID, virtualMain, settable); status != 0)
      return std::unexpected(soundServerFailure("inspect output control", status));
    if (settable) return Control{ControlKind::virtualMainVolume, {virtualMain}};
  }
  const Address mainElement{sop::volumeScalar, sop::scopeOutput, sop::mainElement};
  const auto writable = isWritable(mainElement, deviceID);
  if (!writable) return std::unexpected(writable.error());
  if (*writable) return Control{ControlKind::mainElement, {mainElement}};
  return perChannelControl(deviceID, sop::volumeScalar, E::UnsupportedVolumeControl{});
}

auto SystemOutputAudioController::muteControl(std::uint32_t deviceID) const -> Result<Control> {
  const Address mainElement{sop::mute, sop::scopeOutput, sop::mainElement};
  const auto writable = isWritable(mainElement, deviceID);
  if (!writable) return std::unexpected(writable.error());
  if (*writable) return Control{ControlKind::mainElement, {mainElement}};
  return perChannelControl(deviceID, sop::mute, E::UnsupportedMuteControl{});
}

auto SystemOutputAudioController::perChannelControl(std::uint32_t deviceID, std::uint32_t selector,
                                                    const SystemOutputAudioError& unsupported) const
    -> Result<Control> {
  const auto elements = backend_->outputChannelElements(deviceID);
  if (!elements) return std::unexpected(errorOf(elements.error()));
  if (elements->empty()) return std::unexpected(unsupported);
  Control control{ControlKind::perChannel, {}};
  for (std::uint32_t element : *elements) {
    const Address address{selector, sop::scopeOutput, element};
    const auto writable = isWritable(address, deviceID);
    if (!writable) return std::unexpected(writable.error());
    if (!*writable) return std::unexpected(unsupported);
    control.addresses.push_back(address);
  }
  return control;
}

auto SystemOutputAudioController::isWritable(const Address& address, std::uint32_t deviceID) const -> Result<bool> {
  if (!backend_->hasProperty(deviceID, address)) return false;
  bool settable = false;
  if (const auto status = backend_->isSettable(deviceID, address, settable); status != 0)
    return std::unexpected(soundServerFailure("inspect output control", status));
  return settable;
}

auto SystemOutputAudioController::readVolumes(const Control& control, std::uint32_t deviceID) const
    -> Result<std::vector<float>> {
  std::vector<float> volumes;
  for (const auto& address : control.addresses) {
    const auto volume = backend_->readValue<float>(deviceID, address, "read output volume");
    if (!volume) return std::unexpected(errorOf(volume.error()));
    if (!SystemOutputAudioMath::isValidVolume(*volume)) return std::unexpected(E::InvalidVolumeValue{"read output volume"});
    volumes.push_back(*volume == 0 ? 0.0f : *volume);
  }
  return volumes;
}

auto SystemOutputAudioController::readMutes(const Control& control, std::uint32_t deviceID) const
    -> Result<std::vector<bool>> {
  std::vector<bool> mutes;
  for (const auto& address : control.addresses) {
    const auto mute = backend_->readValue<std::uint32_t>(deviceID, address, "read output mute");
    if (!mute) return std::unexpected(errorOf(mute.error()));
    mutes.push_back(*mute != 0);
  }
  return mutes;
}

// The informational reads: the volume around a mute change and the mute state around a volume
// change. Their errors leave that part of the result empty.
std::optional<float> SystemOutputAudioController::volumeIfReadable(std::uint32_t deviceID) const {
  const auto control = volumeControl(deviceID);
  if (!control) return std::nullopt;
  const auto volumes = readVolumes(*control, deviceID);
  if (!volumes) return std::nullopt;
  const auto volume = SystemOutputAudioMath::effectiveVolume(*volumes);
  return volume ? std::optional<float>(*volume) : std::nullopt;
}

std::optional<bool> SystemOutputAudioController::muteStateIfReadable(std::uint32_t deviceID) const {
  const auto control = muteControl(deviceID);
  if (!control) return std::nullopt;
  const auto mutes = readMutes(*control, deviceID);
  if (!mutes) return std::nullopt;
  return allMuted(*mutes);
}

auto SystemOutputAudioController::writeVolumes(const std::vector<float>& values, const std::vector<float>& previous,
                                               const Control& control, std::uint32_t deviceID) const -> Result<void> {
  return writeWithRollback(*backend_, deviceID, control.addresses, values, previous,
                           {"prepare output volume", "set output volume"});
}

auto SystemOutputAudioController::writeMutes(const std::vector<bool>& values, const std::vector<bool>& previous,
                                             const Control& control, std::uint32_t deviceID) const -> Result<void> {
  return writeWithRollback(*backend_, deviceID, control.addresses, muteWords(values), muteWords(previous),
                           {"prepare output mute", "set output mute"});
}

}  // namespace kiv
