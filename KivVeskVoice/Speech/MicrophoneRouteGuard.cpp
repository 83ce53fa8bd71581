#include "KivVeskVoice/Speech/MicrophoneRouteGuard.h"

#include "common/FourCharCode.h"
#include "common/Logger.h"
#include "common/Overloaded.h"
#include "textcore/VoiceL10n.h"

#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace kiv {

namespace ap = audio_property;
using RouteError = MicrophoneRouteGuard::InspectionError;

namespace {

constexpr std::array<std::pair<MicrophoneRouteGuard::Transport, std::string_view>, 11> kRawValues{{
    {MicrophoneRouteGuard::Transport::builtIn, "builtIn"},
    {MicrophoneRouteGuard::Transport::bluetooth, "bluetooth"},
    {MicrophoneRouteGuard::Transport::bluetoothLowEnergy, "bluetoothLowEnergy"},
    {MicrophoneRouteGuard::Transport::usb, "usb"},
    {MicrophoneRouteGuard::Transport::aggregate, "aggregate"},
    {MicrophoneRouteGuard::Transport::virtual_, "virtual"},
    {MicrophoneRouteGuard::Transport::airPlay, "airPlay"},
    {MicrophoneRouteGuard::Transport::hdmi, "hdmi"},
    {MicrophoneRouteGuard::Transport::displayPort, "displayPort"},
    {MicrophoneRouteGuard::Transport::thunderbolt, "thunderbolt"},
    {MicrophoneRouteGuard::Transport::other, "other"},
}};

std::uint32_t littleEndianUInt32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint64_t littleEndianUInt64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The status stays in the log; the sentence says what could not be learnt.
RouteError coreAudioFailure(std::string_view operation, std::int32_t status) {
  static const Logger logger("AudioRoute");
  logger.notice("event=route_inspection_failed operation=\"%.*s\" status=%s", int(operation.size()),
                operation.data(), RouteError::describe(status).c_str());
  return RouteError::CoreAudioFailure{std::string(operation), status};
}
RouteError malformed(std::string_view operation) { return RouteError::MalformedProperty{std::string(operation)}; }

}  // namespace

std::string_view MicrophoneRouteGuard::rawValue(Transport transport) {
  for (const auto& [value, raw] : kRawValues)
    if (value == transport) return raw;
  return "other";
}

std::optional<MicrophoneRouteGuard::Transport> MicrophoneRouteGuard::transportFromRaw(std::string_view raw) {
  for (const auto& [value, text] : kRawValues)
    if (text == raw) return value;
  return std::nullopt;
}

MicrophoneRouteGuard::Transport MicrophoneRouteGuard::transport(std::uint32_t coreAudioValue) {
  switch (coreAudioValue) {
    case ap::transportBuiltIn: return Transport::builtIn;
    case ap::transportBluetooth: return Transport::bluetooth;
    case ap::transportBluetoothLE: return Transport::bluetoothLowEnergy;
    case ap::transportUSB: return Transport::usb;
    case ap::transportAggregate: return Transport::aggregate;
    case ap::transportVirtual: return Transport::virtual_;
    case ap::transportAirPlay: return Transport::airPlay;
    case ap::transportHDMI: return Transport::hdmi;
    case ap::transportDisplayPort: return Transport::displayPort;
    case ap::transportThunderbolt: return Transport::thunderbolt;
    default: return Transport::other;
  }
}

std::string RouteError::describe(std::int32_t status) { return fourCharCodeStatusText(status); }

bool RouteError::isServiceUnreachable(const AudioPropertySource& source) const {
  const auto* failure = std::get_if<CoreAudioFailure>(&value);
  return failure && source.isServiceUnreachable(failure->status);
}

std::string RouteError::errorDescription() const {
  return std::visit(
      Overloaded{
          [](const MalformedProperty&) { return VoiceL10n::lookup("Core Audio returned malformed audio-route data."); },
          [](const InvalidDevice&) { return VoiceL10n::lookup("The current audio route is invalid."); },
          [](const CoreAudioFailure&) {
            return VoiceL10n::lookup("The sound server did not tell KivVoice which microphone is in use.");
          },
          [](const NoDefaultInputDevice&) { return VoiceL10n::lookup("No default audio input device is available."); },
          [](const NoDefaultOutputDevice&) {
            return VoiceL10n::lookup("No default audio output device is available.");
          },
      },
      value);
}

std::expected<std::uint32_t, RouteError> MicrophoneRouteGuard::readUInt32(AudioPropertySource& source,
                                                                          AudioObjectID object, std::uint32_t selector,
                                                                          std::uint32_t scope,
                                                                          std::string_view operation) {
  const AudioPropertyData data = source.read({object, selector, scope}, 4);
  if (data.status != 0) return std::unexpected(coreAudioFailure(operation, data.status));
  if (data.bytes.size() != 4) return std::unexpected(malformed(operation));
  return littleEndianUInt32(data.bytes.data());
}

std::expected<double, RouteError> MicrophoneRouteGuard::readFloat64(AudioPropertySource& source, AudioObjectID object,
                                                                    std::uint32_t selector, std::uint32_t scope,
                                                                    std::string_view operation) {
  const AudioPropertyData data = source.read({object, selector, scope}, 8);
  if (data.status != 0) return std::unexpected(coreAudioFailure(operation, data.status));
  if (data.bytes.size() != 8) return std::unexpected(malformed(operation));
  return std::bit_cast<double>(littleEndianUInt64(data.bytes.data()));
}

