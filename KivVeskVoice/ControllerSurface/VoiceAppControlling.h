#pragma once
// What the application shell (windows, menus, the tray label) reads of the session controller
// and asks of it. The shell holds nothing but this surface, so its rules are tested against a
// scripted controller, and the application plugs in the real one.
#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"
#include "KivVeskVoice/HotKeysInsertion/InProcessTextTarget.h"
#include "KivVeskVoice/HotKeysInsertion/InputMethodCompatibilityService.h"
#include "KivVeskVoice/LocalModel/GemmaRuntimeState.h"
#include "KivVeskVoice/SessionState/VoiceInteractionMode.h"
#include "KivVeskVoice/SessionState/VoiceKeyDelivery.h"
#include "KivVeskVoice/SessionState/VoiceMeaningLockReport.h"
#include "KivVeskVoice/SessionState/VoicePermissionState.h"
#include "KivVeskVoice/SessionState/VoiceSessionState.h"
#include "KivVeskVoice/SessionState/VoiceSpeechAvailability.h"
#include "KivVeskVoice/Speech/NativeASREngine.h"
#include "KivVeskVoice/Speech/VoiceInputLanguageMode.h"
#include "KivVeskVoice/Usage/VoiceUsageMetricsStore.h"
#include "common/Signal.h"
#include "common/Uuid.h"
#include "conductorcore/ConductorActionPlan.h"
#include "conductorcore/ConductorActionReceipt.h"
#include "platform/ShellOverlayExtension.h"
#include "platform/Workspace.h"
#include "textcore/VoiceFidelityMode.h"
#include "textcore/VoiceMessageStyle.h"
#include "textcore/VoicePushToTalkShortcut.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class ConductorCoordinator;
struct VoiceLocalAIServices;
class KeyboardLayout;
class VoiceConversationStore;

class VoiceAppControlling {
 public:
  virtual ~VoiceAppControlling() = default;

  // Published values.
  virtual VoiceSessionState sessionState() const = 0;
  virtual VoiceInteractionMode interactionMode() const = 0;
  virtual bool resultNeedsInsertion() const = 0;
  virtual bool isBusy() const = 0;
  virtual bool isConductorConfirmationInFlight() const = 0;
  virtual bool onDeviceOnly() const = 0;
  virtual std::string sessionDisplayTitle() const = 0;
  virtual std::string sessionDisplaySystemImage() const = 0;
  // The Conductor coordinator's state.
  virtual bool conductorHasPendingPlan() const = 0;
  virtual bool conductorIsExecuting() const = 0;

