#include "KivVeskVoice/Shell/VoiceMenuBarContentModel.h"

#include "KivVeskVoice/SharedViews/VoiceFidelityTitles.h"
#include "textcore/VoiceL10n.h"

namespace kiv::VoiceMenuBarRules {

namespace {
using Case = VoiceSessionState::Case;
using Kind = VoiceMenuBarElementKind;
using Action = VoiceMenuBarAction;

bool listeningIn(const VoiceContentInputs& in, VoiceInteractionMode mode) {
  return in.sessionState.is(Case::listening) && in.interactionMode == mode;
}

VoiceMenuBarElement element(Kind kind) {
  VoiceMenuBarElement e;
  e.kind = kind;
  return e;
}

VoiceMenuBarElement button(Kind kind, const char* title, std::string systemImage, Action action) {
  auto e = element(kind);
  e.title = VoiceL10n::format(title);
  e.systemImage = std::move(systemImage);
  e.action = action;
  return e;
}

VoiceMenuShortcutRow row(const VoiceContentInputs& in, std::string title, std::string systemImage,
                         std::string shortcut, bool isRegistered, const VoiceDesktopKey& key, bool isActive,
                         bool isDisabled, Action action) {
  const bool isReady = VoiceContentRules::shortcutIsReady(in, isRegistered, key);
  return {std::move(title),
          std::move(systemImage),
          std::move(shortcut),
          VoiceContentRules::shortcutReadinessTitle(in, isRegistered, key),
          isReady ? "checkmark.circle.fill" : "exclamationmark.triangle.fill",
          isReady,
          isActive,
          isDisabled,
          action};
}

VoiceMenuBarElement rowElement(Kind kind, VoiceMenuShortcutRow r) {
  auto e = element(kind);
  e.title = r.title;
  e.systemImage = r.systemImage;
  e.isEnabled = !r.isDisabled;
  e.action = r.action;
  e.isHighlighted = r.isActive;
  e.row = std::move(r);
  return e;
}
}  // namespace

std::string directInsertionStatusTitle(const VoiceContentInputs& in) {
  return VoiceL10n::format(in.accessibilityPermission == VoicePermissionState::authorized
                               ? "Accessibility ready for direct insertion"
                               : "Accessibility permission is required to insert dictated text.");
}

VoiceMenuShortcutRow dictationRow(const VoiceContentInputs& in) {
  bool active = listeningIn(in, VoiceInteractionMode::dictation);
  std::string symbol = active ? "stop.fill" : in.resultNeedsInsertion ? "text.badge.checkmark" : "mic.fill";
  return row(in, dictationActionTitle(in), std::move(symbol), in.pushToTalkShortcutDisplayName, in.isHotKeyRegistered,
             in.dictationKey, active, dictationActionIsDisabled(in), Action::dictation);
}

VoiceMenuShortcutRow conductorRow(const VoiceContentInputs& in) {
  bool active = listeningIn(in, VoiceInteractionMode::conductor);
  return row(in, conductorActionTitle(in), active ? "stop.fill" : "wand.and.stars", in.conductorShortcutDisplayName,
             in.isConductorHotKeyRegistered, in.conductorKey, active, conductorActionIsDisabled(in), Action::toggleConductor);
}

std::array<VoiceMenuSettingsItem, 5> settingsItems() {
  std::array<VoiceMenuSettingsItem, 5> items;
  for (size_t i = 0; i < items.size(); ++i) {
    auto tab = VoiceSettingsTabs::allCases[i];
    items[i] = {tab, std::string(rawValue(tab)), title(tab), std::string(systemImage(tab))};
  }
  return items;
}

std::vector<VoiceMenuBarElement> elements(const VoiceMenuBarInputs& input) {
  const auto& in = input.content;
  std::vector<VoiceMenuBarElement> out;

  auto header = element(Kind::header);
  header.title = in.sessionDisplayTitle;
  header.systemImage = in.sessionDisplaySystemImage;
  header.isHighlighted = in.sessionState.is(Case::listening);
  const bool speechModelMissing = VoiceContentRules::showsSpeechModelMissing(in);
  if (speechModelMissing) {
    header.title = VoiceContentRules::speechModelMissingTitle(in);
    header.systemImage = "exclamationmark.triangle.fill";
  }
  out.push_back(std::move(header));

  // Joined as it stands, not looked up again.
  auto language = element(Kind::languageLine);
  language.title = input.currentLanguageName + " \u00B7 " + localizedTitle(input.fidelityMode);
  out.push_back(std::move(language));

  if (speechModelMissing) {
    auto get = element(Kind::getSpeechModel);
    get.title = VoiceContentRules::getSpeechModelTitle();
    get.systemImage = "arrow.down.circle";
    get.action = Action::openSettingsTab;
    get.settingsTab = VoiceSettingsTab::ai;
    out.push_back(std::move(get));
  }
  if (in.hasPendingPlan) {
    out.push_back(button(Kind::reviewPendingAction, "Review Pending Action", "checkmark.shield",
                         Action::openActionReview));
  }
  out.push_back(rowElement(Kind::dictationRow, dictationRow(in)));
  out.push_back(rowElement(Kind::conductorRow, conductorRow(in)));

  bool accessible = in.accessibilityPermission == VoicePermissionState::authorized;
  auto accessibility = element(Kind::accessibilityLine);
  accessibility.title = directInsertionStatusTitle(in);
  accessibility.systemImage = accessible ? "checkmark.shield.fill" : "exclamationmark.triangle.fill";
  accessibility.isHighlighted = accessible;
  out.push_back(std::move(accessibility));

  // An executing action or a confirmation in flight keeps the controller busy but is not
  // cancelled from here.
  if (in.isBusy && !in.isExecuting && !in.isConductorConfirmationInFlight) {
    out.push_back(button(Kind::cancel, "Cancel", "", Action::cancelDictation));
  }
  if (input.hasFinalTranscript && in.interactionMode == VoiceInteractionMode::dictation && !in.hasPendingPlan) {
    auto copy = button(Kind::copyGroup, "Copy Result", "", Action::copyResult);
    if (input.canUndo) copy.detail = VoiceL10n::format("Exact Undo: Option-Shift-Space");
    out.push_back(std::move(copy));
  }
  if (in.hasPendingPlan) {
    out.push_back(button(Kind::cancelPendingAction, "Cancel Pending Action", "", Action::cancelPendingAction));
  } else if (in.hasLatestReceipt) {
    out.push_back(button(Kind::viewLatestReceipt, "View Latest Action Receipt", "", Action::openActionReview));
  }

  out.push_back(element(Kind::divider));
  out.push_back(button(Kind::openMainWindow, "Open KivVoice", "", Action::openMainWindow));
  out.push_back(button(Kind::gettingStarted, "Getting Started", "", Action::gettingStarted));
  out.push_back(button(Kind::settingsMenu, "Open Settings", "gearshape", Action::openSettingsTab));
  out.push_back(button(Kind::quit, "Quit KivVoice", "", Action::quit));
  return out;
}

}  // namespace kiv::VoiceMenuBarRules
