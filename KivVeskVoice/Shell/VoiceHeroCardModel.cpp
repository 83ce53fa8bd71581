#include "KivVeskVoice/Shell/VoiceHeroCardModel.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {
using Case = VoiceSessionState::Case;
}

VoiceShortcutControlValues VoiceHeroCardModel::dictationShortcutControl(const VoiceContentInputs& in) {
  namespace R = VoiceContentRules;
  const bool listening = in.sessionState.is(Case::listening) && in.interactionMode == VoiceInteractionMode::dictation;
  return {
      VoiceL10n::format("Dictation"),
      R::dictationActionTitle(in),
      listening ? "stop.fill" : (in.resultNeedsInsertion ? "text.badge.checkmark" : "mic.fill"),
      in.pushToTalkShortcutDisplayName,
      VoiceL10n::format("Release to insert"),
      R::shortcutReadinessTitle(in, in.isHotKeyRegistered, in.dictationKey),
      R::shortcutIsReady(in, in.isHotKeyRegistered, in.dictationKey),
      listening,
      R::dictationActionIsDisabled(in),
  };
}

VoiceShortcutControlValues VoiceHeroCardModel::conductorShortcutControl(const VoiceContentInputs& in) {
  namespace R = VoiceContentRules;
  const bool listening = in.sessionState.is(Case::listening) && in.interactionMode == VoiceInteractionMode::conductor;
  return {
      VoiceL10n::format("Conductor"),
      R::conductorActionTitle(in),
      listening ? "stop.fill" : "wand.and.stars",
      in.conductorShortcutDisplayName,
      VoiceL10n::format("Release to continue"),
      R::shortcutReadinessTitle(in, in.isConductorHotKeyRegistered, in.conductorKey),
      R::shortcutIsReady(in, in.isConductorHotKeyRegistered, in.conductorKey),
      listening,
      R::conductorActionIsDisabled(in),
  };
}

VoiceLabelModel VoiceHeroCardModel::directInsertionStatus(const VoiceContentInputs& in) {
  if (in.accessibilityPermission == VoicePermissionState::authorized) {
    return {VoiceL10n::format("Accessibility ready for direct insertion"), "checkmark.shield.fill", VoiceColor::green};
  }
  return {VoiceL10n::format("Accessibility permission is required to insert dictated text."),
          "exclamationmark.triangle.fill", VoiceColor::orange};
}

std::optional<VoiceLabelModel> VoiceHeroCardModel::insertionUnavailablePrompt(const VoiceContentInputs& in) {
  if (in.accessibilityPermission == VoicePermissionState::authorized) return std::nullopt;
  return directInsertionStatus(in);
}

VoiceHeroCardModel VoiceHeroCardModel::make(const VoiceContentInputs& in) {
  const bool listening = in.sessionState.is(Case::listening);

  VoiceHeroCardModel m;
  m.productName = VoiceL10n::format("KivVoice");
  m.tagline = VoiceL10n::format("Speak naturally. Insert clearly.");
  m.statusTitle = in.sessionDisplayTitle;
  m.statusSymbol = in.sessionDisplaySystemImage;
  m.statusColor = listening ? VoiceColor::red : VoiceColor::secondary;
  const bool speechModelMissing = VoiceContentRules::showsSpeechModelMissing(in);
  if (speechModelMissing) {
    m.statusTitle = VoiceContentRules::speechModelMissingTitle(in);
    m.statusSymbol = "exclamationmark.triangle.fill";
    m.statusColor = VoiceColor::orange;
  }
  if (in.sessionState.is(Case::failed) && !in.detailMessage.empty()) m.failedDetail = in.detailMessage;

  // A pending plan comes before a result waiting for insertion.
  if (in.hasPendingPlan) {
    m.nextStep = NextStep::reviewAction;
  } else if (in.resultNeedsInsertion) {
    m.nextStep = NextStep::insertHint;
  } else if (speechModelMissing) {
    m.nextStep = NextStep::getSpeechModel;
  }
  m.reviewTitle = VoiceL10n::format("Review Action");
  m.insertHint = insertionUnavailablePrompt(in).value_or(VoiceLabelModel{
      VoiceL10n::format("Return to the target field, then choose Insert Result"), "arrow.turn.down.left",
      VoiceColor::accent});
  m.getSpeechModelTitle = VoiceContentRules::getSpeechModelTitle();
  m.separateKeysText = VoiceL10n::format("Dictation and Conductor have separate hold keys. No mode switch is needed.");

  m.dictationTile = dictationShortcutControl(in);
  m.conductorTile = conductorShortcutControl(in);
  const auto direct = directInsertionStatus(in);
  m.directInsertionTitle = direct.text;
  m.directInsertionSymbol = direct.systemImage;
  m.directInsertionColor = direct.color;
  // A confirmed action is never interrupted from here.
  m.showsCancel = in.isBusy && !in.isExecuting && !in.isConductorConfirmationInFlight;
  m.changeShortcutIsEnabled = !in.isBusy;
  m.conductorRule = VoiceContentRules::conductorRule();
  if (in.effectiveSpeechUsesAppleNetwork) {
    m.networkNote = VoiceL10n::format(
        "Apple network recognition requires a verified field in another app. Keep its cursor focused, hold %@ while "
        "speaking, then release.",
        in.pushToTalkShortcutDisplayName);
  }
  return m;
}

}  // namespace kiv
