#pragma once
// Audio device properties held in memory, byte for byte, for tests. Every answer can be set
// per address, so a test can hand the reader any malformed size, status or layout; unset
// properties answer 'who?'. Every call is logged in order.
#include "platform/AudioPropertySource.h"

#include <map>
#include <string>
#include <vector>

namespace kiv {

class SimulatedAudioPropertySource final : public AudioPropertySource {
 public:
  enum class CallKind { read, dataSize, readString };
  struct Call {
    CallKind kind;
    AudioPropertyAddress address;
    std::uint32_t capacity = 0;  // for reads
    friend bool operator==(const Call&, const Call&) = default;
  };

  // A well-formed device, as the fixtures describe one.
  struct Device {
    std::string name;
    std::string uid;
    std::uint32_t transport = audio_property::transportBuiltIn;
    double nominalSampleRate = 48000;
    std::vector<std::uint32_t> inputChannels;   // channels per input buffer
    std::vector<std::uint32_t> outputChannels;  // channels per output buffer
    std::uint32_t alive = 1;
  };

  // Sets every property of `device` at object `id`.
  void addDevice(AudioObjectID id, const Device& device);
  void setDefaultInput(AudioObjectID id);
  void setDefaultOutput(AudioObjectID id);

  // Raw answers, replacing whatever was set for the address.
  void setData(const AudioPropertyAddress& address, AudioPropertyData data);
  void setSize(const AudioPropertyAddress& address, AudioPropertySize size);
  void setString(const AudioPropertyAddress& address, AudioPropertyString value);
  // A stream layout whose size query and read agree.
  void setStreamLayout(AudioObjectID id, std::uint32_t scope, std::vector<std::uint8_t> bytes);

  AudioPropertyData read(const AudioPropertyAddress& address, std::uint32_t capacity) override;
  AudioPropertySize dataSize(const AudioPropertyAddress& address) override;
  AudioPropertyString readString(const AudioPropertyAddress& address) override;

  const std::vector<Call>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  // Stops logging calls, for timing loops.
  void setLogsCalls(bool logs) { logsCalls_ = logs; }

 private:
  void log(CallKind kind, const AudioPropertyAddress& address, std::uint32_t capacity);

  std::map<AudioPropertyAddress, AudioPropertyData> data_;
  std::map<AudioPropertyAddress, AudioPropertySize> sizes_;
  std::map<AudioPropertyAddress, AudioPropertyString> strings_;
  std::vector<Call> calls_;
  bool logsCalls_ = true;
};

}  // namespace kiv
