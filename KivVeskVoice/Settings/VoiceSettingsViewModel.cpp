#include "KivVeskVoice/Settings/VoiceSettingsViewModel.h"

#include "textcore/VoiceL10n.h"

namespace kiv::VoiceSettingsViewModel {

VoiceSettingsFrame frame(VoiceSettingsPresentation presentation) {
  const bool window = presentation == VoiceSettingsPresentation::window;
  return {window,
          window ? windowWidth : 0,
          window ? windowHeight : 0,
          VoiceL10n::format("KivVoice Settings"),
          window ? "voice.settings.window.root" : "voice.settings.inline.root"};
}

VoiceSettingsLocks locks(bool isBusy) { return {isBusy, isBusy, false}; }

}  // namespace kiv::VoiceSettingsViewModel
