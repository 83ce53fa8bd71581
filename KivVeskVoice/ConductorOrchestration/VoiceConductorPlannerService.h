#pragma once
// The last stage of planning a spoken command: when no deterministic stage resolved it, one
// on-device language model picks at most one action of the catalog. The local model is asked
// while its file is ready; the system's model when there is no file, and when the local model
// cannot be loaded. Whatever a model answers is untrusted text: only an exact offered
// identifier, or "NONE", counts. The service runs no action and keeps nothing between calls.
//
// Its work runs on its own queue and blocks there while a model answers; every result comes
// back on the main executor. The model file's location is read on the main executor without
// either side waiting for the other: the queue asks, and the answer queues the rest of the work.
#include "KivVeskVoice/ConductorOrchestration/VoiceConductorPlanning.h"
#include "KivVeskVoice/LocalModel/GemmaConductorActionSelecting.h"
#include "common/Executor.h"
#include "common/SerialQueue.h"
#include "platform/PlatformError.h"
#include "platform/SystemLanguageModel.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv {

class VoiceConductorPlannerService final : public VoiceConductorPlanning {
 public:
  using ModelURLReply = std::function<void(std::optional<std::filesystem::path>)>;
  // Answers once through the reply, from any thread, with the installed local model's file or
  // none. It must not wait for the service's queue: it is called from there.
  using GemmaModelURLProvider = std::function<void(ModelURLReply reply)>;
  // A model selector's failure: a planner error passes through as it is; a platform error that
  // is the system model's cancellation is the cancellation, any other one means no usable model.
  using ModelSelectorError = std::variant<VoiceConductorPlannerError, PlatformError>;
  // The system model's raw answer for the offered catalog. Blocks until it is there; a stop on
  // `cancel` ends it early.
  using AppleModelSelector = std::function<std::expected<std::string, ModelSelectorError>(
      const std::string& transcript, const std::string& localeIdentifier,
      std::span<const ConductorActionDefinition> catalog, std::stop_token cancel)>;

  static constexpr std::size_t maximumOfferedActions = 64;
  static constexpr std::size_t maximumAnswerScalars = 128;
  static constexpr std::size_t maximumSystemPromptFieldScalars = 512;
  static constexpr std::int64_t systemModelResponseTokens = 64;

  // `main` and `gemmaSelector` must outlive the service.
  VoiceConductorPlannerService(Executor& main, GemmaConductorActionSelecting& gemmaSelector,
                               GemmaModelURLProvider gemmaModelURLProvider, AppleModelSelector appleModelSelector);
  // Finishes the work already queued; a planning still waiting for the model file's location
  // ends with the cancellation.
  ~VoiceConductorPlannerService() override;
  VoiceConductorPlannerService(const VoiceConductorPlannerService&) = delete;
  VoiceConductorPlannerService& operator=(const VoiceConductorPlannerService&) = delete;

  ConductorCancellationHandle selectCandidate(std::string transcript, std::string localeIdentifier,
                                              std::vector<ConductorActionDefinition> catalog,
                                              Completion completion) override;

  // The application's provider: `read` (the model manager's modelURL) runs on `main`, where the
  // manager lives, and its answer goes back from there.
  static GemmaModelURLProvider modelURLOnMain(Executor& main,
                                              std::function<std::optional<std::filesystem::path>()> read);
  // The application's system-model selector: selectWithAppleFoundationModels over `model`, which
  // must outlive the service.
  static AppleModelSelector systemModelSelector(SystemLanguageModel& model);

  // Asks the system model to pick one action of `catalog` (every entry passed in is listed).
  // No model, or a locale it does not serve: `onDeviceModelUnavailable`. The answer comes back
  // unchanged; the model's own errors come back as they are.
  static std::expected<std::string, ModelSelectorError> selectWithAppleFoundationModels(
      SystemLanguageModel& model, const std::string& transcript, const std::string& localeIdentifier,
      std::span<const ConductorActionDefinition> catalog, std::stop_token cancel);
  // The system model's fixed instructions: six lines, no final line feed.
  static std::string systemModelInstructions();
  // The locale, the catalog lines and the transcript, each text cut to 512 scalars and its
  // markup characters escaped; identifiers are listed as they are.
  static std::string systemModelPrompt(std::string_view transcript, std::string_view localeIdentifier,
                                       std::span<const ConductorActionDefinition> catalog);

 private:
  struct Planning;
  struct Lifetime;
  // Tests reach the model step on its own: the deterministic planner refuses a transcript that
  // the models' own length rules would otherwise meet.
  friend struct VoiceConductorPlannerServiceProbe;

  ConductorCancellationHandle start(std::string transcript, std::string localeIdentifier,
                                    std::vector<ConductorActionDefinition> catalog, Completion completion,
                                    bool deterministicFirst);

  // Each runs on the queue.
  void plan(const std::shared_ptr<Planning>& planning, std::vector<ConductorActionDefinition> catalog);
  void askForModelURL(const std::shared_ptr<Planning>& planning, std::vector<ConductorActionDefinition> catalog);
  VoiceConductorPlanningResult modelCandidate(const Planning& planning,
                                              const std::optional<std::filesystem::path>& modelURL);
  static VoiceConductorPlanningResult validatedCandidate(std::string_view modelOutput,
                                                         std::span<const ConductorActionDefinition> offered,
                                                         ConductorPlannerSource source);

  Executor& main_;
  GemmaConductorActionSelecting& gemmaSelector_;
  const GemmaModelURLProvider gemmaModelURLProvider_;
  const AppleModelSelector appleModelSelector_;
  std::shared_ptr<Lifetime> lifetime_;
  SerialQueue queue_{"com.kivvoice.conductor-planner"};  // last: it drains before the rest goes
};

}  // namespace kiv
