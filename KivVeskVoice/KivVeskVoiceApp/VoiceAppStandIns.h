#pragma once
// What the session controller's neighbours report until their own services are part of the
// application: no Conductor work, no native speech engine, an input-method state that never
// changes, a chat store with nothing to stop, no assistive announcement channel and the
// desktop's default display settings. Each reports the honest
// "nothing there"; none pretends to have done work.
#include "KivVeskVoice/Session/VoiceSessionNeighbours.h"
#include "platform/AccessibilityAnnouncer.h"
#include "platform/AccessibilityDisplaySettings.h"

namespace kiv {

// Plans nothing: every command is answered, on the main executor, with the planner's
// "unavailable" sentence, so nothing is ever pending, run or received.
class IdleConductorCoordinator final : public ConductorCoordinating {
 public:
  explicit IdleConductorCoordinator(Executor& main) : main_(main) {}
  bool hasPendingPlan() const override { return false; }
  std::optional<ConductorActionPlan> pendingPlan() const override { return std::nullopt; }
  bool isPlanning() const override { return false; }
  bool isExecuting() const override { return false; }
  std::optional<ConductorActionReceipt> latestReceipt() const override { return std::nullopt; }
  std::optional<ConductorQueryResult> latestQueryResult() const override { return std::nullopt; }
  std::string detailMessage() const override { return {}; }
  std::string shortcutNamesText() const override { return {}; }
  std::vector<ConductorContextRoutine> contextRoutines() const override { return {}; }
  bool requiresModelPlanning(std::string_view, std::string_view, ConductorDate) const override { return true; }
  ConductorCancellationHandle preparePlan(std::string, std::string, PlanCompletion completion) override {
    ConductorAsyncCall<ConductorActionPlan, ConductorPlanningError> call(main_, std::move(completion));
    call.fail(VoiceConductorPlannerError::onDeviceModelUnavailable);
    return call.handle();
  }
  void resolvePreparedPlan(const Uuid&, ResolutionCompletion completion) override {
    main_.post([completion = std::move(completion)] { completion(std::nullopt); });
  }
  void confirm(const Uuid&, ReceiptCompletion completion) override {
    main_.post([completion = std::move(completion)] { completion(std::nullopt); });
  }
  void cancelPendingPlan() override {}
  void failPlanning(std::string) override {}
  void clear() override {}
  void capturePotentialContextTarget() override {}

 private:
  Executor& main_;
};

class UnchangingInputMethodCompatibility final : public InputMethodCompatibilityObservable {};

class NoNativeASREngine final : public NativeASRManaging {
 public:
  std::optional<std::string> selectedEngineTitle() const override { return std::nullopt; }
  std::optional<std::filesystem::path> readyURL() const override { return std::nullopt; }
  bool isWorking() const override { return false; }
  std::string status() const override { return {}; }
  // Never selected, so never asked; an answer all the same.
  void transcribe(const std::string&, const std::filesystem::path&, std::vector<float>,
                  TranscriptionReply reply) override {
    reply(std::unexpected(PlatformError{"KivVoice.NativeASR", 0, "The native speech engine is not available."}));
  }
};

class NoConversations final : public VoiceConversations {
 public:
  void stop() override {}
};

class SilentAccessibilityAnnouncer final : public AccessibilityAnnouncer {
 public:
  void announce(const std::string&, AnnouncementPriority) override {}
};

class DefaultAccessibilityDisplaySettings final : public AccessibilityDisplaySettings {
 public:
  bool reduceMotion() const override { return false; }
  bool reduceTransparency() const override { return false; }
  bool increaseContrast() const override { return false; }
};

}  // namespace kiv
