#include "KivVeskVoice/Onboarding/VoiceOnboardingIntroSteps.h"

#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

std::string conductorOnboardingDetail(bool effectiveSpeechIsLocal) {
  return VoiceL10n::lookup(effectiveSpeechIsLocal
                               ? "Exact app, website, and audio commands run immediately. Calendar and Shortcuts "
                                 "require Review."
                               : "Conductor remains off while Apple Speech is enabled. Require on-device speech in "
                                 "Settings to use supported actions.");
}

std::string waylandBindingFirst(const VoiceOnboardingInputs& inputs) {
  // Until the desktop has a key for dictation: a binding to add in its settings, or (a shortcut
  // the portal registered without a key) where to set the key.
  if (inputs.dictationKey.delivery == VoiceKeyDelivery::keyNotSet) return " " + desktopKeyNotSetHint();
  if (inputs.dictationKey.delivery != VoiceKeyDelivery::desktopBindings || !inputs.dictationKey.keyName.empty())
    return {};
  std::string text = " " + VoiceL10n::lookup(
      "On Wayland, bind the key in your desktop's keyboard settings first: KivVoice cannot watch the keys there.");
  if (!inputs.desktopShortcutHint.empty()) text += " " + inputs.desktopShortcutHint;
  return text;
}

VoiceOnboardingModeCard dictationModeCard(const VoiceOnboardingInputs& inputs) {
  return {VoiceL10n::lookup("Dictation"), inputs.pushToTalkShortcutDisplayName,
          VoiceL10n::lookup("In a supported focused text field, speak and release to insert. Otherwise, the result "
                            "stays ready to Copy."),
          "text.cursor"};
}

VoiceOnboardingModeCard conductorModeCard(const VoiceOnboardingInputs& inputs) {
  // Linux has no Function key to hold: the card names the key that stands in for it.
  return {VoiceL10n::lookup("Conductor"), inputs.conductorShortcutDisplayName,
          conductorOnboardingDetail(inputs.effectiveSpeechIsLocal), "wand.and.stars"};
}

VoiceOnboardingWelcomeStep VoiceOnboardingWelcomeStep::make(const VoiceOnboardingInputs& inputs) {
  VoiceOnboardingWelcomeStep s;
  s.introduction = VoiceL10n::format(
      "In a supported text field, hold %@ and speak. Release to insert clear text; when direct insertion is "
      "unavailable, the result stays ready to Copy.",
      inputs.pushToTalkShortcutDisplayName);
  s.introduction += waylandBindingFirst(inputs);
  s.gestureShortcut = inputs.pushToTalkShortcutDisplayName;
  s.trustCallout = VoiceL10n::lookup(
      inputs.effectiveSpeechIsLocal
          ? "Your audio stays on this Mac. If offline recognition is unavailable for a language, KivVoice stops "
            "instead of sending audio online."
          : "Apple\u2019s speech service may process your audio. KivVoice starts recording only after you select a "
            "supported, non-sensitive text field.");
  return s;
}

std::string VoiceOnboardingShortcutStep::shortcutDisclosureTitle(bool isHotKeyRegistered) {
  return VoiceL10n::lookup(isHotKeyRegistered ? "Change the dictation shortcut (optional)"
                                              : "Dictation shortcut needs attention (required)");
}

VoiceOnboardingShortcutStep VoiceOnboardingShortcutStep::make(const VoiceOnboardingInputs& inputs) {
  VoiceOnboardingShortcutStep s;
  s.introduction = VoiceL10n::lookup("Dictation and Conductor have separate hold keys. No mode switch is needed.");
  s.introduction += waylandBindingFirst(inputs);
  s.dictationCard = dictationModeCard(inputs);
  s.conductorCard = conductorModeCard(inputs);
  s.examples = VoiceL10n::lookup(
      "Supported Conductor examples: \u201CTurn up the volume,\u201D \u201CMute,\u201D or \u201CTomorrow at 3 PM, "
      "add Dentist to my calendar.\u201D");
  s.examplesSymbol = "sparkles";
  s.disclosureTitle = shortcutDisclosureTitle(inputs.isHotKeyRegistered);
  s.status = shortcutStatusLabel(inputs.isHotKeyRegistered, inputs.dictationKey);
  s.shortcutMessage = inputs.shortcutMessage;
  s.recorderIsEnabled = !inputs.isBusy;
  s.recorderIsShown = inputs.dictationKey.delivery == VoiceKeyDelivery::ownRegistration;
  if (!s.recorderIsShown) s.desktopKeysNote = desktopKeyPlaceNote(inputs.keyBindingPlace);
  return s;
}

}  // namespace kiv
