#include "KivVeskVoice/Settings/VoiceShellOverlaySettingsModel.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

VoiceShellOverlaySettingsModel VoiceShellOverlaySettingsModel::make(State state) {
  VoiceShellOverlaySettingsModel m;
  m.heading = VoiceL10n::format("Overlay above every window");
  m.explanation = VoiceL10n::format(
      "GNOME lets only its own extensions draw above other windows. KivVoice's GNOME Shell extension shows "
      "the overlay there; it shows only what KivVoice tells it and reads nothing else.");
  struct Row {
    State state;
    const char* systemImage;
    VoiceColor color;
    const char* title;
    bool offersTurnOn;
  };
  // Offered while it is missing too: the shell may have found it since its last answer.
  static constexpr Row rows[] = {
      {State::on, "checkmark.circle.fill", VoiceColor::green, "On: the overlay shows above every window", false},
      {State::off, "exclamationmark.triangle.fill", VoiceColor::orange,
       "Off: the overlay shows only over KivVoice's windows", true},
      {State::missing, "exclamationmark.triangle.fill", VoiceColor::orange,
       "GNOME Shell has not found the extension yet: log out and back in, then turn it on here", true},
      {State::failed, "xmark.circle.fill", VoiceColor::red, "GNOME Shell could not start the extension", false},
      {State::unknown, "circle.dashed", VoiceColor::secondary, "GNOME Shell does not answer", false},
  };
  for (const Row& row : rows) {
    if (row.state != state) continue;
    m.systemImage = row.systemImage;
    m.color = row.color;
    m.stateTitle = VoiceL10n::format(row.title);
    if (row.offersTurnOn) m.actionTitle = VoiceL10n::format("Turn On");
  }
  return m;
}

}  // namespace kiv