  // What the main window's pages read besides.
  virtual std::string detailMessage() const = 0;
  virtual std::string pushToTalkShortcutDisplayName() const = 0;
  // The name of the key that stands in for the Function key, which holds Conductor.
  virtual std::string conductorShortcutDisplayName() const = 0;
  // That key by its X keysym name where the user may choose it in Settings (the program listens
  // for it itself); empty where the desktop's bindings deliver the keys. A change takes effect at
  // once and is stored; a key outside ConductorKeyChoices, or a change while busy, is ignored.
  virtual std::string conductorKey() const = 0;
  virtual void setConductorKey(const std::string& keysym) = 0;
  virtual bool isHotKeyRegistered() const = 0;
  virtual bool isConductorHotKeyRegistered() const = 0;
  virtual VoicePermissionState microphonePermission() const = 0;
  virtual VoicePermissionState accessibilityPermission() const = 0;
  virtual VoicePermissionState inputMonitoringPermission() const = 0;
  virtual bool effectiveSpeechIsLocal() const = 0;
  virtual bool effectiveSpeechUsesAppleNetwork() const = 0;
  virtual bool effectiveSpeechPermissionIsAuthorized() const = 0;
  // No engine can recognize speech until a speech model is installed (Local AI).
  virtual bool needsSpeechModel() const = 0;
  // The verified speech model could not be loaded: the sentence that says so; absent otherwise.
  virtual std::optional<std::string> speechModelLoadFailure() const = 0;
  virtual bool routeGuardIsBlocking() const = 0;
  virtual bool hasCurrentRoute() const = 0;
  virtual std::string routeInspectionMessage() const = 0;
  virtual bool conductorHasLatestReceipt() const = 0;
  // What the tray icon's panel reads besides.
  virtual std::string currentLanguageName() const = 0;
  virtual VoiceFidelityMode fidelityMode() const = 0;
  virtual std::string finalTranscript() const = 0;
  virtual bool canUndo() const = 0;
  // The usage totals, which the impact card observes itself.
  virtual VoiceUsageMetricsStore& usageMetrics() = 0;
  // What the page cards read besides: permissions and the route, the dictation settings, the
  // current result and what the text pipeline did to it, and the Conductor's counts.
  virtual VoicePermissionState speechPermission() const = 0;
  virtual bool isAdHocTestBuild() const = 0;
  virtual bool routeGuardEnabled() const = 0;
  virtual std::string routeSummary() const = 0;
  virtual bool bluetoothInputOutputActive() const = 0;
  virtual std::string personalDictionaryText() const = 0;
  virtual std::string replacementRulesText() const = 0;
  virtual std::string customInstructionsText() const = 0;
  virtual bool isPolishAvailable() const = 0;
  virtual std::string localAIEngineTitle() const = 0;
  virtual std::string liveTranscript() const = 0;
  virtual VoiceMeaningLockReport meaningLockReport() const = 0;
  virtual std::size_t conductorBuiltInActionCount() const = 0;
  // The Voice Routines plus the Context Routines.
  virtual std::size_t conductorVoiceRoutineCount() const = 0;

  // Life: the first startup() does the one-time start, later ones only refresh; shutdown()
  // may be called more than once.
  virtual void startup() = 0;
  virtual void shutdown() = 0;
  virtual void refreshPermissionsAndRoute() = 0;

  // Session operations.
  virtual void toggleDictation() = 0;
  virtual void toggleConductor() = 0;
  // A hold key's press and release that came from outside the key grabs (the command line or
  // the desktop's global-shortcuts service), and the exact-undo key the same way.
  virtual void pressHoldKey(VoiceInteractionMode mode) = 0;
  virtual void releaseHoldKey(VoiceInteractionMode mode) = 0;
  virtual void undoLastInsertion() = 0;
  virtual void insertReadyText() = 0;
  virtual void cancelDictation() = 0;
  virtual void copyReadyText() = 0;
  virtual void cancelPendingConductorAction() = 0;
  virtual void clearTranscript() = 0;

  // Settings and system requests of the page cards; the controller stores and checks.
  virtual void setFidelityMode(VoiceFidelityMode mode) = 0;
  virtual void requestMicrophonePermission() = 0;
  virtual void requestSpeechPermission() = 0;
  virtual void requestAccessibilityPermission() = 0;
  virtual void requestInputMonitoringPermission() = 0;
  virtual void refreshRoute() = 0;
  virtual void openSoundInputSettings() = 0;

  // The Action Review window's closures, installed by the main window; each call replaces the
  // earlier one. An unset opener means the review window cannot be shown.
  virtual void setOpenActionReviewWindow(std::function<void()> open) = 0;
  virtual void setDismissActionReviewWindow(std::function<void()> dismiss) = 0;

  // The Action Review window and the Conductor card: the plan waiting for review, the latest
  // receipt and the latest query result, as the coordinator publishes them.
  virtual std::optional<ConductorActionPlan> conductorPendingPlan() const = 0;
  virtual std::optional<ConductorActionReceipt> conductorLatestReceipt() const = 0;
  virtual std::optional<ConductorQueryResult> conductorLatestQueryResult() const = 0;
  // Confirms the plan with this identifier; ignored unless it is still the pending plan and no
  // confirmation or execution runs.
  virtual void confirmConductorAction(const Uuid& planID) = 0;
  // The overlay's review request: remembers the application in front, then opens the window.
  // False, with no effect, when there is nothing to review or something runs.
  virtual bool presentConductorReview() = 0;
  // The review window went away; gives the focus back once when the request above opened it,
  // and is ignored otherwise.
  virtual void completeActionReviewDismissal() = 0;

