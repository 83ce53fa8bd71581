#pragma once
// The settings row of the desktop shell's overlay extension (GNOME Shell): whether it is on, a
// fixed explanation of what turning it on does, and the one button that turns it on, offered
// only while it is off. The user's click is the consent; nothing turns it on by itself.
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
  friend bool operator==(const VoiceShellOverlaySettingsModel&, const VoiceShellOverlaySettingsModel&) = default;

  static VoiceShellOverlaySettingsModel make(State state);
};

}  // namespace kiv
