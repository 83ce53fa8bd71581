#pragma once
// Microphone capture through a PulseAudio server (PipeWire desktops serve the same protocol).
// The input format is the default source's own rate and channel count; with no server or no
// source it is zero, which callers treat as "no usable microphone". A capture thread reads
// float32 frames from a record stream and hands them to the tap deinterleaved, in buffers of
// the tap's size.
#include "platform/AudioEngine.h"
#include "platform/linux/PulseAudioIntrospection.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct pa_simple;

namespace kiv {

class PulseAudioEngine final : public AudioEngine {
 public:
  // `server`: as for PulseAudioIntrospection; none means the client's default.
  explicit PulseAudioEngine(std::optional<std::string> server = std::nullopt);
  ~PulseAudioEngine() override;
  PulseAudioEngine(const PulseAudioEngine&) = delete;
  PulseAudioEngine& operator=(const PulseAudioEngine&) = delete;

  AudioFormat inputFormat(std::uint32_t bus) const override;
  void installInputTap(std::uint32_t bus, std::uint32_t bufferSize, AudioFormat format, TapBlock block) override;
  void removeInputTap(std::uint32_t bus) override;
  // Nothing to allocate ahead: the stream is opened by start().
  void prepare() override {}
  // Opens a record stream on the default source in the tap's format (or the source's own).
  std::expected<void, PlatformError> start() override;
  // Ends the stream; no tap call runs after it returns.
  void stop() override;
  // False again once the stream has ended, also when the server went away.
  bool isRunning() const override { return running_.load(); }

 private:
  struct Tap {
    std::uint32_t bufferSize = 0;
    AudioFormat format;
    TapBlock block;
  };
  void captureLoop(pa_simple* stream, AudioFormat format, std::uint32_t frames);

  PulseAudioIntrospection introspection_;
  std::mutex tapLock_;  // held while a tap block runs, so removal waits for it
  std::map<std::uint32_t, Tap> taps_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  std::thread captureThread_;
};

}  // namespace kiv
