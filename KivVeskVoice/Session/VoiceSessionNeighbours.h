#pragma once
// What the session controller needs of the services around it, each behind a small interface
// so that tests drive scriptable fakes and the application fills in thin adapters. Each
// interface holds only what the controller reads; `changed` is emitted after a change.
#include "common/Signal.h"
#include "conductorcore/ConductorActionReceipt.h"
#include "KivVeskVoice/ConductorContracts/ConductorAsync.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorContextRoutine.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorPlanningError.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorPreparedActionResolution.h"
#include "KivVeskVoice/LocalModel/GemmaModelState.h"
#include "KivVeskVoice/Whisper/WhisperModelDescriptor.h"
#include "KivVeskVoice/Whisper/WhisperModelID.h"
#include "KivVeskVoice/Whisper/WhisperModelState.h"
#include "KivVeskVoice/Whisper/WhisperRuntimeState.h"
#include "platform/PlatformError.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// The Conductor coordinator: its published state and the operations a spoken command goes
// through. Every completion runs once, later, on the main executor.
class ConductorCoordinating {
 public:
  using PlanCompletion = ConductorAsyncCompletion<ConductorActionPlan, ConductorPlanningError>;
  // Absent when there was nothing to resolve; the error when the direct run was refused.
  using ResolutionResult = std::expected<std::optional<ConductorPreparedActionResolution>, ConductorActionPlanError>;
  using ResolutionCompletion = std::function<void(ResolutionResult)>;
  using ReceiptCompletion = std::function<void(std::optional<ConductorActionReceipt>)>;

  virtual ~ConductorCoordinating() = default;
  virtual bool hasPendingPlan() const = 0;
  virtual std::optional<ConductorActionPlan> pendingPlan() const = 0;
  virtual bool isPlanning() const = 0;
  virtual bool isExecuting() const = 0;
  virtual std::optional<ConductorActionReceipt> latestReceipt() const = 0;
  std::optional<ConductorActionOutcome> latestReceiptOutcome() const {
    auto receipt = latestReceipt();
    return receipt ? std::optional(receipt->outcome()) : std::nullopt;
  }
  virtual std::optional<ConductorQueryResult> latestQueryResult() const = 0;
  virtual std::string detailMessage() const = 0;
  // The Voice Routines text and the Context Routines, whose phrases become recognition hints.
  virtual std::string shortcutNamesText() const = 0;
  virtual std::vector<ConductorContextRoutine> contextRoutines() const = 0;

  // Whether no deterministic planner recognises the command, so the local model must plan it.
  virtual bool requiresModelPlanning(std::string_view transcript, std::string_view localeIdentifier,
                                     ConductorDate now) const = 0;
  // Makes the locked plan of a command: held for review or prepared for a direct run.
  virtual ConductorCancellationHandle preparePlan(std::string transcript, std::string localeIdentifier,
                                                  PlanCompletion completion) = 0;
  // Runs a plan prepared for a direct run, or hands back the plan waiting for review.
  virtual void resolvePreparedPlan(const Uuid& planID, ResolutionCompletion completion) = 0;
  // Runs the reviewed plan once; absent when no receipt could be produced.
  virtual void confirm(const Uuid& planID, ReceiptCompletion completion) = 0;
  // Drops the reviewed plan with a cancelled receipt and its own status sentence.
  virtual void cancelPendingPlan() = 0;
  // Ends planning with `message` as the status line, dropping any plan and captured context.
  virtual void failPlanning(std::string message) = 0;
  // Drops planning, execution, the pending plan, the latest receipt and the captured context.
  virtual void clear() = 0;
  // Captures the focused selection for the Context Routines, when a valid one exists.
  virtual void capturePotentialContextTarget() = 0;
  Signal<> changed;
};

// The input-method helper's installation state; the controller only forwards its changes.
class InputMethodCompatibilityObservable {
 public:
  virtual ~InputMethodCompatibilityObservable() = default;
  Signal<> changed;
};

// The local language model's file.
class GemmaModelManaging {
 public:
  virtual ~GemmaModelManaging() = default;
  virtual GemmaModelState state() const = 0;
  // Present while a verified model file is installed (the state is ready).
  virtual std::optional<std::filesystem::path> modelURL() const = 0;
  Signal<> stateChanged;
};

// The Whisper model files and the selection.
class WhisperModelManaging {
 public:
  virtual ~WhisperModelManaging() = default;
  virtual WhisperModelID selectedModelID() const = 0;
  // Present exactly while the model's state is ready.
  virtual std::optional<std::filesystem::path> modelURL(WhisperModelID id) const = 0;
  virtual WhisperModelState state(WhisperModelID id) const = 0;
  virtual WhisperModelDescriptor descriptor(WhisperModelID id) const = 0;
  Signal<> changed;
};

// The Whisper recognition service's runtime.
class WhisperRuntimeObservable {
 public:
  virtual ~WhisperRuntimeObservable() = default;
  virtual WhisperRuntimeState runtimeState() const = 0;
  // The model file the runtime has loaded and is ready with; absent in every other state.
  std::optional<std::filesystem::path> readyModelURL() const {
    const WhisperRuntimeState state = runtimeState();
    if (const auto* ready = std::get_if<WhisperRuntimeState::Ready>(&state.value)) return ready->modelURL;
    return std::nullopt;
  }
  Signal<> runtimeStateChanged;
};

// The native speech engine's selection, model and transcription.
class NativeASRManaging {
 public:
  using TranscriptionReply = std::function<void(std::expected<std::string, PlatformError>)>;

  virtual ~NativeASRManaging() = default;
  // The selected engine's title, which also names it; absent while the standard engines are
  // selected.
  virtual std::optional<std::string> selectedEngineTitle() const = 0;
  virtual std::optional<std::filesystem::path> readyURL() const = 0;
  // True while the model is prepared or downloaded.
  virtual bool isWorking() const = 0;
  // The user-facing status of the engine.
  virtual std::string status() const = 0;
  // Transcribes 16 kHz mono samples with the model in `directory`; answers once, on the main
  // executor, with the text or the worker's error.
  virtual void transcribe(const std::string& engine, const std::filesystem::path& directory,
                          std::vector<float> samples, TranscriptionReply reply) = 0;
  Signal<> changed;
};

// The AI chat's conversation store, made on first use.
class VoiceConversations {
 public:
  virtual ~VoiceConversations() = default;
  // Stops a reply being generated; nothing when none runs.
  virtual void stop() = 0;
};

}  // namespace kiv
