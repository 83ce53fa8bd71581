// The pure steps between capture and decoder: the usable-audio test, the conditioner and the
// initial prompt.
#include "KivVeskVoice/Whisper/WhisperCapturedAudioPolicy.h"
#include "KivVeskVoice/Whisper/WhisperInitialPromptBuilder.h"
#include "KivVeskVoice/Whisper/WhisperPCMConditioner.h"
#include "common/TextUnits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace kiv {
namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

std::vector<float> tone(std::size_t count, float amplitude, float offset = 0) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = offset + amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 300 * double(i) / 16000));
  return samples;
}

bool usable(std::vector<float> samples) {
  return WhisperCapturedAudioPolicy::isUsable(WhisperPCMSnapshot{.samples = std::move(samples)});
}

TEST(WhisperCapturedAudioPolicy, NeedsEnoughCentredSignalForAtLeast180Milliseconds) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    bool expected;
  };
  std::vector<float> withNonFinite = tone(4000, 0.3f);
  withNonFinite[7] = nan;
  withNonFinite[8] = inf;
  std::vector<float> oneClick(4000, 0);
  oneClick[100] = 0.0127f;  // RMS just above 0.0002, peak above 0.001
  std::vector<float> faintClick(4000, 0);
  faintClick[100] = 0.0009f;
  const Case cases[] = {
      {"no samples", {}, false},
      {"2879 samples of loud speech (179.9375 ms)", tone(2879, 0.5f), false},
      {"2880 samples of loud speech", tone(2880, 0.5f), true},
      {"a DC offset of 0.2 alone", std::vector<float>(16000, 0.2f), false},
      {"speech on a DC offset", tone(16000, 0.01f, 0.2f), true},
      {"silence", std::vector<float>(16000, 0), false},
      {"noise floor below both thresholds", tone(16000, 0.0002f), false},
      {"non-finite samples count as zero", withNonFinite, true},
      {"all samples non-finite", std::vector<float>(4000, nan), false},
      {"one click clears both thresholds", oneClick, true},
      {"a click below the peak threshold", faintClick, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(usable(c.samples), c.expected);
  }
}

float maxAbs(const std::vector<float>& samples) {
  float peak = 0;
  for (float v : samples) peak = std::max(peak, std::abs(v));
  return peak;
}

