// The speech subsystem's hot paths: one route inspection (repeated every 0.3 s on the main
// executor while a guarded dictation listens) and the worker request line for a whole
// recording (built once per dictation, on the main executor).
// Run pinned to one core, for example: taskset -c 2 bench_speech --benchmark_repetitions=10
// The PulseAudio figure needs a server: PULSE_SERVER=unix:/path/to/native bench_speech
#include <benchmark/benchmark.h>

#include "KivVeskVoice/Speech/MicrophoneRouteGuard.h"
#include "KivVeskVoice/Speech/NativeASRWorkerClient.h"
#include "platform/linux/PulseAudioPropertySource.h"
#include "platform/sim/SimulatedAudioPropertySource.h"

#include <cmath>
#include <vector>

namespace {

namespace ap = kiv::audio_property;

void BM_InspectRouteSimulated(benchmark::State& state) {
  kiv::SimulatedAudioPropertySource source;
  source.addDevice(40, {"AirPods Pro", "A1-B2-C3-D4:input", ap::transportBluetooth, 24000, {1}, {}, 1});
  source.addDevice(50, {"AirPods Pro", "A1-B2-C3-D4:output", ap::transportBluetooth, 48000, {}, {2}, 1});
  source.setDefaultInput(40);
  source.setDefaultOutput(50);
  source.setLogsCalls(false);
  for (auto _ : state) {
    auto snapshot = kiv::MicrophoneRouteGuard::inspectCurrentRoute(source);
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_InspectRouteSimulated);

// Over the PulseAudio server that PULSE_SERVER names (or the user's own); skipped without one.
void BM_InspectRoutePulseAudio(benchmark::State& state) {
  kiv::PulseAudioPropertySource source;
  if (!kiv::MicrophoneRouteGuard::inspectCurrentRoute(source)) {
    state.SkipWithError("no PulseAudio server with a default source and sink");
    return;
  }
  for (auto _ : state) {
    auto snapshot = kiv::MicrophoneRouteGuard::inspectCurrentRoute(source);
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_InspectRoutePulseAudio)->Unit(benchmark::kMicrosecond);

// 60 s of 16 kHz mono: 960,000 samples, 5,120,000 characters of Base64.
void BM_RequestLineSixtySeconds(benchmark::State& state) {
  std::vector<float> samples(960000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(float(i) * 0.0863f);
  const std::optional<std::vector<float>> recording = samples;
  for (auto _ : state) {
    auto line = kiv::NativeASRWorkerClient::requestLine("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "parakeet",
                                                        "/home/user/.local/share/KivVoice/Models/NativeASR/parakeet",
                                                        recording);
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 960000 * 4);
}
BENCHMARK(BM_RequestLineSixtySeconds)->Unit(benchmark::kMillisecond);

}  // namespace
