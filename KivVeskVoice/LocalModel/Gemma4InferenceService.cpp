#include "KivVeskVoice/LocalModel/Gemma4InferenceService.h"

#include "KivVeskVoice/LocalModel/GemmaTextFilters.h"
#include "common/LibraryLog.h"
#include "common/Processors.h"
#include "common/TextUnits.h"
#include "speechruntime/InferenceBackends.h"

#include <llama.h>

#include <algorithm>
#include <climits>
#include <thread>

namespace kiv {
namespace {

// Initialises the inference backend once per process; it is never shut down. The CPU module
// is loaded first: llama.cpp would otherwise look for one in the working folder.
bool ensureBackend() {
  if (!loadInferenceBackends().ready) return false;
  static std::once_flag once;
  std::call_once(once, [] { llama_backend_init(); });
  return true;
}

void routeLibraryLogs() {
  static std::once_flag once;
  std::call_once(once, [] {
    // llama_log_set hands its callback to ggml as well; ggml's own lines get theirs after.
    llama_log_set(writeGgmlLibraryLine, new LibraryLog("llama.cpp"));
    ggml_log_set(writeGgmlLibraryLine, new LibraryLog("ggml"));
  });
}

constexpr std::int64_t kMaximumTokens = 8192;
constexpr std::int32_t kLogicalBatch = 1024;
constexpr std::int32_t kMicroBatch = 512;

// Frees what llama.cpp gave us on every way out of a generation.
struct BatchGuard {
  llama_batch batch;
  ~BatchGuard() { llama_batch_free(batch); }
};
struct SamplerGuard {
  llama_sampler* sampler;
  ~SamplerGuard() {
    if (sampler) llama_sampler_free(sampler);
  }
};

}  // namespace

Gemma4InferenceService::Gemma4InferenceService() { routeLibraryLogs(); }

Gemma4InferenceService::~Gemma4InferenceService() { unload(); }

Gemma4InferenceService& Gemma4InferenceService::shared() {
  static auto* instance = new Gemma4InferenceService();
  return *instance;
}

void Gemma4InferenceService::setCheckpointObserver(std::function<void(Checkpoint)> observer) {
  std::lock_guard lock(mutex_);
  checkpointObserver_ = std::move(observer);
}

bool Gemma4InferenceService::cancelledAt(Checkpoint point, const std::stop_token& cancel) const {
  if (checkpointObserver_) checkpointObserver_(point);
  return cancel.stop_requested();
}

std::optional<std::int64_t> Gemma4InferenceService::contextBucket(std::int64_t required) {
  for (std::int64_t bucket : {2048, 4096, 8192})
    if (required <= bucket) return bucket;
  return std::nullopt;
}

std::string Gemma4InferenceService::renderPrompt(const std::string& system, const std::string& user) {
  return "<|turn>system\n" + system + "<turn|>\n<|turn>user\n" + user + "<turn|>\n<|turn>model";
}

std::optional<std::string> Gemma4InferenceService::loadedModelPath() const {
  std::lock_guard lock(mutex_);
  return loadedModelPath_;
}

std::int64_t Gemma4InferenceService::contextCapacity() const {
  std::lock_guard lock(mutex_);
  return contextCapacity_;
}

const void* Gemma4InferenceService::modelIdentity() const {
  std::lock_guard lock(mutex_);
  return model_;
}

const void* Gemma4InferenceService::contextIdentity() const {
  std::lock_guard lock(mutex_);
  return context_;
}

void Gemma4InferenceService::unload() {
  std::lock_guard lock(mutex_);
  unloadLocked();
}

void Gemma4InferenceService::unloadLocked() {
  if (context_) llama_free(context_);
  context_ = nullptr;
  contextCapacity_ = 0;
  if (model_) llama_model_free(model_);
  model_ = nullptr;
  loadedModelPath_.reset();
}

auto Gemma4InferenceService::loadModel(const std::filesystem::path& url) -> Result<llama_model*> {
  if (!backendReady_) {
    // Without a CPU module llama.cpp cannot run the model.
    if (!ensureBackend()) return std::unexpected(Gemma4InferenceError::modelLoadFailed);
    backendReady_ = true;
  }
  std::error_code ec;
  if (!std::filesystem::exists(url, ec)) return std::unexpected(Gemma4InferenceError::modelUnavailable);
  if (model_ && loadedModelPath_ == url.string()) return model_;
  unloadLocked();
  auto params = llama_model_default_params();
  params.n_gpu_layers = -1;
  params.load_mode = LLAMA_LOAD_MODE_MMAP;
  llama_model* model = llama_model_load_from_file(url.c_str(), params);
  if (!model) return std::unexpected(Gemma4InferenceError::modelLoadFailed);
  model_ = model;
  loadedModelPath_ = url.string();
  return model;
}

auto Gemma4InferenceService::reusableContext(llama_model* model, std::int64_t required) -> Result<llama_context*> {
  auto bucket = contextBucket(required);
  if (!bucket) return std::unexpected(Gemma4InferenceError::inputTooLong);
  if (context_ && contextCapacity_ >= required) {
    llama_memory_clear(llama_get_memory(context_), /*data=*/false);
    return context_;
  }
  if (context_) llama_free(context_);
  context_ = nullptr;
  contextCapacity_ = 0;

  auto params = llama_context_default_params();
  params.n_ctx = static_cast<std::uint32_t>(*bucket);
  params.n_batch = kLogicalBatch;
  params.n_ubatch = kMicroBatch;
  auto threads = static_cast<std::int32_t>(activeProcessorCount(2, 8));
  params.n_threads = threads;
  params.n_threads_batch = threads;
  llama_context* context = llama_init_from_model(model, params);
  if (!context) return std::unexpected(Gemma4InferenceError::contextCreationFailed);
  auto capacity = static_cast<std::int64_t>(llama_n_ctx(context));
  if (capacity < required) {
    llama_free(context);
    return std::unexpected(Gemma4InferenceError::contextCreationFailed);
  }
  context_ = context;
  contextCapacity_ = capacity;
  return context;
}

auto Gemma4InferenceService::tokenize(const std::string& text, const llama_vocab* vocab) -> Result<std::vector<Token>> {
  if (text.size() > static_cast<std::size_t>(INT32_MAX) - 16)
    return std::unexpected(Gemma4InferenceError::inputTooLong);
  auto length = static_cast<std::int32_t>(text.size());
  std::vector<Token> tokens(static_cast<std::size_t>(length) + 16);
  std::int32_t count = llama_tokenize(vocab, text.data(), length, tokens.data(),
                                      static_cast<std::int32_t>(tokens.size()), /*add_special=*/true,
                                      /*parse_special=*/true);
  if (count < 0) {
    tokens.resize(static_cast<std::size_t>(-count));
    count = llama_tokenize(vocab, text.data(), length, tokens.data(), static_cast<std::int32_t>(tokens.size()),
                           true, true);
  }
  if (count < 1) return std::unexpected(Gemma4InferenceError::tokenizationFailed);
  tokens.resize(static_cast<std::size_t>(count));
  return tokens;
}

auto Gemma4InferenceService::tokenPiece(Token token, const llama_vocab* vocab) -> Result<std::string> {
  std::string buffer(256, '\0');
  std::int32_t n = llama_token_to_piece(vocab, token, buffer.data(), static_cast<std::int32_t>(buffer.size()),
                                        /*lstrip=*/0, /*special=*/false);
  if (n < 0) {
    buffer.assign(static_cast<std::size_t>(-n), '\0');
    n = llama_token_to_piece(vocab, token, buffer.data(), static_cast<std::int32_t>(buffer.size()), 0, false);
    if (n < 0) return std::unexpected(Gemma4InferenceError::samplingFailed);
  }
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

auto Gemma4InferenceService::prewarm(const std::filesystem::path& url, std::stop_token cancel) -> Result<void> {
  std::lock_guard lock(mutex_);
  if (cancelledAt(Checkpoint::beforeLoading, cancel)) return std::unexpected(Gemma4InferenceError::cancelled);
  auto model = loadModel(url);
  if (!model) return std::unexpected(model.error());
  auto context = reusableContext(*model, 2048);
  if (!context) return std::unexpected(context.error());
  return {};
}

auto Gemma4InferenceService::generate(const std::string& system, const std::string& user,
                                      const std::filesystem::path& url, std::int64_t maximumResponseTokens,
                                      std::stop_token cancel) -> Result<std::string> {
  std::lock_guard lock(mutex_);
  return generateLocked(system, user, url, maximumResponseTokens, cancel);
}

auto Gemma4InferenceService::generatePrompt(const GemmaPrompts::Built& prompt, const std::filesystem::path& url,
                                            const std::stop_token& cancel) -> Result<std::string> {
  if (!prompt) return std::unexpected(prompt.error());
  return generate(prompt->system, prompt->user, url, prompt->maximumResponseTokens, cancel);
}

auto Gemma4InferenceService::polish(const std::string& dictation, const std::string& localeIdentifier,
                                    const std::vector<std::string>& protectedTokens,
                                    const std::string& customInstructions, const std::filesystem::path& url,
                                    std::stop_token cancel) -> Result<std::string> {
  return generatePrompt(GemmaPrompts::polish(dictation, localeIdentifier, protectedTokens, customInstructions), url,
                        cancel);
}

auto Gemma4InferenceService::translate(const std::string& dictation, const std::string& sourceLocaleIdentifier,
                                       const std::string& targetLocaleIdentifier,
                                       const std::vector<std::string>& protectedTokens,
                                       const std::filesystem::path& url, std::stop_token cancel)
    -> Result<std::string> {
  return generatePrompt(
      GemmaPrompts::translate(dictation, sourceLocaleIdentifier, targetLocaleIdentifier, protectedTokens), url, cancel);
}

auto Gemma4InferenceService::selectConductorActionID(const std::string& transcript, const std::string& localeIdentifier,
                                                     const std::vector<GemmaConductorAllowedAction>& allowedActions,
                                                     const std::filesystem::path& url, std::stop_token cancel)
    -> Result<std::string> {
  return generatePrompt(GemmaPrompts::conductorActionChoice(transcript, localeIdentifier, allowedActions), url, cancel);
}

auto Gemma4InferenceService::respond(const std::string& question, const VoiceConversation& conversation,
                                     const std::string& localeIdentifier, const std::filesystem::path& url,
                                     std::stop_token cancel) -> Result<std::string> {
  // Refused at once, without waiting for the engine.
  if (auto fits = GemmaPrompts::checkChatInputs(question, conversation); !fits) return std::unexpected(fits.error());
  std::lock_guard lock(mutex_);
  return GemmaPrompts::respond(
      question, conversation, localeIdentifier,
      [&](const GemmaPrompt& prompt) {
        return generateLocked(prompt.system, prompt.user, url, prompt.maximumResponseTokens, cancel);
      },
      [&] { return cancelledAt(Checkpoint::beforeChatAttempt, cancel); });
}

auto Gemma4InferenceService::generateLocked(const std::string& system, const std::string& user,
                                            const std::filesystem::path& url, std::int64_t maximumResponseTokens,
                                            const std::stop_token& cancel) -> Result<std::string> {
  maximumResponseTokens = std::max<std::int64_t>(maximumResponseTokens, 0);
  if (cancelledAt(Checkpoint::beforeLoading, cancel)) return std::unexpected(Gemma4InferenceError::cancelled);
  auto model = loadModel(url);
  if (!model) return std::unexpected(model.error());
  const llama_vocab* vocab = llama_model_get_vocab(*model);
  if (!vocab) return std::unexpected(Gemma4InferenceError::modelLoadFailed);

  auto prompt = tokenize(renderPrompt(system, user), vocab);
  if (!prompt) return std::unexpected(prompt.error());
  auto promptCount = static_cast<std::int64_t>(prompt->size());
  if (promptCount + maximumResponseTokens > kMaximumTokens)
    return std::unexpected(Gemma4InferenceError::inputTooLong);
  auto context = reusableContext(*model, promptCount + maximumResponseTokens);
  if (!context) return std::unexpected(context.error());
  llama_context* ctx = *context;

  const auto chunk = static_cast<std::int32_t>(std::min<std::uint32_t>(llama_n_batch(ctx), kLogicalBatch));
  BatchGuard batch{llama_batch_init(chunk, 0, 1)};
  for (std::int64_t start = 0; start < promptCount; start += chunk) {
    if (cancelledAt(Checkpoint::beforePromptChunk, cancel)) return std::unexpected(Gemma4InferenceError::cancelled);
    auto end = std::min<std::int64_t>(start + chunk, promptCount);
    batch.batch.n_tokens = static_cast<std::int32_t>(end - start);
    for (std::int64_t i = start; i < end; ++i) {
      auto k = static_cast<std::size_t>(i - start);
      batch.batch.token[k] = (*prompt)[static_cast<std::size_t>(i)];
      batch.batch.pos[k] = static_cast<llama_pos>(i);
      batch.batch.n_seq_id[k] = 1;
      batch.batch.seq_id[k][0] = 0;
      batch.batch.logits[k] = i == promptCount - 1;
    }
    if (llama_decode(ctx, batch.batch) != 0) return std::unexpected(Gemma4InferenceError::decodeFailed);
  }

  SamplerGuard sampler{llama_sampler_init_greedy()};
  if (!sampler.sampler) return std::unexpected(Gemma4InferenceError::samplingFailed);

  std::string bytes;
  auto position = static_cast<llama_pos>(promptCount);
  for (std::int64_t i = 0; i < maximumResponseTokens; ++i) {
    if (cancelledAt(Checkpoint::beforeToken, cancel)) return std::unexpected(Gemma4InferenceError::cancelled);
    Token next = llama_sampler_sample(sampler.sampler, ctx, -1);
    if (llama_vocab_is_eog(vocab, next)) break;
    auto piece = tokenPiece(next, vocab);
    if (!piece) return std::unexpected(piece.error());
    bytes += *piece;
    batch.batch.n_tokens = 1;
    batch.batch.token[0] = next;
    batch.batch.pos[0] = position;
    batch.batch.n_seq_id[0] = 1;
    batch.batch.seq_id[0][0] = 0;
    batch.batch.logits[0] = true;
    if (llama_decode(ctx, batch.batch) != 0) return std::unexpected(Gemma4InferenceError::decodeFailed);
    ++position;
  }

  // Decoded once at the end so characters split across tokens come out whole.
  std::string text = GemmaTextFilters::sanitizedOutput(sanitizeUtf8(bytes));
  if (text.empty()) return std::unexpected(Gemma4InferenceError::emptyResponse);
  return text;
}

}  // namespace kiv
