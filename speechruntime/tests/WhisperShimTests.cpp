#include "speechruntime/WhisperShim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "speechruntime/WhisperDecodingProfile.h"
#include "speechruntime/tests/WhisperTestFiles.h"

namespace kiv {
namespace {

using test::WhisperTestFiles;

struct ContextDeleter {
  void operator()(kiv_whisper_context* context) const { kiv_whisper_context_free(context); }
};
using Context = std::unique_ptr<kiv_whisper_context, ContextDeleter>;

Context load(const std::filesystem::path& path) { return Context(kiv_whisper_context_create(path.c_str())); }

TEST(WhisperShim, CreatesContextsOnlyFromLoadableModels) {
  auto& files = WhisperTestFiles::shared();
  EXPECT_NE(load(files.multilingualModel()), nullptr);
  EXPECT_NE(load(files.englishModel()), nullptr);
  EXPECT_EQ(load(files.garbage()), nullptr);
  EXPECT_EQ(load(files.truncated()), nullptr);
  EXPECT_EQ(load(files.missing()), nullptr);
  EXPECT_EQ(kiv_whisper_context_create(nullptr), nullptr);
  kiv_whisper_context_free(nullptr);
}

TEST(WhisperShim, ProfileStatesTheDecodingSettings) {
  // The profile is read from the shim, with its two negative flags turned around.
  const WhisperDecodingProfile shipping = WhisperDecodingProfile::shipping();
  EXPECT_EQ(shipping, (WhisperDecodingProfile{
                          .strategy = WhisperDecodingProfile::Strategy::beamSearch,
                          .beamSize = 5,
                          .bestOf = 5,
                          .temperature = 0.0f,
                          .temperatureIncrement = 0.2f,
                          .entropyThreshold = 2.4f,
                          .logProbabilityThreshold = -1.0f,
                          .noSpeechThreshold = 0.6f,
                          .usesPreviousCallContext = false,
                          .generatesTimestamps = true,
                          .suppressesBlank = true,
                          .suppressesNonSpeechTokens = true,
                      }));
}

class WhisperShimDecoding : public ::testing::Test {
 protected:
  Context context = load(WhisperTestFiles::shared().multilingualModel());
  std::vector<float> samples = test::syntheticSpeechSamples(2);
  const std::int32_t count = static_cast<std::int32_t>(samples.size());
};

TEST_F(WhisperShimDecoding, RefusesUnusableArgumentsBeforeDecoding) {
  ASSERT_NE(context, nullptr);
  kiv_whisper_context* c = context.get();
  const float* s = samples.data();
  EXPECT_EQ(kiv_whisper_transcribe(nullptr, s, count, "en", "", 1, nullptr, nullptr), -1);
  EXPECT_EQ(kiv_whisper_transcribe(c, nullptr, count, "en", "", 1, nullptr, nullptr), -1);
  EXPECT_EQ(kiv_whisper_transcribe(c, s, 0, "en", "", 1, nullptr, nullptr), -1);
  EXPECT_EQ(kiv_whisper_transcribe(c, s, -5, "en", "", 1, nullptr, nullptr), -1);
  EXPECT_EQ(kiv_whisper_transcribe(c, s, count, nullptr, "", 1, nullptr, nullptr), -1);
  EXPECT_EQ(kiv_whisper_transcribe(c, s, count, "en", nullptr, 1, nullptr, nullptr), -1);
  // Nothing was decoded, so there is nothing to read.
  EXPECT_EQ(kiv_whisper_segment_count(c), 0);
}

TEST_F(WhisperShimDecoding, DecodesWithEmptyPromptAndReadsSegments) {
  ASSERT_NE(context, nullptr);
  kiv_whisper_context* c = context.get();
  ASSERT_EQ(kiv_whisper_transcribe(c, samples.data(), count, "en", "", 2, nullptr, nullptr), 0);
  const std::int32_t segments = kiv_whisper_segment_count(c);
  ASSERT_GE(segments, 1);
  std::string text;
  for (std::int32_t i = 0; i < segments; ++i) {
    const char* segment = kiv_whisper_segment_text(c, i);
    ASSERT_NE(segment, nullptr);
    text += segment;
  }
  EXPECT_NE(text.find(test::whisperTestModelWord), std::string::npos) << text;

  EXPECT_EQ(kiv_whisper_segment_text(c, -1), nullptr);
  EXPECT_EQ(kiv_whisper_segment_text(c, segments), nullptr);  // past the end, not out of bounds
  EXPECT_EQ(kiv_whisper_segment_text(nullptr, 0), nullptr);
  EXPECT_EQ(kiv_whisper_segment_count(nullptr), 0);
}

TEST_F(WhisperShimDecoding, AbortCallbackIsConsultedAndStopsTheDecoder) {
  ASSERT_NE(context, nullptr);
  struct Probe {
    int calls = 0;
    bool stop = false;
  };
  auto callback = [](void* data) {
    auto* probe = static_cast<Probe*>(data);
    ++probe->calls;
    return probe->stop;
  };

  Probe running;
  EXPECT_EQ(kiv_whisper_transcribe(context.get(), samples.data(), count, "en", "", 1, callback, &running), 0);
  EXPECT_GT(running.calls, 0);

  Probe stopping{.stop = true};
  EXPECT_NE(kiv_whisper_transcribe(context.get(), samples.data(), count, "en", "", 1, callback, &stopping), 0);
  EXPECT_EQ(stopping.calls, 1);  // whisper.cpp gave up at its first check
}

TEST_F(WhisperShimDecoding, DetectsLanguageOnMultilingualModelsOnly) {
  ASSERT_NE(context, nullptr);
  const std::int32_t n = kiv_whisper_language_count();
  std::vector<float> p(static_cast<std::size_t>(n), 0.0f);

  const std::int32_t top = kiv_whisper_detect_language(context.get(), samples.data(), count, 2, p.data(), n);
  EXPECT_EQ(top, kiv_whisper_language_id(std::string(test::whisperTestModelLanguage).c_str()));
  EXPECT_NEAR(std::accumulate(p.begin(), p.end(), 0.0), 1.0, 1e-3);

  // Longer than the 30 s that identification looks at.
  const std::vector<float> long_ = test::syntheticSpeechSamples(45);
  EXPECT_EQ(kiv_whisper_detect_language(context.get(), long_.data(), static_cast<std::int32_t>(long_.size()), 2,
                                        p.data(), n),
            top);

  kiv_whisper_context* c = context.get();
  EXPECT_EQ(kiv_whisper_detect_language(nullptr, samples.data(), count, 2, p.data(), n), -1);
  EXPECT_EQ(kiv_whisper_detect_language(c, nullptr, count, 2, p.data(), n), -1);
  EXPECT_EQ(kiv_whisper_detect_language(c, samples.data(), 0, 2, p.data(), n), -1);
  EXPECT_EQ(kiv_whisper_detect_language(c, samples.data(), count, 2, nullptr, n), -1);
  EXPECT_EQ(kiv_whisper_detect_language(c, samples.data(), count, 2, p.data(), n - 1), -1);

  Context english = load(WhisperTestFiles::shared().englishModel());
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(kiv_whisper_detect_language(english.get(), samples.data(), count, 2, p.data(), n), -1);
}

}  // namespace
}  // namespace kiv
