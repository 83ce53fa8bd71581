// The capture path's audio-thread and end-of-capture costs. One tap buffer (1024 frames of
// 48 kHz stereo, 21.3 ms of audio) must be taken far within its own duration; conditioning
// 60 s of audio runs once per dictation between key release and inference.
// Run pinned to one core, for example: taskset -c 2 bench_whisper_capture --benchmark_repetitions=10
#include <benchmark/benchmark.h>

#include "KivVeskVoice/Whisper/WhisperPCMAccumulator.h"
#include "KivVeskVoice/Whisper/WhisperPCMConditioner.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using kiv::AudioPCMBuffer;

AudioPCMBuffer speechBuffer(double rate, std::uint32_t channels, std::uint32_t frames, std::size_t offset) {
  AudioPCMBuffer buffer;
  buffer.format = {rate, channels};
  buffer.frameLength = frames;
  buffer.channels.assign(channels, std::vector<float>(frames));
  for (std::uint32_t c = 0; c < channels; ++c)
    for (std::uint32_t i = 0; i < frames; ++i)
      buffer.channels[c][i] = (0.2f / float(c + 1)) *
                              static_cast<float>(std::sin(2 * std::numbers::pi * 220 * double(offset + i) / rate));
  return buffer;
}

// Stereo at 48 kHz: channel levels, the 127-tap filter on every source frame, interpolation.
void BM_AppendOneStereoBuffer48k(benchmark::State& state) {
  kiv::WhisperPCMAccumulator accumulator(48000, 2);
  std::vector<AudioPCMBuffer> buffers;
  for (std::size_t i = 0; i < 16; ++i) buffers.push_back(speechBuffer(48000, 2, 1024, i * 1024));
  std::size_t appended = 0;
  for (auto _ : state) {
    accumulator.append(buffers[appended % buffers.size()]);
    // Keep within 30 s so the reserved output never reallocates, as in a normal dictation.
    if (++appended % 1400 == 0) {
      state.PauseTiming();
      benchmark::DoNotOptimize(accumulator.takeSnapshotAndErase());
      state.ResumeTiming();
    }
  }
  state.counters["audio_per_call_us"] = 1024.0 / 48000 * 1e6;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_AppendOneStereoBuffer48k)->Unit(benchmark::kMicrosecond);

// The same at 16 kHz: no filter, for the filter's share.
void BM_AppendOneStereoBuffer16k(benchmark::State& state) {
  kiv::WhisperPCMAccumulator accumulator(16000, 2);
  const AudioPCMBuffer buffer = speechBuffer(16000, 2, 1024, 0);
  std::size_t appended = 0;
  for (auto _ : state) {
    accumulator.append(buffer);
    if (++appended % 400 == 0) {
      state.PauseTiming();
      benchmark::DoNotOptimize(accumulator.takeSnapshotAndErase());
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_AppendOneStereoBuffer16k)->Unit(benchmark::kMicrosecond);

void BM_ConditionSixtySeconds(benchmark::State& state) {
  const AudioPCMBuffer source = speechBuffer(16000, 1, 16000 * 60, 0);
  const std::vector<float>& samples = source.channels[0];
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<float> copy = samples;
    state.ResumeTiming();
    benchmark::DoNotOptimize(kiv::WhisperPCMConditioner::condition(std::move(copy)));
  }
}
BENCHMARK(BM_ConditionSixtySeconds)->Unit(benchmark::kMillisecond);

}  // namespace
