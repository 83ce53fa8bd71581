#pragma once
// A tiny Whisper model with random weights, written in whisper.cpp's own file format, and
// synthetic audio to feed it. Its transcripts are meaningless: it exercises loading, language
// detection, decoding, segments and the abort path without any download.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kiv::test {

struct WhisperTestModelOptions {
  std::int32_t state = 32;  // width of every layer
  std::int32_t heads = 2;
  std::int32_t audioLayers = 1;
  std::int32_t textLayers = 1;
  bool multilingual = true;  // 99 languages; otherwise an English-only model
  std::uint32_t seed = 7;
};

// Whatever the audio, the model's decoder says this one word, and its language identification
// favours German (a multilingual model only).
inline constexpr std::string_view whisperTestModelWord = "w1000";
inline constexpr std::string_view whisperTestModelLanguage = "de";

// Throws std::runtime_error when the file cannot be written.
void writeWhisperTestModel(const std::filesystem::path& path, const WhisperTestModelOptions& options = {});

// `seconds` of 16 kHz mono audio: a few tones under a little noise, in [-0.5, 0.5].
std::vector<float> syntheticSpeechSamples(double seconds, std::uint32_t seed = 3);

// A 16-bit PCM mono WAV file, as espeak-ng writes it, resampled linearly to 16 kHz; empty when
// the file holds none.
std::vector<float> readWav16k(const std::filesystem::path& path);

}  // namespace kiv::test
