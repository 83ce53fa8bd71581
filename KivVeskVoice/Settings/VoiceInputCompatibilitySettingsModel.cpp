#include "KivVeskVoice/Settings/VoiceInputCompatibilitySettingsModel.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {

struct Row {
  const char* systemImage;
  VoiceColor color;
  const char* stateTitle;
  const char* actionTitle;  // null: no primary button
  bool removable;
};

Row row(VoiceInputCompatibilitySettingsModel::State state) {
  using S = VoiceInputCompatibilitySettingsModel::State;
  switch (state) {
    case S::unavailableInBuild:
      return {"keyboard.badge.ellipsis", VoiceColor::orange, "Available in the installed KivVoice app", nullptr, false};
    case S::notInstalled:
      return {"keyboard.badge.ellipsis", VoiceColor::orange, "Not enabled", "Enable", false};
    case S::updateAvailable:
      return {"arrow.triangle.2.circlepath.circle.fill", VoiceColor::blue, "Update available", "Update", true};
    case S::installedDisabled:
      return {"keyboard.badge.ellipsis", VoiceColor::orange, "Disabled", "Enable", true};
    case S::ready:
      return {"checkmark.shield.fill", VoiceColor::green, "Ready for compatible editors", "Disable", true};
    case S::invalidInstallation:
      return {"exclamationmark.shield.fill", VoiceColor::red, "Repair required", "Remove invalid helper", false};
  }
  return {"keyboard.badge.ellipsis", VoiceColor::orange, "Available in the installed KivVoice app", nullptr, false};
}

}  // namespace

VoiceInputCompatibilitySettingsModel VoiceInputCompatibilitySettingsModel::make(State state,
                                                                                const std::string& detailMessage,
                                                                                bool servesTerminals) {
  const Row r = row(state);
  VoiceInputCompatibilitySettingsModel m;
  m.systemImage = r.systemImage;
  m.color = r.color;
  m.stateTitle = VoiceL10n::format(r.stateTitle);
  // GNOME lets no program paste into another, so there the helper is what terminals need too.
  m.heading = servesTerminals ? VoiceL10n::format("Terminals & browsers")
                              : VoiceL10n::format("Chrome, Electron & web editors");
  m.explanation =
      servesTerminals
          ? VoiceL10n::format("On GNOME, terminals (GNOME Terminal) and browsers (Firefox) take dictated text only "
                              "through KivVoice's own input helper, an IBus engine run from this install. It never "
                              "replaces your Japanese or other input method.")
          : VoiceL10n::format("Uses a signed KivVoice-only input helper when a verified editor cannot accept direct "
                              "Accessibility insertion. It never replaces your Japanese or other keyboard input "
                              "source.");
  if (!detailMessage.empty()) {
    m.detail = Detail{detailMessage, state == State::ready ? VoiceColor::green : VoiceColor::orange};
  }
  if (r.actionTitle) m.actionTitle = VoiceL10n::format(r.actionTitle);
  if (r.removable) m.removeTitle = VoiceL10n::format("Remove\u2026");
  return m;
}

VoiceInputCompatibilitySettingsModel::Operation VoiceInputCompatibilitySettingsModel::primaryOperation(State state) {
  switch (state) {
    case State::ready:
      return Operation::disable;
    case State::invalidInstallation:
      return Operation::remove;
    case State::notInstalled:
    case State::updateAvailable:
    case State::installedDisabled:
      return Operation::installAndEnable;
    case State::unavailableInBuild:
      break;
  }
  return Operation::none;
}

VoiceInputCompatibilitySettingsModel::Alert VoiceInputCompatibilitySettingsModel::removalAlert() {
  return {VoiceL10n::format("Remove browser compatibility?"),
          VoiceL10n::format("KivVoice will disable and remove only its own input helper. You can enable it again later."),
          VoiceL10n::format("Remove"), VoiceL10n::format("Cancel")};
}

}  // namespace kiv
