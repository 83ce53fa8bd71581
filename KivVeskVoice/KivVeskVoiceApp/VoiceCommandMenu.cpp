#include "KivVeskVoice/KivVeskVoiceApp/VoiceCommandMenu.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {
using Case = VoiceSessionState::Case;

bool listeningIn(const VoiceCommandInputs& in, VoiceInteractionMode mode) {
  return in.sessionState.is(Case::listening) && in.interactionMode == mode;
}

// The first four rules, shared by both session commands.
bool conductorWorkBlocks(const VoiceCommandInputs& in) {
  return in.sessionState.is(Case::processing) || in.conductorHasPendingPlan || in.conductorIsExecuting ||
         in.isConductorConfirmationInFlight;
}
}  // namespace

VoiceCommandInputs VoiceCommandInputs::of(const VoiceAppControlling& model) {
  VoiceCommandInputs in;
  in.sessionState = model.sessionState();
  in.interactionMode = model.interactionMode();
  in.resultNeedsInsertion = model.resultNeedsInsertion();
  in.isBusy = model.isBusy();
  in.isConductorConfirmationInFlight = model.isConductorConfirmationInFlight();
  in.onDeviceOnly = model.onDeviceOnly();
  in.conductorHasPendingPlan = model.conductorHasPendingPlan();
  in.conductorIsExecuting = model.conductorIsExecuting();
  return in;
}

namespace VoiceCommandRules {

std::string dictationCommandTitle(const VoiceCommandInputs& in) {
  if (listeningIn(in, VoiceInteractionMode::dictation)) return VoiceL10n::format("Stop Dictation");
  if (in.resultNeedsInsertion) return VoiceL10n::format("Insert Result");
  return VoiceL10n::format("Start Dictation");
}

bool dictationCommandIsDisabled(const VoiceCommandInputs& in) {
  return conductorWorkBlocks(in) || listeningIn(in, VoiceInteractionMode::conductor);
}

std::string conductorCommandTitle(const VoiceCommandInputs& in) {
  return listeningIn(in, VoiceInteractionMode::conductor) ? VoiceL10n::format("Stop Action")
                                                          : VoiceL10n::format("Start Action");
}

bool conductorCommandIsDisabled(const VoiceCommandInputs& in) {
  if (conductorWorkBlocks(in) || listeningIn(in, VoiceInteractionMode::dictation)) return true;
  return !in.onDeviceOnly;
}

bool cancelCommandIsDisabled(const VoiceCommandInputs& in) {
  return !in.isBusy || in.conductorIsExecuting || in.isConductorConfirmationInFlight;
}

}  // namespace VoiceCommandRules

namespace AppMenus {

std::vector<AppMenu> build(const VoiceCommandInputs& in, bool hasTrayIcon) {
  namespace R = VoiceCommandRules;
  AppMenu file{VoiceL10n::format("File"),
               {
                   {AppCommand::newMainWindow, VoiceL10n::format("New KivVoice Window"), true, "Ctrl+N"},
                   {AppCommand::openSettings, VoiceL10n::format("Settings…"), true, ""},
                   {std::nullopt, "", true, ""},
                   {AppCommand::quit, VoiceL10n::format("Quit KivVoice"), true, "Ctrl+Q"},
               }};
  if (!hasTrayIcon) {
    file.items.insert(file.items.begin() + 1,
                      AppMenuItem{AppCommand::openMenuBarPanel, VoiceL10n::format("KivVoice Panel"), true, ""});
  }
  AppMenu voice{VoiceL10n::format("Voice"),
                {
                    {AppCommand::dictation, R::dictationCommandTitle(in), !R::dictationCommandIsDisabled(in), ""},
                    {AppCommand::conductor, R::conductorCommandTitle(in), !R::conductorCommandIsDisabled(in), ""},
                    {std::nullopt, "", true, ""},
                    {AppCommand::cancel, VoiceL10n::format("Cancel"), !R::cancelCommandIsDisabled(in), "Esc"},
                }};
  return {std::move(file), std::move(voice)};
}

bool performVoiceCommand(AppCommand command, VoiceAppControlling& model) {
  switch (command) {
    case AppCommand::dictation:
      if (model.resultNeedsInsertion()) {
        model.insertReadyText();
      } else {
        model.toggleDictation();
      }
      return true;
    case AppCommand::conductor:
      model.toggleConductor();
      return true;
    case AppCommand::cancel:
      model.cancelDictation();
      return true;
    default:
      return false;
  }
}

}  // namespace AppMenus

}  // namespace kiv
