#include "speechruntime/tests/WhisperTestModel.h"

#include <ggml.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

namespace kiv::test {

namespace {

// Sizes that whisper.cpp's loader and decoder take as given for every model.
constexpr std::int32_t fileMagic = 0x67676d6c;  // "ggml"
constexpr std::int32_t audioContext = 1500;     // 30 s of mel frames after the stride-2 convolution
constexpr std::int32_t textContext = 448;
constexpr std::int32_t melBands = 80;
constexpr std::int32_t fftBins = 201;
constexpr std::int32_t multilingualVocabulary = 51865;
constexpr std::int32_t englishVocabulary = 51864;
// The ordinary text tokens; whisper.cpp names the special tokens after them itself.
constexpr std::int32_t textTokens = 50257;
constexpr std::int32_t englishTextTokens = 50256;
constexpr std::int32_t spokenWordToken = 1000;
constexpr std::int32_t germanLanguageID = 2;
constexpr std::int32_t f32 = 0;
constexpr std::int32_t f16 = 1;

class Writer {
 public:
  Writer(const std::filesystem::path& path, std::uint32_t seed) : out_(path, std::ios::binary), random_(seed) {
    if (!out_) throw std::runtime_error("cannot write " + path.string());
  }

  void i32(std::int32_t value) { out_.write(reinterpret_cast<const char*>(&value), sizeof value); }
  void f32s(const std::vector<float>& values) {
    out_.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
  }
  void bytes(const std::string& text) { out_.write(text.data(), static_cast<std::streamsize>(text.size())); }

  float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random_); }
  std::vector<float> randomValues(std::size_t count) {
    std::vector<float> values(count);
    for (float& v : values) v = uniform(-0.08f, 0.08f);
    return values;
  }

