#include "inputbridge/KivVoiceInputBridgeFrame.h"
#include "inputbridge/KivVoiceInputMethodInsertRequest.h"
#include "inputbridge/KivVoiceInputMethodRequestGate.h"
#include "inputbridge/KivVoiceInputMethodResponse.h"

#include "common/TextUnits.h"

#include <benchmark/benchmark.h>

namespace {

using kiv::KivVoiceInputBridgeFrame;
using Request = kiv::KivVoiceInputMethodInsertRequest;

// The largest text the bridge carries: 100000 UTF-16 units of mixed Latin and Japanese.
Request largestRequest() {
  Request r;
  r.requestID = kiv::Uuid::random();
  r.targetProcessIdentifier = 4242;
  r.targetBundleIdentifier = "com.example.editor";
  r.issuedAt = kiv::bridgeDateNow();
  r.expiresAt = r.issuedAt + std::chrono::seconds(5);
  while (kiv::utf16Count(r.finalizedText) + 24 <= 100000) r.finalizedText += "Meet at 10:30 \"会議\"\n";
  return r;
}

void BM_EncodeLargestRequest(benchmark::State& state) {
  Request r = largestRequest();
  for (auto _ : state) benchmark::DoNotOptimize(KivVoiceInputBridgeFrame::encode(r));
}
BENCHMARK(BM_EncodeLargestRequest);

void BM_DecodeAndValidateLargestRequest(benchmark::State& state) {
  Request r = largestRequest();
  auto frame = *KivVoiceInputBridgeFrame::encode(r);
  for (auto _ : state) {
    auto decoded = KivVoiceInputBridgeFrame::decode<Request>(frame);
    kiv::KivVoiceInputMethodRequestGate gate;
    benchmark::DoNotOptimize(gate.validate(*decoded, r.issuedAt));
  }
}
BENCHMARK(BM_DecodeAndValidateLargestRequest);

void BM_DecodeResponse(benchmark::State& state) {
  auto frame = *KivVoiceInputBridgeFrame::encode(kiv::KivVoiceInputMethodResponse::accepted);
  for (auto _ : state) benchmark::DoNotOptimize(KivVoiceInputBridgeFrame::decode<kiv::KivVoiceInputMethodResponse>(frame));
}
BENCHMARK(BM_DecodeResponse);

}  // namespace
