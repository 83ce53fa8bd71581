#pragma once
// A deterministic audio engine for tests: a settable input format, a scripted start failure,
// and scripted buffers that the test plays into the installed tap on its own thread.
#include "platform/AudioEngine.h"

#include <cstddef>
#include <deque>
#include <map>
#include <optional>

namespace kiv {

class SimulatedAudioEngine : public AudioEngine {
 public:
  struct InstalledTap {
    std::uint32_t bufferSize = 0;
    AudioFormat format;
    TapBlock block;
  };

  explicit SimulatedAudioEngine(AudioFormat inputFormat = {48000, 1}) : inputFormat_(inputFormat) {}

  // A buffer of `frames` frames in `format`, every sample set to `value`.
  static AudioPCMBuffer makeBuffer(AudioFormat format, std::uint32_t frames, float value = 0);

  void setInputFormat(AudioFormat format) { inputFormat_ = format; }
  // The next start fails with this error (until cleared).
  void setStartError(std::optional<PlatformError> error) { startError_ = std::move(error); }
  void enqueueBuffers(std::size_t count, float value = 0);
  void enqueueBuffer(AudioPCMBuffer buffer) { script_.push_back(std::move(buffer)); }
  // Hands up to `count` scripted buffers to the bus-0 tap, as the audio thread would, but
  // only while the engine runs and a tap is installed. Returns how many were delivered.
  std::size_t play(std::size_t count = static_cast<std::size_t>(-1));

  // The stream ends by itself, as when the sound server goes away: the engine stops running
  // without a stop() and delivers nothing more.
  void endOnItsOwn() { running_ = false; }

  const InstalledTap* tap(std::uint32_t bus) const;
  int prepareCount() const { return prepareCount_; }
  int startCount() const { return startCount_; }
  int stopCount() const { return stopCount_; }
  // Installing a tap on a bus that already has one is a programming error on the real engine.
  int doubleInstallCount() const { return doubleInstallCount_; }

  AudioFormat inputFormat(std::uint32_t bus) const override;
  void installInputTap(std::uint32_t bus, std::uint32_t bufferSize, AudioFormat format, TapBlock block) override;
  void removeInputTap(std::uint32_t bus) override;
  void prepare() override { ++prepareCount_; }
  std::expected<void, PlatformError> start() override;
  void stop() override;
  bool isRunning() const override { return running_; }

 private:
  AudioFormat inputFormat_;
  std::optional<PlatformError> startError_;
  std::deque<AudioPCMBuffer> script_;
  std::map<std::uint32_t, InstalledTap> taps_;
  bool running_ = false;
  int prepareCount_ = 0;
  int startCount_ = 0;
  int stopCount_ = 0;
  int doubleInstallCount_ = 0;
};

}  // namespace kiv
