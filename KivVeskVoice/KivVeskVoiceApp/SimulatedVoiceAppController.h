#pragma once
// A session controller for the shell's tests: every value is a field the test sets, every
// operation is counted, and publish() announces a change as the real controller does.
#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppControlling.h"

#include <string>
#include <vector>

namespace kiv {

class SimulatedVoiceAppController final : public VoiceAppControlling {
 public:
  VoiceSessionState state;
  VoiceInteractionMode mode = VoiceInteractionMode::dictation;
  bool needsInsertion = false;
  bool busy = false;
  bool confirmationInFlight = false;
  bool onDevice = true;
  bool pendingPlan = false;
  bool executing = false;
  std::string displayTitle = "Ready";
  std::string displaySystemImage = "mic.circle";

  // Every operation by name, in call order ("startup", "toggleDictation", ...).
  std::vector<std::string> calls;
  int count(const std::string& operation) const;

  std::function<void()> openActionReviewWindow;
  std::function<void()> dismissActionReviewWindow;

  void publish() { changed.emit(); }

  VoiceSessionState sessionState() const override { return state; }
  VoiceInteractionMode interactionMode() const override { return mode; }
  bool resultNeedsInsertion() const override { return needsInsertion; }
  bool isBusy() const override { return busy; }
  bool isConductorConfirmationInFlight() const override { return confirmationInFlight; }
  bool onDeviceOnly() const override { return onDevice; }
  std::string sessionDisplayTitle() const override { return displayTitle; }
  std::string sessionDisplaySystemImage() const override { return displaySystemImage; }
  bool conductorHasPendingPlan() const override { return pendingPlan; }
  bool conductorIsExecuting() const override { return executing; }

  void startup() override { calls.push_back("startup"); }
  void shutdown() override { calls.push_back("shutdown"); }
  void refreshPermissionsAndRoute() override { calls.push_back("refreshPermissionsAndRoute"); }
  void toggleDictation() override { calls.push_back("toggleDictation"); }
  void toggleConductor() override { calls.push_back("toggleConductor"); }
  void insertReadyText() override { calls.push_back("insertReadyText"); }
  void cancelDictation() override { calls.push_back("cancelDictation"); }
  void setOpenActionReviewWindow(std::function<void()> open) override { openActionReviewWindow = std::move(open); }
  void setDismissActionReviewWindow(std::function<void()> dismiss) override {
    dismissActionReviewWindow = std::move(dismiss);
  }
};

}  // namespace kiv
