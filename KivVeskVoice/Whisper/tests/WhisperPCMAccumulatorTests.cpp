#include "KivVeskVoice/Whisper/WhisperAntiAliasFilter.h"
#include "KivVeskVoice/Whisper/WhisperMicrophoneChannelPolicy.h"
#include "KivVeskVoice/Whisper/WhisperPCMAccumulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <vector>

namespace kiv {
namespace {

// One channel per list; every list as long as the first.
AudioPCMBuffer bufferOf(double rate, std::vector<std::vector<float>> channels) {
  AudioPCMBuffer buffer;
  buffer.format = {rate, static_cast<std::uint32_t>(channels.size())};
  buffer.frameLength = channels.empty() ? 0 : static_cast<std::uint32_t>(channels[0].size());
  buffer.channels = std::move(channels);
  return buffer;
}

std::vector<float> ramp(std::size_t count, float start = 0, float step = 0.001f) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = start + step * static_cast<float>(i);
  return samples;
}

std::vector<float> sine(std::size_t count, double rate, double frequency, float amplitude, std::size_t offset = 0) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * double(i + offset) / rate));
  return samples;
}

// Feeds `seconds` of a mono signal in 1024-frame buffers.
WhisperPCMSnapshot capture(double rate, std::size_t frames, float value = 0.1f) {
  WhisperPCMAccumulator accumulator(rate, 1);
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min<std::size_t>(1024, frames - done);
    accumulator.append(bufferOf(rate, {std::vector<float>(n, value)}));
    done += n;
  }
  return accumulator.takeSnapshotAndErase();
}

TEST(WhisperPCMAccumulator, OutputCountFollowsTheSourceRate) {
  struct Case {
    double rate;
    std::size_t expected;  // for one second of input
  };
  // Output k sits at source position k × step, so positions 0 … frames − 1 hold
  // ceil(frames ÷ step) outputs: 16000 at 48 kHz (step 3) and 44.1 kHz (step 2.75625).
  for (const Case& c : {Case{48000, 16000}, Case{44100, 16000}, Case{16000, 16000}, Case{22050, 16000}}) {
    SCOPED_TRACE(c.rate);
    WhisperPCMSnapshot snapshot = capture(c.rate, static_cast<std::size_t>(c.rate));
    EXPECT_EQ(snapshot.samples.size(), c.expected);
    EXPECT_FALSE(snapshot.exceededSafetyLimit);
  }
}