  // The recognition language settings, which the language picker reads and writes; checking
  // and storing what is written is the controller's work.
  virtual VoiceInputLanguageMode inputLanguageMode() const = 0;
  virtual void setInputLanguageMode(VoiceInputLanguageMode mode) = 0;
  virtual std::string selectedLanguageIdentifier() const = 0;
  virtual void setSelectedLanguageIdentifier(std::string identifier) = 0;
  virtual std::vector<std::string> preferredInputLanguages() const = 0;
  virtual void setPreferredInputLanguages(std::vector<std::string> identifiers) = 0;
  virtual std::optional<std::string> detectedInputLanguageIdentifier() const = 0;
  virtual bool detectedLanguageNeedsReview() const = 0;
  virtual std::string recognitionLanguageGuidance() const = 0;
  // The native speech engine: busy with its model, and the selected engine.
  virtual bool nativeASRIsWorking() const = 0;
  virtual NativeASREngine nativeASRSelection() const = 0;
  virtual void setNativeASRSelection(NativeASREngine engine) = 0;
  // The user's locale, such as "de_DE", in which language names are shown.
  virtual std::string currentLocaleIdentifier() const = 0;

  // What the AI Chat page reads besides: the chat's store (made on first read, then the same
  // one; null where the application has no chat), the local model's load state, and the
  // verified model file (none while none is installed). The retry loads the installed model
  // again and returns at once.
  virtual VoiceConversationStore* conversationStore() = 0;
  virtual GemmaRuntimeState gemmaRuntimeState() const = 0;
  virtual void retryGemmaRuntime() = 0;
  virtual std::optional<std::filesystem::path> gemmaModelURL() const = 0;

  // The dictation shortcut as Getting Started changes it: the current shortcut, the last
  // outcome or error of a change (empty when there is nothing to say), the change itself (the
  // controller validates, registers and stores), a recorder's refusal, and whether a recorder
  // is listening for keys (no hold key starts a session meanwhile). The layout names the keys.
  virtual VoicePushToTalkShortcut pushToTalkShortcut() const = 0;
  virtual std::string shortcutMessage() const = 0;
  virtual void updatePushToTalkShortcut(const VoicePushToTalkShortcut& shortcut) = 0;
  virtual void reportShortcutValidationError(VoicePushToTalkShortcut::Validation validation) = 0;
  virtual void setShortcutRecorderIsActive(bool active) = 0;
  virtual const KeyboardLayout& keyboardLayout() const = 0;

  // What the settings window reads and writes besides; the controller checks and stores every
  // value itself, and the view never saves.
  virtual void setOnDeviceOnly(bool value) = 0;
  virtual void setRouteGuardEnabled(bool value) = 0;
  virtual std::string speechRecognitionEngineTitle() const = 0;
  // Whether the selected language can be recognized now, and on the device, by the engine in effect.
  virtual VoiceSpeechAvailability selectedLanguageSpeechAvailability() const = 0;
  virtual bool shortcutRecorderIsActive() const = 0;
  virtual VoiceMessageStyle messageStyle() const = 0;
  virtual void setMessageStyle(VoiceMessageStyle style) = 0;
  virtual bool messageStyleLineOnly() const = 0;
  virtual void setMessageStyleLineOnly(bool value) = 0;
  virtual bool emojiCommandsEnabled() const = 0;
  virtual void setEmojiCommandsEnabled(bool value) = 0;
  // Each is cut to its limit from the end by the controller.
  virtual void setPersonalDictionaryText(std::string text) = 0;
  virtual void setReplacementRulesText(std::string text) = 0;
  virtual void setCustomInstructionsText(std::string text) = 0;
  // The last System Settings link the desktop could not open; none while every link opened.
  virtual std::optional<std::string> unopenedSettingsURL() const = 0;
  // The input-method helper's installation; without one the state stays unavailableInBuild and
  // the operations do nothing.
  virtual InputMethodCompatibilityService::State inputCompatibilityState() const = 0;
  virtual std::string inputCompatibilityDetailMessage() const = 0;
  virtual void refreshInputCompatibility() = 0;
  virtual void installAndEnableInputCompatibility() = 0;
  virtual void disableInputCompatibility() = 0;
  virtual void removeInputCompatibility() = 0;
  // The Conductor's coordinator for its settings pane (none where there is none), and the
  // desktop that opens its links.
  virtual ConductorCoordinator* conductor() = 0;
  virtual Workspace& workspace() = 0;
  // What the Local AI pane works with (the controller and the three model managers); none
  // where the controller has no managers.
  virtual VoiceLocalAIServices* localAIServices() = 0;
  // Where a window registers the one field of this application that dictation may write into
  // (Getting Started's test editor during its trial); none where the controller inserts nothing.
  virtual InProcessTextTargets* inProcessTextTargets() = 0;

