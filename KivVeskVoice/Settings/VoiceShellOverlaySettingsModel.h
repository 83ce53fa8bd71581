#pragma once
// The settings row of the desktop shell's overlay extension (GNOME Shell): whether it is on, a
// fixed explanation of what turning it on does, and the one button that turns it on while it is
// off, or off while it is on. The user's click is the consent; nothing turns it on by itself.
// Where the shell answered the click that it does not know the extension, the row says so.
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "platform/ShellOverlayExtension.h"

#include <optional>
#include <string>

namespace kiv {

struct VoiceShellOverlaySettingsModel {
  using State = ShellOverlayExtension::State;

  std::string systemImage;
  VoiceColor color = VoiceColor::orange;
  std::string heading;
  std::string stateTitle;
  std::string explanation;
  std::optional<std::string> actionTitle;
  // The action turns it on; else off.
  bool actionTurnsOn = true;
  // What the last click did, where the state alone does not show it.
  std::optional<std::string> outcome;
  friend bool operator==(const VoiceShellOverlaySettingsModel&, const VoiceShellOverlaySettingsModel&) = default;

  // `clickFoundNothing`: the shell answered the last Turn On or Turn Off that it does not know
  // the extension.
  static VoiceShellOverlaySettingsModel make(State state, bool clickFoundNothing = false);
};

}  // namespace kiv
