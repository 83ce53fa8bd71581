#pragma once
// The session controller's view of the application's Conductor coordinator: every read and
// operation goes straight through, and each published change is announced once.
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "KivVeskVoice/Session/VoiceSessionNeighbours.h"

namespace kiv {

class ConductorCoordinatorAdapter final : public ConductorCoordinating {
 public:
  // `coordinator` must outlive the adapter.
  explicit ConductorCoordinatorAdapter(ConductorCoordinator& coordinator) : coordinator_(coordinator) {
    forward_ = coordinator_.changed.connect([this](ConductorCoordinator::Property) { changed.emit(); });
  }

  bool hasPendingPlan() const override { return coordinator_.hasPendingPlan(); }
  std::optional<ConductorActionPlan> pendingPlan() const override { return coordinator_.pendingPlan(); }
  bool isPlanning() const override { return coordinator_.isPlanning(); }
  bool isExecuting() const override { return coordinator_.isExecuting(); }
  std::optional<ConductorActionReceipt> latestReceipt() const override { return coordinator_.latestReceipt(); }
  std::optional<ConductorQueryResult> latestQueryResult() const override { return coordinator_.latestQueryResult(); }
  std::string detailMessage() const override { return coordinator_.detailMessage(); }
  std::string shortcutNamesText() const override { return coordinator_.shortcutNamesText(); }
  std::vector<ConductorContextRoutine> contextRoutines() const override { return coordinator_.contextRoutines(); }
  bool requiresModelPlanning(std::string_view transcript, std::string_view localeIdentifier,
                             ConductorDate now) const override {
    return coordinator_.requiresModelPlanning(transcript, localeIdentifier, now);
  }
  ConductorCancellationHandle preparePlan(std::string transcript, std::string localeIdentifier,
                                          PlanCompletion completion) override {
    return coordinator_.preparePlan(std::move(transcript), std::move(localeIdentifier), std::move(completion));
  }
  void resolvePreparedPlan(const Uuid& planID, ResolutionCompletion completion) override {
    coordinator_.resolvePreparedPlan(planID, std::move(completion));
  }
  void confirm(const Uuid& planID, ReceiptCompletion completion) override {
    coordinator_.confirm(planID, std::move(completion));
  }
  void cancelPendingPlan() override { coordinator_.cancelPendingPlan(); }
  void failPlanning(std::string message) override { coordinator_.failPlanning(std::move(message)); }
  void clear() override { coordinator_.clear(); }
  void capturePotentialContextTarget() override { coordinator_.capturePotentialContextTarget(); }

 private:
  ConductorCoordinator& coordinator_;
  Connection forward_;
};

}  // namespace kiv
