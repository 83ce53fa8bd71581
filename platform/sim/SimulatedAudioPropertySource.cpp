#include "platform/sim/SimulatedAudioPropertySource.h"

namespace kiv {

namespace ap = audio_property;

void SimulatedAudioPropertySource::addDevice(AudioObjectID id, const Device& device) {
  setString({id, ap::name, ap::scopeGlobal}, {0, 8, device.name});
  setString({id, ap::deviceUID, ap::scopeGlobal}, {0, 8, device.uid});
  setData({id, ap::transportType, ap::scopeGlobal}, {0, ap::uint32Bytes(device.transport)});
  setData({id, ap::nominalSampleRate, ap::scopeGlobal}, {0, ap::float64Bytes(device.nominalSampleRate)});
  setStreamLayout(id, ap::scopeInput, ap::bufferListBytes(device.inputChannels));
  setStreamLayout(id, ap::scopeOutput, ap::bufferListBytes(device.outputChannels));
  setData({id, ap::deviceIsAlive, ap::scopeGlobal}, {0, ap::uint32Bytes(device.alive)});
}

void SimulatedAudioPropertySource::setDefaultInput(AudioObjectID id) {
  setData({ap::systemObject, ap::defaultInputDevice, ap::scopeGlobal}, {0, ap::uint32Bytes(id)});
}

void SimulatedAudioPropertySource::setDefaultOutput(AudioObjectID id) {
  setData({ap::systemObject, ap::defaultOutputDevice, ap::scopeGlobal}, {0, ap::uint32Bytes(id)});
}

void SimulatedAudioPropertySource::setData(const AudioPropertyAddress& address, AudioPropertyData data) {
  data_[address] = std::move(data);
}

void SimulatedAudioPropertySource::setSize(const AudioPropertyAddress& address, AudioPropertySize size) {
  sizes_[address] = size;
}

void SimulatedAudioPropertySource::setString(const AudioPropertyAddress& address, AudioPropertyString value) {
  strings_[address] = std::move(value);
}

void SimulatedAudioPropertySource::setStreamLayout(AudioObjectID id, std::uint32_t scope, std::vector<std::uint8_t> bytes) {
  const AudioPropertyAddress address{id, ap::streamConfiguration, scope};
  setSize(address, {0, static_cast<std::uint32_t>(bytes.size())});
  setData(address, {0, std::move(bytes)});
}

void SimulatedAudioPropertySource::log(CallKind kind, const AudioPropertyAddress& address, std::uint32_t capacity) {
  if (logsCalls_) calls_.push_back({kind, address, capacity});
}

AudioPropertyData SimulatedAudioPropertySource::read(const AudioPropertyAddress& address, std::uint32_t capacity) {
  log(CallKind::read, address, capacity);
  const auto found = data_.find(address);
  if (found == data_.end()) return {ap::statusUnknownProperty, {}};
  // Exactly the fixture, even more than `capacity`: the reader must refuse what does not fit.
  return found->second;
}

AudioPropertySize SimulatedAudioPropertySource::dataSize(const AudioPropertyAddress& address) {
  log(CallKind::dataSize, address, 0);
  const auto found = sizes_.find(address);
  if (found == sizes_.end()) return {ap::statusUnknownProperty, 0};
  return found->second;
}

AudioPropertyString SimulatedAudioPropertySource::readString(const AudioPropertyAddress& address) {
  log(CallKind::readString, address, 0);
  const auto found = strings_.find(address);
  if (found == strings_.end()) return {ap::statusUnknownProperty, 0, std::nullopt};
  return found->second;
}

}  // namespace kiv
