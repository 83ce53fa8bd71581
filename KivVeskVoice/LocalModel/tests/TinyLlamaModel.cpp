#include "TinyLlamaModel.h"

#include <ggml.h>
#include <gguf.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv::testing {
namespace {

constexpr int kEmbedding = 64;
constexpr int kFeedForward = 128;
constexpr int kHeads = 4;
constexpr int kBlocks = 2;

}  // namespace

void writeTinyLlamaModel(const std::filesystem::path& path, const TinyLlamaOptions& options) {
  // Vocabulary: end, start and unknown control tokens, the 256 byte tokens, then a few words
  // with every prefix so the tokenizer can build them up.
  std::vector<std::string> tokens = {"</s>", "<s>", "<unk>"};
  std::vector<float> scores = {0, 0, 0};
  std::vector<std::int32_t> types = {3, 3, 2};
  char hex[8];
  for (int b = 0; b < 256; ++b) {
    std::snprintf(hex, sizeof hex, "<0x%02X>", b);
    tokens.emplace_back(hex);
    scores.push_back(0);
    types.push_back(6);
  }
  const std::string space = "\xE2\x96\x81";  // the SentencePiece word marker
  for (std::string word : {"hello", "world", "turn", "model", "user", "system", "meet"}) {
    for (std::size_t n = 0; n <= word.size(); ++n) {
      std::string piece = space + word.substr(0, n);
      if (std::find(tokens.begin(), tokens.end(), piece) != tokens.end()) continue;
      tokens.push_back(piece);
      scores.push_back(-static_cast<float>(tokens.size()) / 100.0f + static_cast<float>(n));
      types.push_back(1);
    }
  }
  const auto vocabSize = static_cast<std::int64_t>(tokens.size());

  gguf_context* gguf = gguf_init_empty();
  gguf_set_val_str(gguf, "general.architecture", "llama");
  gguf_set_val_str(gguf, "general.name", "tiny-test");
  gguf_set_val_u32(gguf, "llama.context_length", 8192);
  gguf_set_val_u32(gguf, "llama.embedding_length", kEmbedding);
  gguf_set_val_u32(gguf, "llama.block_count", kBlocks);
  gguf_set_val_u32(gguf, "llama.feed_forward_length", kFeedForward);
  gguf_set_val_u32(gguf, "llama.attention.head_count", kHeads);
  gguf_set_val_u32(gguf, "llama.attention.head_count_kv", kHeads);
  gguf_set_val_u32(gguf, "llama.rope.dimension_count", kEmbedding / kHeads);
  gguf_set_val_f32(gguf, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
  gguf_set_val_str(gguf, "tokenizer.ggml.model", "llama");
  std::vector<const char*> tokenPointers;
  for (const auto& t : tokens) tokenPointers.push_back(t.c_str());
  gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", tokenPointers.data(), tokenPointers.size());
  gguf_set_arr_data(gguf, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, scores.data(), scores.size());
  gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());
  gguf_set_val_u32(gguf, "tokenizer.ggml.eos_token_id", 0);
  gguf_set_val_u32(gguf, "tokenizer.ggml.bos_token_id", 1);
  gguf_set_val_u32(gguf, "tokenizer.ggml.unknown_token_id", 2);

  ggml_init_params params{.mem_size = 16 * 1024 * 1024, .mem_buffer = nullptr, .no_alloc = false};
  ggml_context* ctx = ggml_init(params);
  std::mt19937 random(options.seed);
  std::normal_distribution<float> normal(0.0f, 0.5f);
  auto add = [&](const std::string& name, std::int64_t ne0, std::int64_t ne1, float fill, bool randomFill) {
    ggml_tensor* t = ne1 == 0 ? ggml_new_tensor_1d(ctx, GGML_TYPE_F32, ne0)
                              : ggml_new_tensor_2d(ctx, GGML_TYPE_F32, ne0, ne1);
    ggml_set_name(t, name.c_str());
    auto* data = static_cast<float*>(t->data);
    for (std::int64_t i = 0; i < ggml_nelements(t); ++i) data[i] = randomFill ? normal(random) : fill;
    gguf_add_tensor(gguf, t);
  };
  add("token_embd.weight", kEmbedding, vocabSize, 0, true);
  add("output_norm.weight", kEmbedding, 0, options.zeroOutputNorm ? 0.0f : 1.0f, false);
  add("output.weight", kEmbedding, vocabSize, 0, true);
  for (int b = 0; b < kBlocks; ++b) {
    std::string p = "blk." + std::to_string(b) + ".";
    add(p + "attn_norm.weight", kEmbedding, 0, 1.0f, false);
    add(p + "attn_q.weight", kEmbedding, kEmbedding, 0, true);
    add(p + "attn_k.weight", kEmbedding, kEmbedding, 0, true);
    add(p + "attn_v.weight", kEmbedding, kEmbedding, 0, true);
    add(p + "attn_output.weight", kEmbedding, kEmbedding, 0, true);
    add(p + "ffn_norm.weight", kEmbedding, 0, 1.0f, false);
    add(p + "ffn_gate.weight", kEmbedding, kFeedForward, 0, true);
    add(p + "ffn_down.weight", kFeedForward, kEmbedding, 0, true);
    add(p + "ffn_up.weight", kEmbedding, kFeedForward, 0, true);
  }
  bool ok = gguf_write_to_file(gguf, path.c_str(), /*only_meta=*/false);
  gguf_free(gguf);
  ggml_free(ctx);
  if (!ok) throw std::runtime_error("could not write test model " + path.string());
}

}  // namespace kiv::testing
