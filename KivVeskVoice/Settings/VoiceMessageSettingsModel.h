#pragma once
// The message settings of the Dictionary tab: the message style, whether it applies only in
// LINE, the explicit emoji commands, and the hint that tone changes need Polished. Every
// control writes straight to the session controller; the hint's button only sets Polished.
#include "textcore/VoiceFidelityMode.h"
#include "textcore/VoiceMessageStyle.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct VoiceMessageSettingsModel {
  struct Inputs {
    VoiceMessageStyle messageStyle = VoiceMessageStyle::unchanged;
    bool messageStyleLineOnly = true;
    bool emojiCommandsEnabled = false;
    VoiceFidelityMode fidelityMode = VoiceFidelityMode::clean;
    bool isBusy = false;
    friend bool operator==(const Inputs&, const Inputs&) = default;
  };
  struct Option {
    VoiceMessageStyle style = VoiceMessageStyle::unchanged;
    std::string title;
    friend bool operator==(const Option&, const Option&) = default;
  };
  struct PolishedHint {
    std::string buttonTitle;
    std::string note;
    friend bool operator==(const PolishedHint&, const PolishedHint&) = default;
  };

  std::string heading;
  std::string pickerTitle;
  std::vector<Option> options;  // picker order
  VoiceMessageStyle messageStyle = VoiceMessageStyle::unchanged;
  std::string lineOnlyTitle;
  bool messageStyleLineOnly = true;
  std::string styleNote;
  std::optional<PolishedHint> polishedHint;
  std::string emojiTitle;
  bool emojiCommandsEnabled = false;
  std::string emojiNote;
  bool isEnabled = true;  // the whole box; off while busy
  friend bool operator==(const VoiceMessageSettingsModel&, const VoiceMessageSettingsModel&) = default;

  static VoiceMessageSettingsModel make(const Inputs& in);
  // Tone changes need Polished: shown while a style is chosen and the fidelity is not Polished.
  static bool showsPolishedHint(VoiceMessageStyle style, VoiceFidelityMode fidelity);
  // What the hint's button sets.
  static constexpr VoiceFidelityMode hintFidelity = VoiceFidelityMode::polished;
};

}  // namespace kiv
