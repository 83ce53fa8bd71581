#pragma once
// Audio device properties read from a PulseAudio server: the default source is the default
// input device and the default sink the default output device. A device's name is its
// description and its identifier its PulseAudio name; the transport comes from its bus, the
// rate and channels from its sample format; it is alive while the server lists it in a valid
// state. Every read asks the server afresh over one kept connection; a failure to reach the
// server is reported with PulseAudio's error number as the status.
#include "platform/AudioPropertySource.h"
#include "platform/linux/PulseAudioIntrospection.h"

#include <mutex>

namespace kiv {

class PulseAudioPropertySource final : public AudioPropertySource {
 public:
  // `server`: as for PulseAudioIntrospection; none means the client's default.
  explicit PulseAudioPropertySource(std::optional<std::string> server = std::nullopt,
                                    std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

  AudioPropertyData read(const AudioPropertyAddress& address, std::uint32_t capacity) override;
  AudioPropertySize dataSize(const AudioPropertyAddress& address) override;
  AudioPropertyString readString(const AudioPropertyAddress& address) override;
  // The server refused or dropped the connection, or did not answer in time.
  bool isServiceUnreachable(std::int32_t status) const override;

  // Object identifiers carry the device's kind in their top bits, so a source and a sink with
  // the same index stay apart, and index 0 is never the "no device" identifier 0.
  static AudioObjectID sourceID(std::uint32_t index);
  static AudioObjectID sinkID(std::uint32_t index);
  // The transport code of a "device.bus" value: bluetooth, usb and pci (built in) are known;
  // no bus at all is a virtual device (a null sink, a monitor); anything else is unknown (0).
  static std::uint32_t transportCode(const std::string& bus);

 private:
  struct Lookup;
  Lookup lookup(AudioObjectID id);
  AudioPropertyData defaultDevice(PulseAudioDeviceInfo::Kind kind);

  std::mutex mutex_;
  PulseAudioIntrospection::Connection connection_;
};

}  // namespace kiv
