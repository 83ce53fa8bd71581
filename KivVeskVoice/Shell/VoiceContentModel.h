#pragma once
// The main content view's rules as pure functions of what the session controller publishes:
// the two session actions' titles and disabled rules (shared by the toolbar and the overview's
// tiles), the overview's attention rules, and which page and cards each section shows.
#include "KivVeskVoice/SessionState/VoiceInteractionMode.h"
#include "KivVeskVoice/SessionState/VoiceKeyDelivery.h"
#include "KivVeskVoice/SessionState/VoiceMeaningLockReport.h"
#include "KivVeskVoice/SessionState/VoicePermissionState.h"
#include "KivVeskVoice/SessionState/VoiceSessionState.h"
#include "KivVeskVoice/Shell/VoiceAppSection.h"
#include "textcore/VoiceFidelityMode.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// One reading of the controller's published values (its Conductor coordinator's included).
struct VoiceContentInputs {
  VoiceSessionState sessionState;
  VoiceInteractionMode interactionMode = VoiceInteractionMode::dictation;
  bool resultNeedsInsertion = false;
  bool isBusy = false;
  bool isConductorConfirmationInFlight = false;
  bool hasPendingPlan = false;
  bool isExecuting = false;
  bool hasLatestReceipt = false;
  // The recognition a session would use: runs on this machine; sends audio over the network.
  bool effectiveSpeechIsLocal = true;
  bool effectiveSpeechUsesAppleNetwork = false;
  bool effectiveSpeechPermissionIsAuthorized = true;
  // Nothing can recognize speech until a speech model is installed.
  bool needsSpeechModel = false;
  // The verified speech model could not be loaded: its sentence.
  std::optional<std::string> speechModelLoadFailure;
  VoicePermissionState microphonePermission = VoicePermissionState::notDetermined;
  VoicePermissionState accessibilityPermission = VoicePermissionState::notDetermined;
  VoicePermissionState inputMonitoringPermission = VoicePermissionState::notDetermined;
  bool routeGuardIsBlocking = false;
  bool hasCurrentRoute = false;
  std::string routeInspectionMessage;
  std::string pushToTalkShortcutDisplayName;
  // The key that stands in for the Function key, by name.
  std::string conductorShortcutDisplayName;
  bool isHotKeyRegistered = false;
  bool isConductorHotKeyRegistered = false;
  // How the desktop delivers each hold key (the names above are then the desktop's).
  VoiceDesktopKey dictationKey;
  VoiceDesktopKey conductorKey;
  std::string detailMessage;
  std::string sessionDisplayTitle;
  std::string sessionDisplaySystemImage;
  // What the page cards read besides.
  VoicePermissionState speechPermission = VoicePermissionState::notDetermined;
  bool isAdHocTestBuild = false;
  bool routeGuardEnabled = true;
  std::string routeSummary;
  bool bluetoothInputOutputActive = false;
  std::string personalDictionaryText;
  std::string replacementRulesText;
  std::string customInstructionsText;
  VoiceFidelityMode fidelityMode = VoiceFidelityMode::clean;
  bool isPolishAvailable = false;
  std::string localAIEngineTitle;
  std::string finalTranscript;
  std::string liveTranscript;
  VoiceMeaningLockReport meaningLockReport;
  bool canUndo = false;
  std::size_t builtInActionCount = 0;
  std::size_t voiceRoutineCount = 0;
  // The user's locale, in which counts are written ("de_DE"); empty means ICU's default.
  std::string localeIdentifier;
  friend bool operator==(const VoiceContentInputs&, const VoiceContentInputs&) = default;
};

// The window's minimum size and the page frame, in device-independent pixels.
namespace VoiceContentLayout {
inline constexpr int minimumWidth = 820;
inline constexpr int minimumHeight = 580;
inline constexpr int pageMaximumWidth = 760;
inline constexpr int pagePadding = 28;
inline constexpr int pageSpacing = 18;
}  // namespace VoiceContentLayout

// What the dictation action does now.
enum class VoiceDictationAction { insertReadyText, toggleDictation };

enum class VoiceToolbarAction { conductor, dictation };

struct VoiceToolbarButton {
  VoiceToolbarAction action;
  std::string title;
  std::string systemImage;
  bool isDisabled = false;
  std::string helpText;
  friend bool operator==(const VoiceToolbarButton&, const VoiceToolbarButton&) = default;
};

// The cards a page of the main window can hold.
enum class VoiceCardKind {
  hero,
  impact,
  conductorStatus,
  permission,
  route,
  dictation,
  conductor,
  inputConfiguration,
  transcript,
  dictionary,
  privacy,
};

// The views of other parts that a section shows whole, without the page frame.
enum class VoiceWholeView { conversation, localAI, settings };

struct VoicePage {
  // Set for a view shown whole; otherwise the page frame with `cards`, top to bottom.
  std::optional<VoiceWholeView> wholeView;
  std::vector<VoiceCardKind> cards;
  friend bool operator==(const VoicePage&, const VoicePage&) = default;
};

namespace VoiceContentRules {

std::string dictationActionTitle(const VoiceContentInputs& in);
bool dictationActionIsDisabled(const VoiceContentInputs& in);
std::string conductorActionTitle(const VoiceContentInputs& in);
bool conductorActionIsDisabled(const VoiceContentInputs& in);
VoiceDictationAction dictationAction(const VoiceContentInputs& in);

// The toolbar's two buttons, Conductor first.
std::array<VoiceToolbarButton, 2> toolbar(const VoiceContentInputs& in);

bool permissionsNeedAttention(const VoiceContentInputs& in);
bool routeNeedsAttention(const VoiceContentInputs& in);
// A plan waits for review or a receipt exists.
bool showsConductorStatus(const VoiceContentInputs& in);

VoicePage page(VoiceAppSection section, const VoiceContentInputs& in);

// An idle session with no speech model behind the keys, or one that could not be loaded: the
// status says so, in place of "Ready", and offers Local AI.
bool showsSpeechModelMissing(const VoiceContentInputs& in);
std::string speechModelMissingTitle(const VoiceContentInputs& in);
std::string getSpeechModelTitle();
// A hold key is ready when it is registered and a speech model can hear it; its line says
// which of the two is missing.
bool shortcutIsReady(const VoiceContentInputs& in, bool isRegistered, const VoiceDesktopKey& key);
std::string shortcutReadinessTitle(const VoiceContentInputs& in, bool isRegistered, const VoiceDesktopKey& key);

// The Conductor's safety rule, localized, as the overview, the Conductor card and the privacy
// card state it.
std::string conductorRule();

// The header of each card this view places (the hero card has none; the impact and Conductor
// status cards name their own).
std::optional<std::pair<std::string_view, std::string_view>> cardHeader(VoiceCardKind card);

}  // namespace VoiceContentRules

}  // namespace kiv
