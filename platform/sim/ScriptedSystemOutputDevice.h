#pragma once
// A scripted output device for tests: a table of properties per object, each with its bytes,
// its settable flag and the statuses and sizes its calls answer, plus a log of every write.
// A write that succeeds replaces the property's bytes; absent properties answer 'who?'.
#include "platform/SystemOutputAudioBackend.h"

#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kiv {

class ScriptedSystemOutputDevice : public SystemOutputAudioBackend {
 public:
  struct Property {
    std::vector<std::uint8_t> bytes;
    bool settable = true;
    std::int32_t settableStatus = 0;          // answer of isSettable
    std::int32_t sizeStatus = 0;              // answer of dataSize
    std::optional<std::uint32_t> reportedSize;  // dataSize's size; else the bytes' size
    std::int32_t readStatus = 0;              // answer of getData
    std::deque<std::int32_t> readStatuses;    // answers of the next reads, in turn; then readStatus
    std::optional<std::uint32_t> returnedSize;  // getData's returned size; else what was copied
    std::deque<std::int32_t> writeStatuses;   // answers of the next writes, in turn; then 0
  };
  struct Write {
    SystemAudioObjectID object = 0;
    Address address;
    std::vector<std::uint8_t> bytes;
    std::int32_t status = 0;
    friend bool operator==(const Write&, const Write&) = default;
  };

  Property& property(SystemAudioObjectID object, const Address& address) { return properties_[{object, address}]; }
  void remove(SystemAudioObjectID object, const Address& address) { properties_.erase({object, address}); }
  Property& setFloat(SystemAudioObjectID object, const Address& address, float value);
  Property& setUInt32(SystemAudioObjectID object, const Address& address, std::uint32_t value);
  std::optional<float> floatValue(SystemAudioObjectID object, const Address& address) const;
  std::optional<std::uint32_t> uint32Value(SystemAudioObjectID object, const Address& address) const;
  const std::vector<Write>& writes() const { return writes_; }

  bool hasProperty(SystemAudioObjectID object, const Address& address) override;
  std::int32_t isSettable(SystemAudioObjectID object, const Address& address, bool& settable) override;
  std::int32_t dataSize(SystemAudioObjectID object, const Address& address, std::uint32_t& size) override;
  std::int32_t getData(SystemAudioObjectID object, const Address& address, std::uint32_t& size, void* data) override;
  std::int32_t setData(SystemAudioObjectID object, const Address& address, std::uint32_t size, const void* data) override;

 private:
  Property* find(SystemAudioObjectID object, const Address& address);
  const Property* find(SystemAudioObjectID object, const Address& address) const;

  std::map<std::pair<SystemAudioObjectID, Address>, Property> properties_;
  std::vector<Write> writes_;
};

}  // namespace kiv
