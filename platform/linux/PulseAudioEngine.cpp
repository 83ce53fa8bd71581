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
  std::lock_guard guard(tapLock_);
  taps_[bus] = Tap{bufferSize, format, std::move(block)};
}

void PulseAudioEngine::removeInputTap(std::uint32_t bus) {
  std::lock_guard guard(tapLock_);
  taps_.erase(bus);
}

std::expected<void, PlatformError> PulseAudioEngine::start() {
  if (running_) return {};
  // A stream that ended on its own (the server went away) leaves its thread to be collected.
  if (captureThread_.joinable()) captureThread_.join();
  AudioFormat format;
  std::uint32_t frames = defaultBufferFrames;
  {
    std::lock_guard guard(tapLock_);
    if (auto it = taps_.find(0); it != taps_.end()) {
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
  stopRequested_ = false;
  running_ = true;
  captureThread_ = std::thread([this, stream, format, frames] { captureLoop(stream, format, frames); });
  return {};
}

void PulseAudioEngine::captureLoop(pa_simple* stream, AudioFormat format, std::uint32_t frames) {
  const std::uint32_t channels = format.channelCount;
  std::vector<float> interleaved(static_cast<std::size_t>(frames) * channels);
  AudioPCMBuffer buffer;
  buffer.format = format;
  buffer.frameLength = frames;
  buffer.channels.assign(channels, std::vector<float>(frames));
  while (!stopRequested_) {
    int error = 0;
    // Blocks for at most one buffer's worth of audio.
    if (pa_simple_read(stream, interleaved.data(), interleaved.size() * sizeof(float), &error) < 0) break;
    for (std::uint32_t frame = 0; frame < frames; ++frame)
      for (std::uint32_t c = 0; c < channels; ++c) buffer.channels[c][frame] = interleaved[frame * channels + c];
    std::lock_guard guard(tapLock_);
    if (stopRequested_) break;
    if (auto it = taps_.find(0); it != taps_.end() && it->second.block) it->second.block(buffer);
  }
  pa_simple_free(stream);
  running_ = false;
}

void PulseAudioEngine::stop() {
  stopRequested_ = true;
  if (captureThread_.joinable()) captureThread_.join();
}

}  // namespace kiv
