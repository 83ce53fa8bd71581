// A whole dictation on real parts: a private PulseAudio server plays an espeak-ng sentence
// into its null sink, PulseAudioEngine captures the sink's monitor, and the recognition service
// transcribes it with whisper.cpp: a tiny generated model (the flow only), or the real model
// named by KIVVOICE_WHISPER_MODEL (the words too).
#include "KivVeskVoice/Whisper/WhisperRecognitionService.h"
#include "testsupport/ExecutorPump.h"
#include "common/ManualExecutor.h"
#include "common/tests/LogRecorder.h"
#include "common/tests/TempFolder.h"
#include "platform/linux/LinuxCapturePermissions.h"
#include "platform/linux/PulseAudioEngine.h"
#include "speechruntime/tests/WhisperTestModel.h"
#include "testsupport/PulseAudioTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace kiv {
namespace {

using namespace std::chrono_literals;

TEST(WhisperCaptureIntegration, CapturesAndTranscribesASpokenSentenceFromPulseAudio) {
  testing::PulseAudioTestServer server;
  testing::TempFolder folder;
  const char* realModel = std::getenv("KIVVOICE_WHISPER_MODEL");
  const bool checkWords = realModel != nullptr && *realModel != '\0';
  std::filesystem::path model = checkWords ? std::filesystem::path(realModel) : folder / "tiny.bin";
  if (!checkWords) test::writeWhisperTestModel(model);
  const auto wav = server.speak("The quick brown fox jumps over the lazy dog.");

  testing::LogRecorder log;
  ManualExecutor executor;
  PulseAudioEngine engine(server.serverAddress());
  LinuxCapturePermissions permissions;
  WhisperRecognitionService service(executor, engine, permissions,
                                    std::make_shared<WhisperInferenceRuntime>(executor));
  std::optional<WhisperRecognitionService::Result> outcome;
  auto started = service.start(model, "en-US", {}, {}, {}, {},
                               [&](WhisperRecognitionService::Result result) { outcome = std::move(result); });
  ASSERT_TRUE(started) << started.error().errorDescription();

  server.play(wav);
  std::this_thread::sleep_for(300ms);  // the tail of the sentence
  service.stop();
  executor.advance(240ms);
  testsupport::pumpUntil(executor, [&] { return outcome.has_value(); }, 120s, 100ms);
  ASSERT_TRUE(outcome) << "no completion";
  ASSERT_TRUE(*outcome) << errorDescription(outcome->error());
  EXPECT_EQ((*outcome)->localeIdentifier, "en-US");
  EXPECT_FALSE((*outcome)->text.empty());

  // The capture heard the sentence: about 2.5 s of audio at a clear level.
  std::optional<std::string> startedLine;
  for (const LogRecord& record : log.records())
    if (record.category == "WhisperCapture" && record.message.ends_with("classification=inference_started"))
      startedLine = record.message;
  ASSERT_TRUE(startedLine);
  long sampleCount = 0;
  double rms = 0;
  double peak = 0;
  ASSERT_EQ(std::sscanf(startedLine->c_str(), "sample_count=%ld duration_ms=%*f rms=%lf peak=%lf", &sampleCount,
                        &rms, &peak),
            3);
  EXPECT_GT(sampleCount, 16000 * 2);
  EXPECT_GT(peak, 0.1);
  EXPECT_GT(rms, 0.01);

  if (checkWords) {
    std::string lower = (*outcome)->text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"quick", "brown", "fox", "lazy", "dog"})
      EXPECT_NE(lower.find(word), std::string::npos) << word << " missing from: " << (*outcome)->text;
  }
}

}  // namespace
}  // namespace kiv
