#include "KivVeskVoice/Settings/VoiceShellOverlaySettingsModel.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

VoiceShellOverlaySettingsModel VoiceShellOverlaySettingsModel::make(State state, bool clickFoundNothing) {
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
    // "Turn On", "Turn Off" or none.
    const char* action;
  };
  // Offered while it is missing too: the shell may have found it since its last answer.
  static constexpr Row rows[] = {
      {State::on, "checkmark.circle.fill", VoiceColor::green, "On: the overlay shows above every window", "Turn Off"},
      {State::off, "exclamationmark.triangle.fill", VoiceColor::orange,
       "Off: the overlay shows only over KivVoice's windows", "Turn On"},
      {State::missing, "exclamationmark.triangle.fill", VoiceColor::orange,
       "GNOME Shell has not found the extension yet: log out and back in, then turn it on here", "Turn On"},
      {State::failed, "xmark.circle.fill", VoiceColor::red, "GNOME Shell could not start the extension", nullptr},
      {State::unknown, "circle.dashed", VoiceColor::secondary, "GNOME Shell does not answer", nullptr},
  };
  for (const Row& row : rows) {
    if (row.state != state) continue;
    m.systemImage = row.systemImage;
    m.color = row.color;
    m.stateTitle = VoiceL10n::format(row.title);
    if (row.action) {
      m.actionTitle = VoiceL10n::format(row.action);
      m.actionTurnsOn = row.state != State::on;
    }
  }
  // The state line reads as before such a click: without this the click would seem to do nothing.
  if (clickFoundNothing && state == State::missing) {
    m.outcome = VoiceL10n::format(
        "GNOME Shell does not know the extension yet, so nothing changed. Log out and back in, then try again.");
  }
  return m;
}

}  // namespace kiv
