#pragma once
// The one way the session controller rewrites ("polishes") and translates a finished
// dictation. Polish asks the local model when its verified file is given and falls back to the
// system's on-device language model when there is none or it fails; translation uses the local
// model alone. The service's work runs one request at a time on its own queue, and every
// answer comes back on the caller's executor; whatever it returns still has to pass the
// session's safety checks.
#include "KivVeskVoice/LocalModel/Gemma4InferenceError.h"
#include "KivVeskVoice/LocalModel/GemmaDictationRewriting.h"
#include "KivVeskVoice/LocalModel/VoicePolishError.h"
#include "common/Executor.h"
#include "common/SerialQueue.h"
#include "platform/PlatformError.h"
#include "platform/SystemLanguageModel.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv {

// Why a polish, a translation or a prewarm failed, in the type of whoever refused: the service
// itself, the local model, or the system model (a platform error). Each has its own sentence.
struct VoicePolishFailure {
  std::variant<VoicePolishError, Gemma4InferenceError, PlatformError> error;

  std::string localizedDescription() const;
  // A stop the caller asked for, seen by the local model or by the system model.
  bool isCancellation() const;

  friend bool operator==(const VoicePolishFailure&, const VoicePolishFailure&) = default;
};

class VoicePolishService {
 public:
  enum class PolishEngine { gemma4, appleFoundationModels };

  struct PolishResult {
    std::string text;  // never empty
    PolishEngine engine = PolishEngine::gemma4;
    // Only after the local model failed and the system model stood in: the local model's error.
    std::optional<std::string> fallbackNote;

    friend bool operator==(const PolishResult&, const PolishResult&) = default;
  };

  template <class T>
  using Result = std::expected<T, VoicePolishFailure>;
  template <class T>
  using Completion = std::function<void(Result<T>)>;

  static constexpr std::size_t maximumDictationScalars = 4000;
  static constexpr std::size_t maximumProtectedTokens = 64;
  static constexpr std::size_t maximumStyleScalars = 2000;

  // `gemma` is the process-wide local model in the application; `systemModel` the platform's.
  // Both, and `main`, must outlive the service. Completions run on `main`.
  VoicePolishService(Executor& main, GemmaDictationRewriting& gemma, SystemLanguageModel& systemModel);
  // Finishes the requests already made, then stops its queue.
  ~VoicePolishService() = default;
  VoicePolishService(const VoicePolishService&) = delete;
  VoicePolishService& operator=(const VoicePolishService&) = delete;

  // Answers at once on the calling thread, without waiting for the queue: true with any local
  // model file, otherwise only when the system model is available and supports the locale.
  bool isAvailable(std::string_view localeIdentifier, const std::optional<std::filesystem::path>& gemmaModelURL) const;

  // Each completion runs once on `main`, unless a stop was requested on `cancel` first: then
  // it is dropped, and the stop also reaches the local model and the system model's answer.
  void prewarmGemma(std::filesystem::path modelURL, Completion<void> completion, std::stop_token cancel = {});
  void unloadGemma(std::function<void()> completion = {});
  void polish(std::string dictation, std::string localeIdentifier, std::vector<std::string> protectedTokens,
              std::string customInstructions, std::optional<std::filesystem::path> gemmaModelURL,
              Completion<PolishResult> completion, std::stop_token cancel = {});
  void translate(std::string dictation, std::string sourceLocaleIdentifier, std::string targetLocaleIdentifier,
                 std::vector<std::string> protectedTokens, std::optional<std::filesystem::path> gemmaModelURL,
                 Completion<std::string> completion, std::stop_token cancel = {});

  // The system model's side of a polish, pure so that it can be checked on its own.
  static std::string systemModelInstructions(std::string_view localeIdentifier);
  static std::string localeGuidance(std::string_view localeIdentifier);
  // The style preference bounded, stripped of control characters, trimmed and with its markup
  // characters escaped; "(none)" when nothing is left.
  static std::string promptSafeStylePreference(std::string_view customInstructions);
  static std::string systemModelPrompt(std::string_view dictation, std::string_view localeIdentifier,
                                       const std::vector<std::string>& protectedTokens,
                                       std::string_view customInstructions);
  // 2 tokens per scalar of dictation, within 128...2048.
  static std::int64_t systemModelResponseTokens(std::string_view dictation);

 private:
  // Run on the queue.
  Result<PolishResult> runPolish(const std::string& dictation, const std::string& localeIdentifier,
                                 const std::vector<std::string>& protectedTokens,
                                 const std::string& customInstructions,
                                 const std::optional<std::filesystem::path>& gemmaModelURL,
                                 const std::stop_token& cancel);
  Result<std::string> runTranslation(const std::string& dictation, const std::string& sourceLocaleIdentifier,
                                     const std::string& targetLocaleIdentifier,
                                     const std::vector<std::string>& protectedTokens,
                                     const std::optional<std::filesystem::path>& gemmaModelURL,
                                     const std::stop_token& cancel);
  bool systemModelServes(std::string_view localeIdentifier) const;
  // Runs `work` on the queue and hands its result to `completion` on main, unless cancelled.
  template <class T, class Work>
  void submit(Work work, Completion<T> completion, std::stop_token cancel);

  Executor& main_;
  GemmaDictationRewriting& gemma_;
  SystemLanguageModel& systemModel_;
  SerialQueue queue_{"com.kivvoice.polish"};  // last: it drains before the rest goes
};

}  // namespace kiv
