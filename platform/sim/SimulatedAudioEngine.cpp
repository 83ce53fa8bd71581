#include "platform/sim/SimulatedAudioEngine.h"

namespace kiv {

AudioPCMBuffer SimulatedAudioEngine::makeBuffer(AudioFormat format, std::uint32_t frames, float value) {
  AudioPCMBuffer buffer;
  buffer.format = format;
  buffer.frameLength = frames;
  buffer.channels.assign(format.channelCount, std::vector<float>(frames, value));
  return buffer;
}

void SimulatedAudioEngine::enqueueBuffers(std::size_t count, float value) {
  for (std::size_t i = 0; i < count; ++i) script_.push_back(makeBuffer(inputFormat_, 1024, value));
}

std::size_t SimulatedAudioEngine::play(std::size_t count) {
  std::size_t delivered = 0;
  while (delivered < count && !script_.empty() && running_) {
    auto it = taps_.find(0);
    if (it == taps_.end()) break;
    AudioPCMBuffer buffer = std::move(script_.front());
    script_.pop_front();
    it->second.block(buffer);
    ++delivered;
  }
  return delivered;
}

const SimulatedAudioEngine::InstalledTap* SimulatedAudioEngine::tap(std::uint32_t bus) const {
  auto it = taps_.find(bus);
  return it == taps_.end() ? nullptr : &it->second;
}

AudioFormat SimulatedAudioEngine::inputFormat(std::uint32_t bus) const {
  return bus == 0 ? inputFormat_ : AudioFormat{};
}

void SimulatedAudioEngine::installInputTap(std::uint32_t bus, std::uint32_t bufferSize, AudioFormat format,
                                           TapBlock block) {
  if (taps_.contains(bus)) ++doubleInstallCount_;
  taps_[bus] = InstalledTap{bufferSize, format, std::move(block)};
}

void SimulatedAudioEngine::removeInputTap(std::uint32_t bus) { taps_.erase(bus); }

std::expected<void, PlatformError> SimulatedAudioEngine::start() {
  ++startCount_;
  if (startError_) return std::unexpected(*startError_);
  running_ = true;
  return {};
}

void SimulatedAudioEngine::stop() {
  if (running_) ++stopCount_;
  running_ = false;
}

}  // namespace kiv
