#include "KivVeskVoice/Shell/VoiceAppControllingInputs.h"

#include "KivVeskVoice/SharedViews/VoiceCardParts.h"

namespace kiv {

VoiceContentInputs contentInputs(const VoiceAppControlling& model) {
  VoiceContentInputs in;
  in.sessionState = model.sessionState();
  in.interactionMode = model.interactionMode();
  in.resultNeedsInsertion = model.resultNeedsInsertion();
  in.isBusy = model.isBusy();
  in.isConductorConfirmationInFlight = model.isConductorConfirmationInFlight();
  in.hasPendingPlan = model.conductorHasPendingPlan();
  in.isExecuting = model.conductorIsExecuting();
  in.hasLatestReceipt = model.conductorHasLatestReceipt();
  in.effectiveSpeechIsLocal = model.effectiveSpeechIsLocal();
  in.effectiveSpeechUsesAppleNetwork = model.effectiveSpeechUsesAppleNetwork();
  in.effectiveSpeechPermissionIsAuthorized = model.effectiveSpeechPermissionIsAuthorized();
  in.needsSpeechModel = model.needsSpeechModel();
  in.speechModelLoadFailure = model.speechModelLoadFailure();
  in.microphonePermission = model.microphonePermission();
  in.accessibilityPermission = model.accessibilityPermission();
  in.inputMonitoringPermission = model.inputMonitoringPermission();
  in.routeGuardIsBlocking = model.routeGuardIsBlocking();
  in.hasCurrentRoute = model.hasCurrentRoute();
  in.routeInspectionMessage = model.routeInspectionMessage();
  in.dictationKey = model.desktopKey(VoiceInteractionMode::dictation);
  in.conductorKey = model.desktopKey(VoiceInteractionMode::conductor);
  in.pushToTalkShortcutDisplayName = shortcutDisplayName(in.dictationKey, model.pushToTalkShortcutDisplayName(), false);
  in.conductorShortcutDisplayName = shortcutDisplayName(in.conductorKey, model.conductorShortcutDisplayName(), true);
  in.isHotKeyRegistered = model.isHotKeyRegistered();
  in.isConductorHotKeyRegistered = model.isConductorHotKeyRegistered();
  in.detailMessage = model.detailMessage();
  in.sessionDisplayTitle = model.sessionDisplayTitle();
  in.sessionDisplaySystemImage = model.sessionDisplaySystemImage();
  in.speechPermission = model.speechPermission();
  in.isAdHocTestBuild = model.isAdHocTestBuild();
  in.routeGuardEnabled = model.routeGuardEnabled();
  in.routeSummary = model.routeSummary();
  in.bluetoothInputOutputActive = model.bluetoothInputOutputActive();
  in.personalDictionaryText = model.personalDictionaryText();
  in.replacementRulesText = model.replacementRulesText();
  in.customInstructionsText = model.customInstructionsText();
  in.fidelityMode = model.fidelityMode();
  in.isPolishAvailable = model.isPolishAvailable();
  in.localAIEngineTitle = model.localAIEngineTitle();
  in.finalTranscript = model.finalTranscript();
  in.liveTranscript = model.liveTranscript();
  in.meaningLockReport = model.meaningLockReport();
  in.canUndo = model.canUndo();
  in.builtInActionCount = model.conductorBuiltInActionCount();
  in.voiceRoutineCount = model.conductorVoiceRoutineCount();
  in.localeIdentifier = model.currentLocaleIdentifier();
  return in;
}

VoiceMenuBarInputs menuBarInputs(const VoiceAppControlling& model) {
  return {contentInputs(model), model.currentLanguageName(), model.fidelityMode(), !model.finalTranscript().empty(),
          model.canUndo()};
}

}  // namespace kiv
