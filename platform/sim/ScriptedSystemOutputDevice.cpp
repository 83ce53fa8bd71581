#include "platform/sim/ScriptedSystemOutputDevice.h"

#include <algorithm>
#include <cstring>

namespace kiv {

namespace sop = system_output_property;

namespace {

template <class T>
std::vector<std::uint8_t> bytesOf(T value) {
  std::vector<std::uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

template <class T>
std::optional<T> valueOf(const ScriptedSystemOutputDevice::Property* property) {
  if (!property || property->bytes.size() != sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, property->bytes.data(), sizeof(T));
  return value;
}

}  // namespace

ScriptedSystemOutputDevice::Property* ScriptedSystemOutputDevice::find(SystemAudioObjectID object, const Address& address) {
  auto found = properties_.find({object, address});
  return found == properties_.end() ? nullptr : &found->second;
}

const ScriptedSystemOutputDevice::Property* ScriptedSystemOutputDevice::find(SystemAudioObjectID object,
                                                                             const Address& address) const {
  auto found = properties_.find({object, address});
  return found == properties_.end() ? nullptr : &found->second;
}

ScriptedSystemOutputDevice::Property& ScriptedSystemOutputDevice::setFloat(SystemAudioObjectID object,
                                                                           const Address& address, float value) {
  auto& entry = property(object, address);
  entry.bytes = bytesOf(value);
  return entry;
}

ScriptedSystemOutputDevice::Property& ScriptedSystemOutputDevice::setUInt32(SystemAudioObjectID object,
                                                                            const Address& address, std::uint32_t value) {
  auto& entry = property(object, address);
  entry.bytes = bytesOf(value);
  return entry;
}

std::optional<float> ScriptedSystemOutputDevice::floatValue(SystemAudioObjectID object, const Address& address) const {
  return valueOf<float>(find(object, address));
}

std::optional<std::uint32_t> ScriptedSystemOutputDevice::uint32Value(SystemAudioObjectID object,
                                                                     const Address& address) const {
  return valueOf<std::uint32_t>(find(object, address));
}

bool ScriptedSystemOutputDevice::hasProperty(SystemAudioObjectID object, const Address& address) {
  return find(object, address) != nullptr;
}

std::int32_t ScriptedSystemOutputDevice::isSettable(SystemAudioObjectID object, const Address& address, bool& settable) {
  const auto* entry = find(object, address);
  if (!entry) return sop::statusUnknownProperty;
  if (entry->settableStatus != 0) return entry->settableStatus;
  settable = entry->settable;
  return 0;
}

std::int32_t ScriptedSystemOutputDevice::dataSize(SystemAudioObjectID object, const Address& address, std::uint32_t& size) {
  const auto* entry = find(object, address);
  if (!entry) return sop::statusUnknownProperty;
  if (entry->sizeStatus != 0) return entry->sizeStatus;
  size = entry->reportedSize.value_or(static_cast<std::uint32_t>(entry->bytes.size()));
  return 0;
}

std::int32_t ScriptedSystemOutputDevice::getData(SystemAudioObjectID object, const Address& address, std::uint32_t& size,
                                                 void* data) {
  auto* entry = find(object, address);
  if (!entry) return sop::statusUnknownProperty;
  if (!entry->readStatuses.empty()) {
    const std::int32_t status = entry->readStatuses.front();
    entry->readStatuses.pop_front();
    if (status != 0) return status;
  } else if (entry->readStatus != 0) {
    return entry->readStatus;
  }
  const std::size_t copied = std::min<std::size_t>(size, entry->bytes.size());
  std::memcpy(data, entry->bytes.data(), copied);
  size = entry->returnedSize.value_or(static_cast<std::uint32_t>(copied));
  return 0;
}

std::int32_t ScriptedSystemOutputDevice::setData(SystemAudioObjectID object, const Address& address, std::uint32_t size,
                                                 const void* data) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  Write write{object, address, std::vector<std::uint8_t>(bytes, bytes + size), 0};
  auto* entry = find(object, address);
  if (!entry) {
    write.status = sop::statusUnknownProperty;
  } else if (!entry->writeStatuses.empty()) {
    write.status = entry->writeStatuses.front();
    entry->writeStatuses.pop_front();
  } else if (!entry->settable) {
    write.status = sop::statusNotSettable;
  }
  if (write.status == 0) entry->bytes = write.bytes;
  writes_.push_back(write);
  return write.status;
}

}  // namespace kiv
