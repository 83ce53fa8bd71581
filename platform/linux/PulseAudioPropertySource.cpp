#include "platform/linux/PulseAudioPropertySource.h"

#include <pulse/def.h>

namespace kiv {

namespace ap = audio_property;
using Kind = PulseAudioDeviceInfo::Kind;

namespace {

constexpr std::uint32_t kKindMask = 0xC0000000;
constexpr std::uint32_t kSourceTag = 0x40000000;
constexpr std::uint32_t kSinkTag = 0x80000000;
constexpr std::int32_t kStatusBadPropertySize = static_cast<std::int32_t>(fourCharCode("!siz"));

std::int32_t statusOf(const PlatformError& error) { return static_cast<std::int32_t>(error.code); }

AudioPropertyData fixedValue(std::vector<std::uint8_t> bytes, std::uint32_t capacity) {
  if (bytes.size() > capacity) return {kStatusBadPropertySize, {}};
  return {0, std::move(bytes)};
}

// The device's streams in the inspected direction: a source records, a sink plays.
std::vector<std::uint32_t> buffersIn(const PulseAudioDeviceInfo& device, std::uint32_t scope) {
  const bool matches = (device.kind == Kind::source && scope == ap::scopeInput) ||
                       (device.kind == Kind::sink && scope == ap::scopeOutput);
  if (!matches) return {};
  return {device.channelCount};
}

}  // namespace

// A device read: the device, or the status that ends the read.
struct PulseAudioPropertySource::Lookup {
  std::optional<PulseAudioDeviceInfo> device;
  std::int32_t status = 0;
  bool missing = false;  // the server answered, but lists no such device
};

PulseAudioPropertySource::PulseAudioPropertySource(std::optional<std::string> server, std::chrono::milliseconds timeout)
    : connection_(PulseAudioIntrospection(std::move(server), timeout)) {}

AudioObjectID PulseAudioPropertySource::sourceID(std::uint32_t index) { return kSourceTag | (index & ~kKindMask); }
AudioObjectID PulseAudioPropertySource::sinkID(std::uint32_t index) { return kSinkTag | (index & ~kKindMask); }

std::uint32_t PulseAudioPropertySource::transportCode(const std::string& bus) {
  if (bus.empty()) return ap::transportVirtual;
  if (bus == "bluetooth") return ap::transportBluetooth;
  if (bus == "usb") return ap::transportUSB;
  if (bus == "pci") return ap::transportBuiltIn;
  return 0;
}

PulseAudioPropertySource::Lookup PulseAudioPropertySource::lookup(AudioObjectID id) {
  const std::uint32_t tag = id & kKindMask;
  if (tag != kSourceTag && tag != kSinkTag) return {std::nullopt, ap::statusBadObject, false};
  auto device = connection_.device(tag == kSourceTag ? Kind::source : Kind::sink, id & ~kKindMask);
  if (device) return {std::move(*device), 0, false};
  if (device.error().code == PA_ERR_NOENTITY) return {std::nullopt, ap::statusBadObject, true};
  return {std::nullopt, statusOf(device.error()), false};
}

AudioPropertyData PulseAudioPropertySource::defaultDevice(Kind kind) {
  auto server = connection_.serverInfo();
  if (!server) return {statusOf(server.error()), {}};
  const std::string& name = kind == Kind::source ? server->defaultSourceName : server->defaultSinkName;
  if (name.empty()) return {0, ap::uint32Bytes(ap::unknownObject)};
  auto device = connection_.device(kind, name);
  if (!device) {
    // The default names a device that has just gone: there is no default right now.
    if (device.error().code == PA_ERR_NOENTITY) return {0, ap::uint32Bytes(ap::unknownObject)};
    return {statusOf(device.error()), {}};
  }
  return {0, ap::uint32Bytes(kind == Kind::source ? sourceID(device->index) : sinkID(device->index))};
}

AudioPropertyData PulseAudioPropertySource::read(const AudioPropertyAddress& address, std::uint32_t capacity) {
  std::lock_guard lock(mutex_);
  if (address.object == ap::systemObject) {
    if (address.selector == ap::defaultInputDevice || address.selector == ap::defaultOutputDevice) {
      AudioPropertyData answer = defaultDevice(address.selector == ap::defaultInputDevice ? Kind::source : Kind::sink);
      return answer.status != 0 ? answer : fixedValue(std::move(answer.bytes), capacity);
    }
    return {ap::statusUnknownProperty, {}};
  }
  switch (address.selector) {
    case ap::transportType:
    case ap::nominalSampleRate:
    case ap::streamConfiguration:
    case ap::deviceIsAlive:
      break;
    default:
      return {ap::statusUnknownProperty, {}};
  }
  Lookup found = lookup(address.object);
  if (address.selector == ap::deviceIsAlive) {
    if (found.missing) return fixedValue(ap::uint32Bytes(0), capacity);
    if (!found.device) return {found.status, {}};
    return fixedValue(ap::uint32Bytes(found.device->stateValid ? 1 : 0), capacity);
  }
  if (!found.device) return {found.status, {}};
  const PulseAudioDeviceInfo& device = *found.device;
  switch (address.selector) {
    case ap::transportType: return fixedValue(ap::uint32Bytes(transportCode(device.bus)), capacity);
    case ap::nominalSampleRate: return fixedValue(ap::float64Bytes(device.sampleRate), capacity);
    default: return fixedValue(ap::bufferListBytes(buffersIn(device, address.scope)), capacity);
  }
}

AudioPropertySize PulseAudioPropertySource::dataSize(const AudioPropertyAddress& address) {
  std::lock_guard lock(mutex_);
  if (address.selector != ap::streamConfiguration) return {ap::statusUnknownProperty, 0};
  Lookup found = lookup(address.object);
  if (!found.device) return {found.status, 0};
  return {0, static_cast<std::uint32_t>(ap::bufferListBytes(buffersIn(*found.device, address.scope)).size())};
}

AudioPropertyString PulseAudioPropertySource::readString(const AudioPropertyAddress& address) {
  std::lock_guard lock(mutex_);
  if (address.selector != ap::name && address.selector != ap::deviceUID) return {ap::statusUnknownProperty, 0, {}};
  Lookup found = lookup(address.object);
  if (!found.device) return {found.status, 0, std::nullopt};
  return {0, 8, address.selector == ap::name ? found.device->description : found.device->name};
}

bool PulseAudioPropertySource::isServiceUnreachable(std::int32_t status) const {
  switch (status) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_TIMEOUT:
    case PA_ERR_KILLED:
      return true;
    default:
      return false;
  }
}

}  // namespace kiv
