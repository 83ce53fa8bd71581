#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"

#include "KivVeskVoice/Session/VoiceDictationSettings.h"

#include <algorithm>

namespace kiv {

int SimulatedVoiceAppController::count(const std::string& operation) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), operation));
}

void SimulatedVoiceAppController::confirmConductorAction(const Uuid& planID) {
  calls.push_back("confirmConductorAction");
  if (!plan || plan->id() != planID || confirmationInFlight || executing) return;
  confirmedPlans.push_back(planID);
  confirmationInFlight = true;
  publish();
}

bool SimulatedVoiceAppController::presentConductorReview() {
  calls.push_back("presentConductorReview");
  if (!conductorHasPendingPlan() && !conductorHasLatestReceipt()) return false;
  if (executing || confirmationInFlight || !openActionReviewWindow) return false;
  actionReviewPresented = true;
  openActionReviewWindow();
  return true;
}

void SimulatedVoiceAppController::completeActionReviewDismissal() {
  calls.push_back("completeActionReviewDismissal");
  if (!actionReviewPresented) return;
  actionReviewPresented = false;
  ++dismissalsCompleted;
}

void SimulatedVoiceAppController::closeActionReviewWindow() {
  if (!actionReviewPresented) return;
  if (dismissActionReviewWindow) dismissActionReviewWindow();
  completeActionReviewDismissal();
}

void SimulatedVoiceAppController::setInputLanguageMode(VoiceInputLanguageMode mode) {
  calls.push_back("setInputLanguageMode");
  languageMode = mode;
  publish();
}

void SimulatedVoiceAppController::setSelectedLanguageIdentifier(std::string identifier) {
  calls.push_back("setSelectedLanguageIdentifier");
  selectedLanguage = std::move(identifier);
  publish();
}

void SimulatedVoiceAppController::setPreferredInputLanguages(std::vector<std::string> identifiers) {
  calls.push_back("setPreferredInputLanguages");
  preferredLanguages = std::move(identifiers);
  publish();
}

void SimulatedVoiceAppController::setFidelityMode(VoiceFidelityMode mode) {
  calls.push_back("setFidelityMode");
  fidelity = mode;
  publish();
}

void SimulatedVoiceAppController::setNativeASRSelection(NativeASREngine engine) {
  calls.push_back("setNativeASRSelection");
  nativeSelection = engine;
  publish();
}

void SimulatedVoiceAppController::setOnDeviceOnly(bool value) {
  calls.push_back("setOnDeviceOnly");
  onDevice = value;
  publish();
}

void SimulatedVoiceAppController::setRouteGuardEnabled(bool value) {
  calls.push_back("setRouteGuardEnabled");
  routeGuard = value;
  publish();
}

void SimulatedVoiceAppController::updatePushToTalkShortcut(const VoicePushToTalkShortcut& value) {
  calls.push_back("updatePushToTalkShortcut");
  shortcut = value;
  publish();
}

void SimulatedVoiceAppController::reportShortcutValidationError(VoicePushToTalkShortcut::Validation validation) {
  calls.push_back("reportShortcutValidationError");
  validationErrors.push_back(validation);
  publish();
}

void SimulatedVoiceAppController::setMessageStyle(VoiceMessageStyle value) {
  calls.push_back("setMessageStyle");
  style = value;
  publish();
}

void SimulatedVoiceAppController::setMessageStyleLineOnly(bool value) {
  calls.push_back("setMessageStyleLineOnly");
  lineOnly = value;
  publish();
}

void SimulatedVoiceAppController::setEmojiCommandsEnabled(bool value) {
  calls.push_back("setEmojiCommandsEnabled");
  emojiCommands = value;
  publish();
}

void SimulatedVoiceAppController::setPersonalDictionaryText(std::string text) {
  calls.push_back("setPersonalDictionaryText");
  dictionaryText = VoiceSettingsPersistence::cutToScalars(text, kMaximumDictionaryScalars);
  publish();
}

void SimulatedVoiceAppController::setReplacementRulesText(std::string text) {
  calls.push_back("setReplacementRulesText");
  rulesText = VoiceSettingsPersistence::cutToScalars(text, kMaximumReplacementRulesScalars);
  publish();
}

void SimulatedVoiceAppController::setCustomInstructionsText(std::string text) {
  calls.push_back("setCustomInstructionsText");
  instructionsText = VoiceSettingsPersistence::cutToScalars(text, kMaximumCustomInstructionsScalars);
  publish();
}

}  // namespace kiv