  // How the desktop delivers the hold key of `mode`; set by the application once it knows the
  // display server and, on Wayland, what the desktop bound.
  const VoiceDesktopKey& desktopKey(VoiceInteractionMode mode) const {
    return mode == VoiceInteractionMode::conductor ? conductorKey_ : dictationKey_;
  }
  void setDesktopKey(VoiceInteractionMode mode, VoiceDesktopKey key) {
    auto& current = mode == VoiceInteractionMode::conductor ? conductorKey_ : dictationKey_;
    if (key == current) return;
    current = std::move(key);
    changed.emit();
  }

  // The key binding to add in the desktop's own settings, worded for the user (GNOME's custom
  // shortcut with the launcher's path); empty where none is known. Nothing is written there.
  const std::string& desktopShortcutHint() const { return desktopShortcutHint_; }
  void setDesktopShortcutHint(std::string hint) {
    if (hint == desktopShortcutHint_) return;
    desktopShortcutHint_ = std::move(hint);
    changed.emit();
  }

  // Whether the input-method helper is the one route into terminals and browsers on this desktop
  // (GNOME, which lets no program paste into another): Getting Started and Settings then offer
  // it for them. Set by the application.
  bool inputMethodServesTerminals() const { return inputMethodServesTerminals_; }
  void setInputMethodServesTerminals(bool serves) {
    if (serves == inputMethodServesTerminals_) return;
    inputMethodServesTerminals_ = serves;
    changed.emit();
  }

  // The desktop shell's extension that draws the overlay above every window, where the
  // desktop needs one (GNOME Shell); none elsewhere. Its changes are re-emitted as `changed`.
  ShellOverlayExtension* overlayExtension() const { return overlayExtension_; }
  void setOverlayExtension(ShellOverlayExtension* extension) {
    overlayExtension_ = extension;
    overlayExtensionChanged_ = extension ? extension->changed.connect([this] { changed.emit(); }) : Connection();
    changed.emit();
  }

  // Where the desktop's keys are changed, while the desktop delivers them.
  VoiceKeyBindingPlace keyBindingPlace() const { return keyBindingPlace_; }
  void setKeyBindingPlace(VoiceKeyBindingPlace place) {
    if (place == keyBindingPlace_) return;
    keyBindingPlace_ = place;
    changed.emit();
  }

  // Emitted after any published value changed, the neighbours' changes included.
  Signal<> changed;

 private:
  VoiceDesktopKey dictationKey_;
  VoiceDesktopKey conductorKey_;
  std::string desktopShortcutHint_;
  bool inputMethodServesTerminals_ = false;
  ShellOverlayExtension* overlayExtension_ = nullptr;
  Connection overlayExtensionChanged_;
  VoiceKeyBindingPlace keyBindingPlace_ = VoiceKeyBindingPlace::desktopSettings;
};

}  // namespace kiv