std::expected<std::string, RouteError> MicrophoneRouteGuard::readString(AudioPropertySource& source,
                                                                        AudioObjectID object, std::uint32_t selector,
                                                                        std::string_view operation) {
  AudioPropertyString value = source.readString({object, selector, ap::scopeGlobal});
  if (value.status != 0) return std::unexpected(coreAudioFailure(operation, value.status));
  if (value.size != 8 || !value.text) return std::unexpected(malformed(operation));
  return std::move(*value.text);
}

std::expected<std::uint32_t, RouteError> MicrophoneRouteGuard::channelCount(AudioPropertySource& source,
                                                                            AudioObjectID device, std::uint32_t scope,
                                                                            std::string_view operation) {
  const AudioPropertyAddress address{device, ap::streamConfiguration, scope};
  const AudioPropertySize size = source.dataSize(address);
  if (size.status != 0) return std::unexpected(coreAudioFailure(operation, size.status));
  if (size.size < minimumStreamLayoutSize || size.size > maximumStreamLayoutSize)
    return std::unexpected(malformed(operation));

  // The source hands back its own buffer; what matters is that it fits the size we asked for.
  const AudioPropertyData data = source.read(address, size.size);
  if (data.status != 0) return std::unexpected(coreAudioFailure(operation, data.status));
  const std::size_t returned = data.bytes.size();
  if (returned < minimumStreamLayoutSize || returned > size.size) return std::unexpected(malformed(operation));
  const std::uint64_t buffers = littleEndianUInt32(data.bytes.data());
  if (returned < ap::bufferListHeaderSize + ap::bufferRecordSize * buffers) return std::unexpected(malformed(operation));

  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < buffers; ++i) {
    total += littleEndianUInt32(data.bytes.data() + ap::bufferListHeaderSize + ap::bufferRecordSize * i);
    if (total > maximumChannelCount) return std::unexpected(malformed(operation));
  }
  if (total == 0) return std::unexpected(malformed(operation));
  return static_cast<std::uint32_t>(total);
}

std::expected<MicrophoneRouteGuard::Endpoint, RouteError> MicrophoneRouteGuard::endpoint(AudioPropertySource& source,
                                                                                         AudioObjectID id,
                                                                                         std::uint32_t scope,
                                                                                         std::string_view operation) {
  auto name = readString(source, id, ap::name, operation);
  if (!name) return std::unexpected(name.error());
  auto uid = readString(source, id, ap::deviceUID, operation);
  if (!uid) return std::unexpected(uid.error());
  const auto transportType = readUInt32(source, id, ap::transportType, ap::scopeGlobal, operation);
  if (!transportType) return std::unexpected(transportType.error());
  const auto rate = readFloat64(source, id, ap::nominalSampleRate, ap::scopeGlobal, operation);
  if (!rate) return std::unexpected(rate.error());
  const auto channels = channelCount(source, id, scope, operation);
  if (!channels) return std::unexpected(channels.error());
  const auto alive = readUInt32(source, id, ap::deviceIsAlive, ap::scopeGlobal, operation);
  if (!alive) return std::unexpected(alive.error());

  // NaN fails both comparisons, infinities fail the range.
  const bool rateValid = std::isfinite(*rate) && *rate >= minimumSampleRate && *rate <= maximumSampleRate;
  if (*alive == 0 || !rateValid || *channels == 0)
    return std::unexpected(RouteError::InvalidDevice{std::string(operation)});
  return Endpoint{id, std::move(*uid), std::move(*name), transport(*transportType), *rate, *channels};
}

std::expected<MicrophoneRouteGuard::RouteSnapshot, RouteError> MicrophoneRouteGuard::inspectCurrentRoute(
    AudioPropertySource& source, const Clock& now) {
  const auto inputID =
      readUInt32(source, ap::systemObject, ap::defaultInputDevice, ap::scopeGlobal, readDefaultInput);
  if (!inputID) return std::unexpected(inputID.error());
  if (*inputID == ap::unknownObject) return std::unexpected(RouteError::NoDefaultInputDevice{});

  const auto outputID =
      readUInt32(source, ap::systemObject, ap::defaultOutputDevice, ap::scopeGlobal, readDefaultOutput);
  if (!outputID) return std::unexpected(outputID.error());
  if (*outputID == ap::unknownObject) return std::unexpected(RouteError::NoDefaultOutputDevice{});

  auto input = endpoint(source, *inputID, ap::scopeInput, inspectDefaultInput);
  if (!input) return std::unexpected(input.error());
  auto output = endpoint(source, *outputID, ap::scopeOutput, inspectDefaultOutput);
  if (!output) return std::unexpected(output.error());

  const WallClock::time_point capturedAt = now ? now() : WallClock::now();
  return RouteSnapshot{std::move(*input), std::move(*output), capturedAt};
}

std::expected<bool, RouteError> MicrophoneRouteGuard::isBluetoothInputActive(AudioPropertySource& source) {
  const auto snapshot = inspectCurrentRoute(source);
  if (!snapshot) return std::unexpected(snapshot.error());
  return snapshot->isBluetoothInputActive();
}

}  // namespace kiv
