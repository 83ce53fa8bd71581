#include "platform/linux/PulseAudioEngine.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <vector>

namespace kiv {

namespace {
constexpr std::uint32_t defaultBufferFrames = 1024;
}

PulseAudioEngine::PulseAudioEngine(std::optional<std::string> server) : introspection_(std::move(server)) {}

PulseAudioEngine::~PulseAudioEngine() { stop(); }

AudioFormat PulseAudioEngine::inputFormat(std::uint32_t bus) const {
  if (bus != 0) return {};
  auto source = introspection_.defaultSource();
  if (!source) return {};
  return AudioFormat{source->sampleRate, source->channelCount};
}

void PulseAudioEngine::installInputTap(std::uint32_t bus, std::uint32_t bufferSize, AudioFormat format,
                                       TapBlock block) {
  std::lock_guard guard(taps_->lock);
  taps_->byBus[bus] = Tap{bufferSize, format, std::move(block)};
}

void PulseAudioEngine::removeInputTap(std::uint32_t bus) {
  std::lock_guard guard(taps_->lock);
  taps_->byBus.erase(bus);
}

std::expected<void, PlatformError> PulseAudioEngine::start() {
  if (isRunning()) return {};
  // A stream that ended on its own (the server went away) leaves its thread to be collected.
  if (captureThread_.joinable()) captureThread_.join();
  AudioFormat format;
  std::uint32_t frames = defaultBufferFrames;
  {
    std::lock_guard guard(taps_->lock);
    if (auto it = taps_->byBus.find(0); it != taps_->byBus.end()) {
      format = it->second.format;
      if (it->second.bufferSize > 0) frames = it->second.bufferSize;
    }
  }
  if (format.channelCount == 0 || !(format.sampleRate > 0)) format = inputFormat(0);
  if (format.channelCount == 0 || format.channelCount > PA_CHANNELS_MAX || !(format.sampleRate > 0))
    return std::unexpected(PlatformError{PulseAudioIntrospection::errorDomain, PA_ERR_NOENTITY,
                                         std::string("No PulseAudio source: ") + pa_strerror(PA_ERR_NOENTITY)});

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = static_cast<std::uint32_t>(format.sampleRate);
  spec.channels = static_cast<std::uint8_t>(format.channelCount);
  const std::uint32_t bytes = frames * format.channelCount * static_cast<std::uint32_t>(sizeof(float));
  // Fragments of one buffer keep the latency at one buffer.
  pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                            static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), bytes};
  int error = 0;
  const std::optional<std::string>& server = introspection_.server();
  pa_simple* stream = pa_simple_new(server ? server->c_str() : nullptr, "KivVoice", PA_STREAM_RECORD, nullptr,
                                    "Dictation", &spec, nullptr, &attributes, &error);
  if (!stream)
    return std::unexpected(PlatformError{PulseAudioIntrospection::errorDomain, error,
                                         std::string("Cannot record from PulseAudio: ") + pa_strerror(error)});
  capture_ = std::make_shared<Capture>();
  captureThread_ = std::thread([taps = taps_, capture = capture_, stream, format, frames] {
    captureLoop(taps, capture, stream, format, frames);
  });
  return {};
}

void PulseAudioEngine::captureLoop(const std::shared_ptr<Taps>& taps, const std::shared_ptr<Capture>& capture,
                                   pa_simple* stream, AudioFormat format, std::uint32_t frames) {
  const std::uint32_t channels = format.channelCount;
  std::vector<float> interleaved(static_cast<std::size_t>(frames) * channels);
  AudioPCMBuffer buffer;
  buffer.format = format;
  buffer.frameLength = frames;
  buffer.channels.assign(channels, std::vector<float>(frames));
  while (!capture->stopRequested) {
    int error = 0;
    // One buffer's worth of audio while the source sends; without end while it sends nothing.
    if (pa_simple_read(stream, interleaved.data(), interleaved.size() * sizeof(float), &error) < 0) break;
    for (std::uint32_t frame = 0; frame < frames; ++frame)
      for (std::uint32_t c = 0; c < channels; ++c) buffer.channels[c][frame] = interleaved[frame * channels + c];
    std::lock_guard guard(taps->lock);
    if (capture->stopRequested) break;
    if (auto it = taps->byBus.find(0); it != taps->byBus.end() && it->second.block) it->second.block(buffer);
  }
  pa_simple_free(stream);
  std::lock_guard guard(capture->lock);
  capture->ended = true;
  capture->endedChanged.notify_all();
}

void PulseAudioEngine::stop() {
  if (!capture_) return;
  capture_->stopRequested = true;
  bool ended;
  {
    std::unique_lock lock(capture_->lock);
    ended = capture_->endedChanged.wait_for(lock, stopWait, [&] { return capture_->ended.load(); });
  }
  if (captureThread_.joinable()) {
    if (ended) {
      captureThread_.join();
    } else {
      // Still in a read the server may never answer: it ends by itself once the read returns.
      captureThread_.detach();
    }
  }
  // A thread left in its read keeps its own state: this engine is stopped and may start anew.
  capture_.reset();
  // A tap block that was running has returned, and the thread will start none now.
  std::lock_guard guard(taps_->lock);
}

}  // namespace kiv