TEST(WhisperPCMAccumulator, AtSixteenKilohertzSamplesPassUnchangedAndTheFirstOutputIsTheFirstInput) {
  const std::vector<float> input = ramp(3000, -0.3f, 0.0002f);
  WhisperPCMAccumulator accumulator(16000, 1);
  accumulator.append(bufferOf(16000, {std::vector<float>(input.begin(), input.begin() + 1024)}));
  accumulator.append(bufferOf(16000, {std::vector<float>(input.begin() + 1024, input.end())}));
  WhisperPCMSnapshot snapshot = accumulator.takeSnapshotAndErase();
  ASSERT_EQ(snapshot.samples.size(), input.size());
  for (std::size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(snapshot.samples[i], input[i], 1e-7) << i;

  // With the filter the first output is still the first (filtered) input, not a blend.
  WhisperPCMAccumulator filtered(48000, 1);
  filtered.append(bufferOf(48000, {ramp(1024, 0.5f)}));
  WhisperAntiAliasFilter filter(48000);
  EXPECT_FLOAT_EQ(filtered.takeSnapshotAndErase().samples.front(), filter.process(0.5f));
}

TEST(WhisperPCMAccumulator, ACopyMidCaptureIsAPrefixOfTheFinalSnapshot) {
  // 44.1 kHz: the copy falls between two outputs of the resampler and inside the filter's memory.
  WhisperPCMAccumulator accumulator(44100, 1);
  accumulator.append(bufferOf(44100, {sine(1024, 44100, 300, 0.2f)}));
  accumulator.append(bufferOf(44100, {sine(1000, 44100, 300, 0.2f, 1024)}));
  const WhisperPCMSnapshot copy = accumulator.copySnapshot();
  accumulator.append(bufferOf(44100, {sine(1024, 44100, 300, 0.2f, 2024)}));
  const WhisperPCMSnapshot whole = accumulator.takeSnapshotAndErase();
  ASSERT_FALSE(copy.samples.empty());
  ASSERT_GT(whole.samples.size(), copy.samples.size());
  EXPECT_TRUE(std::equal(copy.samples.begin(), copy.samples.end(), whole.samples.begin()));
  EXPECT_GT(copy.rootMeanSquare, 0);
  EXPECT_GT(copy.peakMagnitude, 0);
  EXPECT_FALSE(copy.exceededSafetyLimit);
}

TEST(WhisperPCMAccumulator, InterpolatesBetweenTheSourceFramesAroundEachOutput) {
  // 16001 Hz passes unfiltered with a step just above 1, so output k blends frames
  // floor(k × step) and the next one by the fractional part.
  const double rate = 16001;
  const std::vector<float> input = ramp(1024, 0, 0.001f);
  WhisperPCMAccumulator accumulator(rate, 1);
  accumulator.append(bufferOf(rate, {input}));
  WhisperPCMSnapshot snapshot = accumulator.takeSnapshotAndErase();
  const double step = rate / 16000;
  ASSERT_EQ(snapshot.samples.size(), static_cast<std::size_t>(std::floor(1023 / step)) + 1);
  for (std::size_t k = 0; k < snapshot.samples.size(); ++k) {
    const double position = double(k) * step;
    const auto left = static_cast<std::size_t>(position);
    const double t = position - double(left);
    const double expected = input[left] + t * (left + 1 < input.size() ? input[left + 1] - input[left] : 0);
    ASSERT_NEAR(snapshot.samples[k], expected, 1e-5) << k;
  }
}

TEST(WhisperPCMAccumulator, KeepsLevelsOfFiniteSamplesAndReplacesNonFiniteOnes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> input(3000, 0.25f);
  input[10] = nan;
  input[20] = inf;
  input[30] = -inf;
  WhisperPCMAccumulator accumulator(16000, 1);
  accumulator.append(bufferOf(16000, {input}));
  WhisperPCMSnapshot snapshot = accumulator.takeSnapshotAndErase();
  ASSERT_EQ(snapshot.samples.size(), 3000u);
  EXPECT_EQ(snapshot.samples[10], 0.0f);
  EXPECT_EQ(snapshot.samples[20], 0.0f);
  EXPECT_FLOAT_EQ(snapshot.peakMagnitude, 0.25f);
  EXPECT_NEAR(snapshot.rootMeanSquare, 0.25 * std::sqrt(2997.0 / 3000), 1e-6);

  // Through the filter a non-finite sample enters as 0 and never poisons later output.
  WhisperPCMAccumulator filtered(48000, 1);
  std::vector<float> loud(2048, 0.25f);
  loud[5] = nan;
  filtered.append(bufferOf(48000, {loud}));
  for (float v : filtered.takeSnapshotAndErase().samples) ASSERT_TRUE(std::isfinite(v));
}

TEST(WhisperPCMAccumulator, SafetyLimitKeepsSamplesTakenBeforeAndDropsTheRest) {
  // 600 s at 16 kHz exactly fill the output; the next output sample trips the limit.
  WhisperPCMAccumulator accumulator(16000, 1);
  const std::vector<float> block(16000, 0.1f);
  for (int second = 0; second < 600; ++second) accumulator.append(bufferOf(16000, {block}));
  accumulator.append(bufferOf(16000, {std::vector<float>(10, 0.9f)}));
  WhisperPCMSnapshot snapshot = accumulator.takeSnapshotAndErase();
  EXPECT_TRUE(snapshot.exceededSafetyLimit);
  EXPECT_EQ(snapshot.samples.size(), WhisperPCMAccumulator::maximumOutputSamples);
  EXPECT_FLOAT_EQ(snapshot.peakMagnitude, 0.1f);

  // The snapshot returns the accumulator to new.
  accumulator.append(bufferOf(16000, {std::vector<float>(5, 0.2f)}));
  WhisperPCMSnapshot next = accumulator.takeSnapshotAndErase();
  EXPECT_FALSE(next.exceededSafetyLimit);
  EXPECT_EQ(next.samples, std::vector<float>(5, 0.2f));
}

TEST(WhisperPCMAccumulator, UnreadableBuffersMarkTheCaptureAndEmptyOnesAreIgnored) {
  struct Case {
    const char* name;
    AudioPCMBuffer buffer;
    bool marks;
  };
  AudioPCMBuffer missingChannel = bufferOf(16000, {std::vector<float>(100, 0.1f)});
  missingChannel.format.channelCount = 2;
  AudioPCMBuffer shortChannel = bufferOf(16000, {std::vector<float>(100, 0.1f), std::vector<float>(50, 0.1f)});
  AudioPCMBuffer noFrames = bufferOf(16000, {std::vector<float>{}, std::vector<float>{}});
  AudioPCMBuffer noChannels = bufferOf(16000, {});
  noChannels.frameLength = 100;
  const Case cases[] = {{"channel data missing", missingChannel, true},
                        {"channel shorter than the frame length", shortChannel, true},
                        {"no frames", noFrames, false},
                        {"format without channels", noChannels, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhisperPCMAccumulator accumulator(16000, 2);
    accumulator.append(c.buffer);
    // Once marked, nothing more is taken.
    accumulator.append(bufferOf(16000, {std::vector<float>(100, 0.1f), std::vector<float>(100, 0.1f)}));
    WhisperPCMSnapshot snapshot = accumulator.takeSnapshotAndErase();
    EXPECT_EQ(snapshot.exceededSafetyLimit, c.marks);
    EXPECT_EQ(snapshot.samples.size(), c.marks ? 0u : 100u);
  }
}

TEST(WhisperPCMAccumulator, TakesTheWholeBufferFromTheChosenChannelWithHysteresis) {
  const double rate = 16000;
  const std::size_t n = 1024;
  auto stereo = [&](float leftAmplitude, float rightAmplitude, std::size_t offset) {
    // Tones of different pitch, so each output shows which channel it came from.
    return bufferOf(rate, {sine(n, rate, 440, leftAmplitude, offset), sine(n, rate, 1000, rightAmplitude, offset)});
  };
  WhisperPCMAccumulator accumulator(rate, 2);
  accumulator.append(stereo(0, 0.2f, 0));       // silent left: the right channel
  accumulator.append(stereo(0.35f, 0.2f, n));   // left power ≈ 3.1× right: stays right
  accumulator.append(stereo(0.5f, 0.2f, 2 * n));  // left power 6.25× right: switches left
  WhisperPCMSnapshot snapshot = accumulator.takeSnapshotAndErase();
  ASSERT_EQ(snapshot.samples.size(), 3 * n);
  const std::vector<float> right = sine(2 * n, rate, 1000, 0.2f);
  const std::vector<float> left = sine(3 * n, rate, 440, 0.5f);
  // Equal within float precision: the interpolation at t = 1 is a + (b − a), not b itself.
  for (std::size_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(snapshot.samples[i], right[i], 1e-7) << i;
  for (std::size_t i = 2 * n; i < 3 * n; ++i) ASSERT_NEAR(snapshot.samples[i], left[i], 1e-7) << i;
}

TEST(WhisperMicrophoneChannelPolicy, ChoosesWithHysteresis) {
  struct Case {
    const char* name;
    std::vector<double> powers;
    std::optional<int> current;
    int expected;
  };
  const Case cases[] = {
      {"no channels", {}, std::nullopt, 0},
      {"first buffer, equal powers: the lowest index", {0.5, 0.5}, std::nullopt, 0},
      {"first buffer: the loudest", {0.0, 0.3}, std::nullopt, 1},
      {"equal powers keep the current channel", {0.5, 0.5}, 1, 1},
      {"four times weaker still kept", {0.4, 0.1}, 1, 1},
      {"more than four times weaker: switch", {0.41, 0.1}, 1, 0},
      {"silent current channel: switch", {1e-13, 0.0}, 0, 0},
      {"silent current channel loses to a louder one", {1e-13, 1e-6}, 0, 1},
      {"negative power counts as silence", {-1.0, 0.2}, 0, 1},
      {"current index out of range: the loudest", {0.1, 0.3}, 5, 1},
      {"negative current index: the loudest", {0.3, 0.1}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WhisperMicrophoneChannelPolicy::selectedChannel(c.powers, c.current), c.expected);
  }
}

TEST(WhisperAntiAliasFilter, IsSymmetricWithUnitGainAtZeroHertzAndStopsAboveTheCutoff) {
  for (double rate : {16002.0, 44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    WhisperAntiAliasFilter filter(rate);
    const auto& taps = filter.coefficients();
    for (std::size_t i = 0; i < taps.size(); ++i) ASSERT_FLOAT_EQ(taps[i], taps[taps.size() - 1 - i]) << i;
    EXPECT_NEAR(std::accumulate(taps.begin(), taps.end(), 0.0), 1.0, 1e-5);
    // A constant settles to itself once the delay line is full.
    float out = 0;
    for (int i = 0; i < 200; ++i) out = filter.process(0.4f);
    EXPECT_NEAR(out, 0.4f, 1e-5);
  }
  // At 48 kHz a 2 kHz tone passes and a 12 kHz tone (it would alias to 4 kHz) is gone.
  auto gain = [](double frequency) {
    WhisperAntiAliasFilter filter(48000);
    const std::vector<float> tone = sine(4800, 48000, frequency, 1);
    double peak = 0;
    for (std::size_t i = 0; i < tone.size(); ++i) {
      const float y = filter.process(tone[i]);
      if (i > 200) peak = std::max(peak, double(std::abs(y)));
    }
    return peak;
  };
  EXPECT_NEAR(gain(2000), 1.0, 0.01);
  EXPECT_LT(gain(12000), 0.001);
}

TEST(WhisperAntiAliasFilter, ComputesTheNewestSampleFirstAcrossTheWrap) {
  // An impulse comes out as the taps in order, also after the write position has wrapped.
  WhisperAntiAliasFilter filter(48000);
  for (int i = 0; i < 200; ++i) filter.process(0);
  std::vector<float> response;
  response.push_back(filter.process(1));
  for (std::size_t i = 1; i < WhisperAntiAliasFilter::tapCount; ++i) response.push_back(filter.process(0));
  for (std::size_t i = 0; i < response.size(); ++i) ASSERT_FLOAT_EQ(response[i], filter.coefficients()[i]) << i;
  EXPECT_EQ(filter.process(0), 0.0f);
}

}  // namespace
}  // namespace kiv
