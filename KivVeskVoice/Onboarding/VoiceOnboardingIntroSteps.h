#pragma once
// The first two steps of Getting Started. The welcome step says how dictation works with the
// user's hold key and where the audio goes; the shortcut step introduces the two hold keys
// (dictation and Conductor) and lets the user change the dictation shortcut, turning into a
// recovery screen while the hot key is not registered.
#include "KivVeskVoice/Onboarding/VoiceOnboardingCards.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingWindowModel.h"

#include <string>

namespace kiv {

// What Conductor can do with the speech in effect; the Conductor card's detail.
std::string conductorOnboardingDetail(bool effectiveSpeechIsLocal);
// Said where a hold key is named while only the desktop's key bindings (not yet seen working)
// can bring the keys: the binding comes first, and the one to add where it is known.
std::string waylandBindingFirst(const VoiceOnboardingInputs& inputs);
// The two mode cards, also shown by the last step.
VoiceOnboardingModeCard dictationModeCard(const VoiceOnboardingInputs& inputs);
VoiceOnboardingModeCard conductorModeCard(const VoiceOnboardingInputs& inputs);

struct VoiceOnboardingWelcomeStep {
  std::string introduction;
  // The hold key's name for the gesture flow.
  std::string gestureShortcut;
  std::string trustCallout;
  friend bool operator==(const VoiceOnboardingWelcomeStep&, const VoiceOnboardingWelcomeStep&) = default;

  static VoiceOnboardingWelcomeStep make(const VoiceOnboardingInputs& inputs);
};

struct VoiceOnboardingShortcutStep {
  std::string introduction;
  VoiceOnboardingModeCard dictationCard;
  VoiceOnboardingModeCard conductorCard;
  std::string examples;
  std::string examplesSymbol;
  std::string disclosureTitle;
  VoiceLabelModel status;
  // Shown under the recorder only when not empty.
  std::string shortcutMessage;
  bool recorderIsEnabled = true;
  // The recorder only where the program grabs the key itself; where the desktop binds it, the
  // options say where to change it instead.
  bool recorderIsShown = true;
  std::string desktopKeysNote;
  friend bool operator==(const VoiceOnboardingShortcutStep&, const VoiceOnboardingShortcutStep&) = default;

  static std::string shortcutDisclosureTitle(bool isHotKeyRegistered);
  static VoiceOnboardingShortcutStep make(const VoiceOnboardingInputs& inputs);
};

}  // namespace kiv
