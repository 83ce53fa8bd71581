// The engine against a bare llama.cpp generate loop: same model, prompt, context settings and
// token count, so the difference is our own overhead. KIVVOICE_GEMMA_MODEL may name a real model.
// Inference threads meet at barriers, so other load on the machine swamps the figures: pin the
// run to idle cores (taskset -c 4-7) and compare the fastest repetitions.
#include "KivVeskVoice/LocalModel/Gemma4InferenceService.h"
#include "common/Processors.h"
#include "speechruntime/InferenceBackends.h"
#include "TinyLlamaModel.h"

#include <benchmark/benchmark.h>
#include <llama.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kTokens = 32;
const std::string kSystem = "You are a careful editor.";
const std::string kUser = "hello world, meet the model and the user at the system turn. " + std::string(200, 'x');

const std::filesystem::path& modelPath() {
  static const std::filesystem::path path = [] {
    if (const char* real = std::getenv("KIVVOICE_GEMMA_MODEL"); real && *real) return std::filesystem::path(real);
    auto p = std::filesystem::temp_directory_path() / ("kiv-bench-" + std::to_string(::getpid()) + ".gguf");
    kiv::testing::writeTinyLlamaModel(p);
    return p;
  }();
  return path;
}

void BM_EngineGenerate(benchmark::State& state) {
  kiv::Gemma4InferenceService service;
  if (!service.prewarm(modelPath())) state.SkipWithError("model failed to load");
  for (auto _ : state) {
    auto r = service.generate(kSystem, kUser, modelPath(), kTokens);
    benchmark::DoNotOptimize(r);
  }
}

void BM_BareLlamaGenerate(benchmark::State& state) {
  kiv::loadInferenceBackends();
  llama_backend_init();
  auto mp = llama_model_default_params();
  mp.n_gpu_layers = -1;
  llama_model* model = llama_model_load_from_file(modelPath().c_str(), mp);
  auto cp = llama_context_default_params();
  cp.n_ctx = 2048;
  cp.n_batch = 1024;
  cp.n_ubatch = 512;
  // The engine's rule: the processors this process may use, clamped to 2...8.
  auto threads = kiv::activeProcessorCount(2, 8);
  cp.n_threads = cp.n_threads_batch = threads;
  llama_context* ctx = llama_init_from_model(model, cp);
  const llama_vocab* vocab = llama_model_get_vocab(model);
  std::string prompt = kiv::Gemma4InferenceService::renderPrompt(kSystem, kUser);
  for (auto _ : state) {
    llama_memory_clear(llama_get_memory(ctx), false);
    std::vector<llama_token> tokens(prompt.size() + 16);
    int n = llama_tokenize(vocab, prompt.data(), static_cast<int>(prompt.size()), tokens.data(),
                           static_cast<int>(tokens.size()), true, true);
    tokens.resize(static_cast<std::size_t>(n));
    llama_batch batch = llama_batch_init(1024, 0, 1);
    for (int start = 0; start < n; start += 1024) {
      int end = std::min(start + 1024, n);
      batch.n_tokens = end - start;
      for (int i = start; i < end; ++i) {
        batch.token[i - start] = tokens[static_cast<std::size_t>(i)];
        batch.pos[i - start] = i;
        batch.n_seq_id[i - start] = 1;
        batch.seq_id[i - start][0] = 0;
        batch.logits[i - start] = i == n - 1;
      }
      llama_decode(ctx, batch);
    }
    llama_sampler* sampler = llama_sampler_init_greedy();
    std::string out;
    char piece[256];
    for (int i = 0, pos = n; i < kTokens; ++i, ++pos) {
      llama_token t = llama_sampler_sample(sampler, ctx, -1);
      if (llama_vocab_is_eog(vocab, t)) break;
      int len = llama_token_to_piece(vocab, t, piece, sizeof piece, 0, false);
      out.append(piece, static_cast<std::size_t>(std::max(len, 0)));
      batch.n_tokens = 1;
      batch.token[0] = t;
      batch.pos[0] = pos;
      batch.n_seq_id[0] = 1;
      batch.seq_id[0][0] = 0;
      batch.logits[0] = true;
      llama_decode(ctx, batch);
    }
    llama_sampler_free(sampler);
    llama_batch_free(batch);
    benchmark::DoNotOptimize(out);
  }
  llama_free(ctx);
  llama_model_free(model);
}

BENCHMARK(BM_EngineGenerate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareLlamaGenerate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
