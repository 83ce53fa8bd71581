#pragma once
// The output device's properties over PulseAudio (or PipeWire's PulseAudio service): the
// default sink as the default output device, its volume as the virtual main volume, its mute
// as the main-element mute, and its channel count as a one-buffer stream layout. The device id
// is the sink's index plus one, so 0 keeps meaning "no device". The volume reads as the
// loudest channel over the server's normal volume and is written by scaling every channel, so
// the balance stays; a sink above 100 % reads above 1. Each call connects afresh and gives up
// after the time-out; a server error comes back as PulseAudio's error number.
#include "platform/SystemOutputAudioBackend.h"

#include <chrono>
#include <optional>
#include <string>

namespace kiv {

class PulseAudioSystemOutputBackend : public SystemOutputAudioBackend {
 public:
  // `server`: a PulseAudio server address ("unix:/path"); none means the client's default.
  explicit PulseAudioSystemOutputBackend(std::optional<std::string> server = std::nullopt,
                                         std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
      : server_(std::move(server)), timeout_(timeout) {}

  static SystemAudioObjectID deviceID(std::uint32_t sinkIndex) { return sinkIndex + 1; }

  bool hasProperty(SystemAudioObjectID object, const Address& address) override;
  std::int32_t isSettable(SystemAudioObjectID object, const Address& address, bool& settable) override;
  std::int32_t dataSize(SystemAudioObjectID object, const Address& address, std::uint32_t& size) override;
  std::int32_t getData(SystemAudioObjectID object, const Address& address, std::uint32_t& size, void* data) override;
  std::int32_t setData(SystemAudioObjectID object, const Address& address, std::uint32_t size, const void* data) override;

 private:
  std::optional<std::string> server_;
  std::chrono::milliseconds timeout_;
};

}  // namespace kiv
