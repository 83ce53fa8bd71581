#pragma once
// Microphone capture through a PulseAudio server (PipeWire desktops serve the same protocol).
// The input format is the default source's own rate and channel count; with no server or no
// source it is zero, which callers treat as "no usable microphone". A capture thread reads
// float32 frames from a record stream and hands them to the tap deinterleaved, in buffers of
// the tap's size. A read waits for the server's data with no time-out of its own (a suspended
// or stalled source sends none), so stopping waits a bounded time and then leaves the thread to
// end on its own: it holds its own state and never touches the engine again.
#include "platform/AudioEngine.h"
#include "platform/linux/PulseAudioIntrospection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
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
  bool isRunning() const override { return capture_ && !capture_->ended.load(); }

  // How long stop() waits for a read in progress before leaving it to end on its own.
  static constexpr std::chrono::milliseconds stopWait{500};

 private:
  struct Tap {
    std::uint32_t bufferSize = 0;
    AudioFormat format;
    TapBlock block;
  };
  struct Taps {
    std::mutex lock;  // held while a tap block runs, so removal waits for it
    std::map<std::uint32_t, Tap> byBus;
  };
  // One stream's thread and what it shares with the engine.
  struct Capture {
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> ended{false};
    std::mutex lock;
    std::condition_variable endedChanged;
  };
  static void captureLoop(const std::shared_ptr<Taps>& taps, const std::shared_ptr<Capture>& capture,
                          pa_simple* stream, AudioFormat format, std::uint32_t frames);

  PulseAudioIntrospection introspection_;
  std::shared_ptr<Taps> taps_ = std::make_shared<Taps>();
  std::shared_ptr<Capture> capture_;
  std::thread captureThread_;
};

}  // namespace kiv
