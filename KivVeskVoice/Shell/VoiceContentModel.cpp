#include "KivVeskVoice/Shell/VoiceContentModel.h"

#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "textcore/VoiceL10n.h"

namespace kiv::VoiceContentRules {

namespace {
using Case = VoiceSessionState::Case;

bool listeningIn(const VoiceContentInputs& in, VoiceInteractionMode mode) {
  return in.sessionState.is(Case::listening) && in.interactionMode == mode;
}

// Rules 1 to 4 of both actions: nothing starts or stops while work is under way.
bool blockedByWork(const VoiceContentInputs& in) {
  return in.sessionState.is(Case::processing) || in.hasPendingPlan || in.isExecuting ||
         in.isConductorConfirmationInFlight;
}
}  // namespace

std::string dictationActionTitle(const VoiceContentInputs& in) {
  if (listeningIn(in, VoiceInteractionMode::dictation)) return VoiceL10n::format("Stop Dictation");
  if (in.resultNeedsInsertion) return VoiceL10n::format("Insert Result");
  return VoiceL10n::format("Start Dictation");
}

bool dictationActionIsDisabled(const VoiceContentInputs& in) {
  if (blockedByWork(in)) return true;
  if (in.sessionState.is(Case::listening)) return in.interactionMode == VoiceInteractionMode::conductor;
  return false;
}

std::string conductorActionTitle(const VoiceContentInputs& in) {
  return VoiceL10n::format(listeningIn(in, VoiceInteractionMode::conductor) ? "Stop Action" : "Start Action");
}

bool conductorActionIsDisabled(const VoiceContentInputs& in) {
  if (blockedByWork(in)) return true;
  if (listeningIn(in, VoiceInteractionMode::dictation)) return true;
  // Conductor runs only on a recognition that stays on this machine.
  return !in.effectiveSpeechIsLocal;
}

VoiceDictationAction dictationAction(const VoiceContentInputs& in) {
  return in.resultNeedsInsertion ? VoiceDictationAction::insertReadyText : VoiceDictationAction::toggleDictation;
}

std::array<VoiceToolbarButton, 2> toolbar(const VoiceContentInputs& in) {
  return {{
      {VoiceToolbarAction::conductor, conductorActionTitle(in), "wand.and.stars", conductorActionIsDisabled(in),
       VoiceL10n::format("%@ · %@", VoiceL10n::format("Conductor"), in.conductorShortcutDisplayName)},
      {VoiceToolbarAction::dictation, dictationActionTitle(in), "mic.fill", dictationActionIsDisabled(in),
       VoiceL10n::format("%@ · %@", VoiceL10n::format("Dictation"), in.pushToTalkShortcutDisplayName)},
  }};
}

bool permissionsNeedAttention(const VoiceContentInputs& in) {
  return !(in.microphonePermission == VoicePermissionState::authorized && in.effectiveSpeechPermissionIsAuthorized &&
           in.accessibilityPermission == VoicePermissionState::authorized &&
           in.inputMonitoringPermission == VoicePermissionState::authorized);
}

bool routeNeedsAttention(const VoiceContentInputs& in) {
  return in.routeGuardIsBlocking || !in.hasCurrentRoute || !in.routeInspectionMessage.empty();
}

bool showsConductorStatus(const VoiceContentInputs& in) { return in.hasPendingPlan || in.hasLatestReceipt; }

VoicePage page(VoiceAppSection section, const VoiceContentInputs& in) {
  using K = VoiceCardKind;
  VoicePage p;
  switch (section) {
    case VoiceAppSection::overview:
      p.cards = {K::hero, K::impact};
      if (showsConductorStatus(in)) p.cards.push_back(K::conductorStatus);
      if (permissionsNeedAttention(in)) p.cards.push_back(K::permission);
      if (routeNeedsAttention(in)) p.cards.push_back(K::route);
      break;
    case VoiceAppSection::dictation:
      p.cards = {K::dictation, K::inputConfiguration, K::transcript, K::route};
      break;
    case VoiceAppSection::conductor:
      p.cards = {K::conductor};
      if (showsConductorStatus(in)) p.cards.push_back(K::conductorStatus);
      break;
    case VoiceAppSection::conversation:
      p.wholeView = VoiceWholeView::conversation;
      break;
    case VoiceAppSection::localAI:
      p.wholeView = VoiceWholeView::localAI;
      break;
    case VoiceAppSection::dictionary:
      p.cards = {K::dictionary};
      break;
    case VoiceAppSection::privacy:
      p.cards = {K::permission, K::privacy, K::route};
      break;
    case VoiceAppSection::settings:
      p.wholeView = VoiceWholeView::settings;
      break;
  }
  return p;
}

namespace {
bool lacksUsableSpeechModel(const VoiceContentInputs& in) {
  return in.needsSpeechModel || in.speechModelLoadFailure.has_value();
}
}  // namespace

bool showsSpeechModelMissing(const VoiceContentInputs& in) {
  return lacksUsableSpeechModel(in) && in.sessionState.is(Case::idle);
}

std::string speechModelMissingTitle(const VoiceContentInputs& in) {
  if (in.speechModelLoadFailure) return *in.speechModelLoadFailure;
  return VoiceL10n::format("No speech model installed");
}

std::string getSpeechModelTitle() { return VoiceL10n::format("Get a Speech Model"); }

bool shortcutIsReady(const VoiceContentInputs& in, bool isRegistered, const VoiceDesktopKey& key) {
  return shortcutStatusIsReady(isRegistered, key) && !lacksUsableSpeechModel(in);
}

std::string shortcutReadinessTitle(const VoiceContentInputs& in, bool isRegistered, const VoiceDesktopKey& key) {
  if (lacksUsableSpeechModel(in) && shortcutStatusIsReady(isRegistered, key)) return speechModelMissingTitle(in);
  return shortcutStatusLabel(isRegistered, key).text;
}

std::string conductorRule() {
  return VoiceL10n::format(
      "Exact app, website, and audio commands run immediately. Calendar and Shortcuts require Review.");
}

std::optional<std::pair<std::string_view, std::string_view>> cardHeader(VoiceCardKind card) {
  using K = VoiceCardKind;
  switch (card) {
    case K::dictation:
      return std::pair{"Dictation", "mic.fill"};
    case K::conductor:
      return std::pair{"Conductor", "wand.and.stars"};
    case K::inputConfiguration:
      return std::pair{"Input behavior", "slider.horizontal.3"};
    case K::dictionary:
      return std::pair{"Dictionary", "text.book.closed"};
    case K::permission:
      return std::pair{"Permissions", "hand.raised.fill"};
    case K::route:
      return std::pair{"AirPods Route Guard", "airpodspro"};
    case K::transcript:
      return std::pair{"Current voice result", "text.quote"};
    case K::privacy:
      return std::pair{"On-device first", "lock.shield.fill"};
    case K::hero:
    case K::impact:
    case K::conductorStatus:
      break;
  }
  return std::nullopt;
}

}  // namespace kiv::VoiceContentRules