// A recording of two values (±a with mean 0): RMS a and peak a; a click of height p lifts the peak.
std::vector<float> levels(float rms, float peak) {
  std::vector<float> samples(16000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? rms : -rms;
  samples[2] = peak;
  samples[3] = -peak;
  return samples;
}

TEST(WhisperCapturedAudioPolicy, ATailIsSilentOnlyAtTheRoomsNoiseAndWellBelowTheSpeech) {
  // Deterministic room noise of about `level` RMS.
  auto noise = [](std::size_t count, float level, float offset = 0) {
    std::vector<float> samples(count);
    std::uint32_t state = 12345;
    for (float& sample : samples) {
      state = state * 1664525u + 1013904223u;
      sample = offset + level * 1.7f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return samples;
  };
  auto join = [](std::vector<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // A press, a quiet moment, then 1 s of speech at 0.1 (about 0.07 RMS), over noise at 0.002.
  auto spoken = [&](float offset = 0) {
    auto quiet = noise(3200, 0.002f, offset);
    auto speech = tone(16000, 0.1f, offset);
    auto room = noise(16000, 0.002f);
    for (std::size_t i = 0; i < speech.size(); ++i) speech[i] += room[i];
    return join({quiet, speech});
  };
  struct Case {
    const char* name;
    std::vector<float> head;
    std::vector<float> tail;
    bool silent;
  };
  std::vector<float> click = noise(3840, 0.002f);
  click[2000] = 0.3f;
  const Case cases[] = {
      {"nothing after the release", spoken(), {}, true},
      {"the room's noise", spoken(), noise(3840, 0.002f), true},
      {"digital silence", spoken(), std::vector<float>(3840, 0.0f), true},
      {"the room's noise over the head's offset", spoken(0.05f), noise(3840, 0.002f, 0.05f), true},
      {"the last word goes on", spoken(), tone(3840, 0.1f), false},
      {"its quiet end, 20 dB down", spoken(), join({tone(800, 0.01f), noise(3040, 0.002f)}), false},
      {"noise grown three times", spoken(), noise(3840, 0.006f), false},
      {"a click", spoken(), click, false},
      // Speech with no pause has no noise floor to go by: 20 dB below the speech is the bound.
      {"no pause in the head, the tail 15 dB down", tone(16000, 0.1f), tone(3840, 0.018f), false},
      {"no pause in the head, the tail 30 dB down", tone(16000, 0.1f), noise(3840, 0.002f), true},
      {"a head shorter than one frame", tone(100, 0.1f), noise(3840, 0.002f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> all = join({c.head, c.tail});
    EXPECT_EQ(WhisperCapturedAudioPolicy::tailIsSilent(all, c.head.size()), c.silent);
  }
  EXPECT_FALSE(WhisperCapturedAudioPolicy::tailIsSilent(spoken(), spoken().size() + 1));
}

TEST(WhisperPCMConditioner, RaisesQuietSpeechBoundedByGainAndPeak) {
  struct Case {
    const char* name;
    float rms;
    float peak;
    float gain;
  };
  const Case cases[] = {
      {"quiet: level gain 10 held to 6 (peak gain 19)", 0.006f, 0.05f, 6},
      {"peak gain 1.9 wins over level gain 2", 0.03f, 0.5f, 1.9f},
      {"loud speech is never lowered for its level", 0.2f, 0.3f, 1},
      {"a peak above 0.95 is lowered to it", 0.2f, 1.9f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> input = levels(c.rms, c.peak);
    const std::vector<float> output = WhisperPCMConditioner::condition(input);
    ASSERT_EQ(output.size(), input.size());
    // The two clicks barely move the RMS; the gain is read off a plain sample.
    EXPECT_NEAR(output[10] / input[10], c.gain, 0.01);
    EXPECT_LE(maxAbs(output), 0.95f);
  }
}

TEST(WhisperPCMConditioner, RemovesTheOffsetAndCleansNonFiniteSamples) {
  EXPECT_TRUE(WhisperPCMConditioner::condition({}).empty());
  EXPECT_EQ(WhisperPCMConditioner::condition(std::vector<float>(50, 0.3f)), std::vector<float>(50, 0.0f));

  // The offset goes before the gain: a 0.01 tone on 0.2 comes out as a 0.06 tone on 0.
  const std::vector<float> output = WhisperPCMConditioner::condition(tone(16000, 0.01f, 0.2f));
  double sum = 0;
  for (float v : output) sum += v;
  EXPECT_NEAR(sum / double(output.size()), 0.0, 1e-6);
  EXPECT_NEAR(maxAbs(output), 0.06f, 0.001f);

  std::vector<float> broken = tone(16000, 0.01f);
  broken[5] = nan;
  broken[6] = -inf;
  const std::vector<float> cleaned = WhisperPCMConditioner::condition(broken);
  EXPECT_NEAR(cleaned[5], 0.0f, 1e-4);  // minus the mean, times the gain
  EXPECT_NEAR(cleaned[6], 0.0f, 1e-4);
  for (float v : cleaned) ASSERT_TRUE(std::isfinite(v));
  EXPECT_NEAR(maxAbs(cleaned), 0.06f, 0.001f);
}

TEST(WhisperInitialPromptBuilder, CutsTermsCountAndLength) {
  // 150 terms, 10 of them empty, each 70 scalars long with a multi-byte letter.
  std::vector<std::string> terms;
  for (int i = 0; i < 150; ++i) {
    if (i % 15 == 3) {
      terms.emplace_back();
      continue;
    }
    std::string term = "t" + std::to_string(i) + "é";
    while (scalarCount(term) < 70) term += "x";
    terms.push_back(term);
  }
  const std::string prompt = WhisperInitialPromptBuilder::make("en-US", terms);
  EXPECT_EQ(scalarCount(prompt), 512u);
  EXPECT_TRUE(prompt.starts_with(std::string(prefixScalars(terms[0], 64)) + ", " +
                                 std::string(prefixScalars(terms[1], 64)) + ", "));
  EXPECT_TRUE(isValidUtf8(prompt));

  // Below the total cut: exactly the first 100 non-empty terms, in order, each cut to 64.
  std::vector<std::string> shortTerms;
  for (int i = 0; i < 150; ++i) shortTerms.push_back(i % 15 == 3 ? "" : "w" + std::to_string(i));
  std::string expected;
  int kept = 0;
  for (const std::string& term : shortTerms) {
    if (term.empty()) continue;
    if (kept == 100) break;
    expected += (kept++ ? ", " : "") + term;
  }
  EXPECT_EQ(WhisperInitialPromptBuilder::make("ja-JP", shortTerms), expected.substr(0, 512));

  EXPECT_EQ(WhisperInitialPromptBuilder::make("en-US", {}), "");
  EXPECT_EQ(WhisperInitialPromptBuilder::make("en-US", {"", ""}), "");
  EXPECT_EQ(WhisperInitialPromptBuilder::make("auto", {"Kubernetes", "", "gRPC"}), "Kubernetes, gRPC");
}

}  // namespace
}  // namespace kiv
