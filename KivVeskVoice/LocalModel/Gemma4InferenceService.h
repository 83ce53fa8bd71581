#pragma once
// The one owner of the local language model in the process. Requests run one at a time (the
// mutex is the serial executor); the loaded model and one inference context are kept and reused
// across requests, and freed only by unload().
#include "KivVeskVoice/LocalModel/Gemma4InferenceError.h"
#include "KivVeskVoice/LocalModel/GemmaConductorActionSelecting.h"
#include "KivVeskVoice/LocalModel/GemmaDictationRewriting.h"
#include "KivVeskVoice/LocalModel/GemmaPrompts.h"
#include "KivVeskVoice/LocalModel/VoiceConversationResponding.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

struct llama_model;
struct llama_context;
struct llama_vocab;

namespace kiv {

class Gemma4InferenceService : public GemmaConductorActionSelecting,
                               public GemmaDictationRewriting,
                               public VoiceConversationResponding {
 public:
  using Token = std::int32_t;
  template <class T>
  using Result = std::expected<T, Gemma4InferenceError>;

  // The first one made sends llama.cpp's and ggml's log lines to the logger (categories
  // "llama.cpp" and "ggml"; warnings and errors only), before any model is loaded.
  Gemma4InferenceService();
  ~Gemma4InferenceService() override;  // frees nothing of a shared instance; see shared()
  Gemma4InferenceService(const Gemma4InferenceService&) = delete;
  Gemma4InferenceService& operator=(const Gemma4InferenceService&) = delete;

  // The process-wide instance; never destroyed, so the backend and model live to process end.
  static Gemma4InferenceService& shared();

  void unload() override;
  Result<void> prewarm(const std::filesystem::path& modelURL, std::stop_token cancel = {}) override;

  // The common generation step every prompt goes through: renders the turn template, decodes
  // the prompt in chunks, samples greedily until the end of the turn, cleans the output.
  Result<std::string> generate(const std::string& system, const std::string& user,
                               const std::filesystem::path& modelURL, std::int64_t maximumResponseTokens,
                               std::stop_token cancel = {});

  // The four uses of the model. Over-long inputs are refused with `inputTooLong` before the
  // model is touched; every error of generate() passes through unchanged.
  Result<std::string> polish(const std::string& dictation, const std::string& localeIdentifier,
                             const std::vector<std::string>& protectedTokens, const std::string& customInstructions,
                             const std::filesystem::path& modelURL, std::stop_token cancel = {}) override;
  Result<std::string> translate(const std::string& dictation, const std::string& sourceLocaleIdentifier,
                                const std::string& targetLocaleIdentifier,
                                const std::vector<std::string>& protectedTokens,
                                const std::filesystem::path& modelURL, std::stop_token cancel = {}) override;
  Result<std::string> selectConductorActionID(const std::string& transcript, const std::string& localeIdentifier,
                                              const std::vector<GemmaConductorAllowedAction>& allowedActions,
                                              const std::filesystem::path& modelURL,
                                              std::stop_token cancel) override;
  // Holds the engine across its attempts with smaller excerpt budgets, so no other request
  // runs between them.
  Result<std::string> respond(const std::string& question, const VoiceConversation& conversation,
                              const std::string& localeIdentifier, const std::filesystem::path& modelURL,
                              std::stop_token cancel) override;

  // The context size chosen for a token requirement: 2048, 4096 or 8192, else none.
  static std::optional<std::int64_t> contextBucket(std::int64_t requiredTokens);
  static std::string renderPrompt(const std::string& system, const std::string& user);

  // Where cancellation is checked. Tests observe these to cancel at an exact point.
  enum class Checkpoint { beforeLoading, beforePromptChunk, beforeToken, beforeChatAttempt };
  void setCheckpointObserver(std::function<void(Checkpoint)> observer);

  // Observed state, for the session controller's runtime display and for tests.
  std::optional<std::string> loadedModelPath() const;
  std::int64_t contextCapacity() const;
  const void* modelIdentity() const;
  const void* contextIdentity() const;

 private:
  Result<llama_model*> loadModel(const std::filesystem::path& modelURL);
  Result<llama_context*> reusableContext(llama_model* model, std::int64_t requiredTokenCapacity);
  Result<std::vector<Token>> tokenize(const std::string& text, const llama_vocab* vocab);
  Result<std::string> tokenPiece(Token token, const llama_vocab* vocab);
  // generate() for a caller that already holds the engine.
  Result<std::string> generateLocked(const std::string& system, const std::string& user,
                                     const std::filesystem::path& modelURL, std::int64_t maximumResponseTokens,
                                     const std::stop_token& cancel);
  Result<std::string> generatePrompt(const GemmaPrompts::Built& prompt, const std::filesystem::path& modelURL,
                                     const std::stop_token& cancel);
  void unloadLocked();
  bool cancelledAt(Checkpoint point, const std::stop_token& cancel) const;

  mutable std::mutex mutex_;
  bool backendReady_ = false;
  llama_model* model_ = nullptr;
  std::optional<std::string> loadedModelPath_;
  llama_context* context_ = nullptr;
  std::int64_t contextCapacity_ = 0;
  std::function<void(Checkpoint)> checkpointObserver_;
};

}  // namespace kiv
