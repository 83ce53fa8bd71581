#pragma once
// What the session controller needs of the services around it, each behind a small interface
// so that tests drive scriptable fakes and the application fills in thin adapters. Each
// interface holds only what the controller reads; `changed` is emitted after a change.
#include "common/Signal.h"
#include "conductorcore/ConductorActionReceipt.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorContextRoutine.h"
#include "KivVeskVoice/LocalModel/GemmaModelState.h"
#include "KivVeskVoice/Whisper/WhisperModelDescriptor.h"
#include "KivVeskVoice/Whisper/WhisperModelID.h"
#include "KivVeskVoice/Whisper/WhisperModelState.h"
#include "platform/PlatformError.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

// The Conductor coordinator's published state.
class ConductorCoordinating {
 public:
  virtual ~ConductorCoordinating() = default;
  virtual bool hasPendingPlan() const = 0;
  virtual bool isPlanning() const = 0;
  virtual bool isExecuting() const = 0;
  virtual std::optional<ConductorActionOutcome> latestReceiptOutcome() const = 0;
  // The Voice Routines text and the Context Routines, whose phrases become recognition hints.
  virtual std::string shortcutNamesText() const = 0;
  virtual std::vector<ConductorContextRoutine> contextRoutines() const = 0;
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
  // The model file the runtime has loaded and is ready with; absent in every other state.
  virtual std::optional<std::filesystem::path> readyModelURL() const = 0;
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