  // One tensor: its header (dimensions in ggml order, fastest first), its name, its values.
  void tensor(const std::string& name, const std::vector<std::int32_t>& shape, std::int32_t type,
              std::vector<float> values) {
    i32(static_cast<std::int32_t>(shape.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(type);
    for (std::int32_t n : shape) i32(n);
    bytes(name);
    if (type == f32) {
      f32s(values);
    } else {
      std::vector<ggml_fp16_t> halves(values.size());
      ggml_fp32_to_fp16_row(values.data(), halves.data(), static_cast<std::int64_t>(values.size()));
      out_.write(reinterpret_cast<const char*>(halves.data()), static_cast<std::streamsize>(halves.size() * 2));
    }
  }
  void randomTensor(const std::string& name, const std::vector<std::int32_t>& shape, std::int32_t type) {
    tensor(name, shape, type, randomValues(elements(shape)));
  }
  void filledTensor(const std::string& name, const std::vector<std::int32_t>& shape, std::int32_t type, float fill) {
    tensor(name, shape, type, std::vector<float>(elements(shape), fill));
  }

  void finish() {
    out_.flush();
    if (!out_) throw std::runtime_error("cannot write the test model");
  }

 private:
  static std::size_t elements(const std::vector<std::int32_t>& shape) {
    std::size_t count = 1;
    for (std::int32_t n : shape) count *= static_cast<std::size_t>(n);
    return count;
  }

  std::ofstream out_;
  std::mt19937 random_;
};

void normalization(Writer& w, const std::string& prefix, std::int32_t state) {
  w.filledTensor(prefix + ".weight", {state}, f32, 1.0f);
  w.filledTensor(prefix + ".bias", {state}, f32, 0.0f);
}

// A block whose output projections are `silent` adds nothing to the residual stream: it still
// costs its full computation, but leaves the stream as it was.
void attention(Writer& w, const std::string& prefix, std::int32_t state, bool silent) {
  w.randomTensor(prefix + ".query.weight", {state, state}, f16);
  w.randomTensor(prefix + ".query.bias", {state}, f32);
  w.randomTensor(prefix + ".key.weight", {state, state}, f16);
  w.randomTensor(prefix + ".value.weight", {state, state}, f16);
  w.randomTensor(prefix + ".value.bias", {state}, f32);
  if (silent) {
    w.filledTensor(prefix + ".out.weight", {state, state}, f16, 0.0f);
    w.filledTensor(prefix + ".out.bias", {state}, f32, 0.0f);
  } else {
    w.randomTensor(prefix + ".out.weight", {state, state}, f16);
    w.randomTensor(prefix + ".out.bias", {state}, f32);
  }
}

void block(Writer& w, const std::string& prefix, std::int32_t state, bool decoder) {
  normalization(w, prefix + ".attn_ln", state);
  attention(w, prefix + ".attn", state, decoder);
  if (decoder) {
    normalization(w, prefix + ".cross_attn_ln", state);
    attention(w, prefix + ".cross_attn", state, true);
  }
  normalization(w, prefix + ".mlp_ln", state);
  w.randomTensor(prefix + ".mlp.0.weight", {state, 4 * state}, f16);
  w.randomTensor(prefix + ".mlp.0.bias", {4 * state}, f32);
  if (decoder) {
    w.filledTensor(prefix + ".mlp.2.weight", {4 * state, state}, f16, 0.0f);
    w.filledTensor(prefix + ".mlp.2.bias", {state}, f32, 0.0f);
  } else {
    w.randomTensor(prefix + ".mlp.2.weight", {4 * state, state}, f16);
    w.randomTensor(prefix + ".mlp.2.bias", {state}, f32);
  }
}

// Token ids as whisper.cpp numbers them for a model of this vocabulary.
struct SpecialTokens {
  std::int32_t endOfText;
  std::int32_t startOfTranscript;
  std::int32_t transcribe;
  std::int32_t firstTimestamp;

  explicit SpecialTokens(bool multilingual)
      : endOfText(multilingual ? 50257 : 50256),
        startOfTranscript(endOfText + 1),
        transcribe(multilingual ? 50359 : 50358),
        firstTimestamp(multilingual ? 50364 : 50363) {}
  std::int32_t language(std::int32_t id) const { return startOfTranscript + 1 + id; }
};

// The decoder's blocks are silent, so its output at each step depends on the current token
// alone: the logits are the token embeddings against the normalized embedding of that token.
// Four orthogonal directions chain the answer whatever the audio: after the task token the
// first timestamp, then the one word, then the end of the text; after the start token the
// language token of German (or, on an English-only model, the first timestamp). The chosen tokens stand far above the random rest, so decoding is
// confident and needs no fallback.
std::vector<float> tokenEmbedding(Writer& w, std::int32_t state, std::int32_t vocabulary, bool multilingual) {
  std::vector<float> embedding = w.randomValues(static_cast<std::size_t>(state) * static_cast<std::size_t>(vocabulary));
  // Rows of a Walsh-Hadamard matrix: orthogonal, and with zero mean, so layer normalization
  // keeps their direction.
  auto direction = [state](int row) {
    std::vector<float> v(static_cast<std::size_t>(state));
    for (int j = 0; j < state; ++j) {
      v[static_cast<std::size_t>(j)] = (std::popcount(static_cast<unsigned>(row & j)) % 2 ? -1.0f : 1.0f) /
                                       std::sqrt(static_cast<float>(state));
    }
    return v;
  };
  const std::vector<float> u1 = direction(1), u2 = direction(2), u3 = direction(3), u4 = direction(4);
  auto set = [&](std::int32_t token, std::initializer_list<std::pair<float, const std::vector<float>*>> parts) {
    for (int j = 0; j < state; ++j) {
      float value = 0;
      for (const auto& [weight, u] : parts) value += weight * (*u)[static_cast<std::size_t>(j)];
      embedding[static_cast<std::size_t>(token) * static_cast<std::size_t>(state) + static_cast<std::size_t>(j)] =
          value;
    }
  };
  constexpr float scale = 4.0f;
  const SpecialTokens tokens(multilingual);
  set(tokens.transcribe, {{scale, &u1}});
  set(tokens.firstTimestamp, {{scale, &u1}, {scale, &u2}});
  set(spokenWordToken, {{scale, &u2}, {scale, &u3}});
  set(tokens.endOfText, {{4 * scale, &u3}});
  if (multilingual) {
    set(tokens.startOfTranscript, {{scale, &u4}});
    set(tokens.language(germanLanguageID), {{scale, &u4}});
  } else {
    // An English-only model is prompted with the start token alone.
    set(tokens.startOfTranscript, {{scale, &u1}});
  }
  return embedding;
}

// Printable ASCII characters (so any prompt can be tokenized), the single space that blank
// suppression looks up, and plain words for everything else: every token is valid UTF-8.
std::string tokenText(std::int32_t id) {
  if (id == 220) return " ";
  if (id >= 33 && id <= 126) return std::string(1, static_cast<char>(id));
  return " w" + std::to_string(id);
}

}  // namespace

void writeWhisperTestModel(const std::filesystem::path& path, const WhisperTestModelOptions& options) {
  const std::int32_t state = options.state;
  const std::int32_t vocabulary = options.multilingual ? multilingualVocabulary : englishVocabulary;
  Writer w(path, options.seed);

  w.i32(fileMagic);
  for (std::int32_t value : {vocabulary, audioContext, state, options.heads, options.audioLayers, textContext, state,
                             options.heads, options.textLayers, melBands, f16}) {
    w.i32(value);
  }

  w.i32(melBands);
  w.i32(fftBins);
  std::vector<float> filters(static_cast<std::size_t>(melBands * fftBins));
  for (float& f : filters) f = w.uniform(0.0f, 0.02f);
  w.f32s(filters);

  const std::int32_t tokens = options.multilingual ? textTokens : englishTextTokens;
  w.i32(tokens);
  for (std::int32_t id = 0; id < tokens; ++id) {
    const std::string text = tokenText(id);
    w.i32(static_cast<std::int32_t>(text.size()));
    w.bytes(text);
  }

  w.randomTensor("encoder.positional_embedding", {state, audioContext}, f32);
  w.randomTensor("encoder.conv1.weight", {3, melBands, state}, f16);
  w.randomTensor("encoder.conv1.bias", {1, state}, f32);
  w.randomTensor("encoder.conv2.weight", {3, state, state}, f16);
  w.randomTensor("encoder.conv2.bias", {1, state}, f32);
  normalization(w, "encoder.ln_post", state);
  for (std::int32_t i = 0; i < options.audioLayers; ++i) {
    block(w, "encoder.blocks." + std::to_string(i), state, false);
  }

  w.filledTensor("decoder.positional_embedding", {state, textContext}, f32, 0.0f);
  w.tensor("decoder.token_embedding.weight", {state, vocabulary}, f16,
           tokenEmbedding(w, state, vocabulary, options.multilingual));
  normalization(w, "decoder.ln", state);
  for (std::int32_t i = 0; i < options.textLayers; ++i) {
    block(w, "decoder.blocks." + std::to_string(i), state, true);
  }
  w.finish();
}

std::vector<float> syntheticSpeechSamples(double seconds, std::uint32_t seed) {
  constexpr double rate = 16000;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double tones = 0.2 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 660 * t) +
                         0.1 * std::sin(2 * std::numbers::pi * (300 + 200 * std::sin(3 * t)) * t);
    samples[i] = static_cast<float>(tones) + noise(random);
  }
  return samples;
}

// 16-bit PCM mono WAV, as espeak-ng writes it, resampled linearly to 16 kHz.
std::vector<float> readWav16k(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  std::uint32_t rate = 0;
  std::vector<float> source;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id(bytes.data() + at, 4);
    const std::uint32_t size = std::min<std::uint32_t>(u32(at + 4), static_cast<std::uint32_t>(bytes.size() - at - 8));
    if (id == "fmt ") rate = u32(at + 12);
    if (id == "data") {
      for (std::size_t i = 0; i + 1 < size; i += 2) {
        std::int16_t v = 0;
        std::memcpy(&v, bytes.data() + at + 8 + i, 2);
        source.push_back(static_cast<float>(v) / 32768.0f);
      }
    }
    at += 8 + size + (size & 1);
  }
  if (rate == 0 || source.empty()) return {};
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(source.size()) * 16000.0 / rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double x = static_cast<double>(i) * rate / 16000.0;
    const std::size_t j = std::min(static_cast<std::size_t>(x), source.size() - 1);
    const std::size_t k = std::min(j + 1, source.size() - 1);
    out[i] = static_cast<float>(source[j] + (source[k] - source[j]) * (x - static_cast<double>(j)));
  }
  return out;
}

}  // namespace kiv::test
