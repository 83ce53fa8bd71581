#pragma once
// The settings view's frame and locks. One view serves two places: the settings window, at
// least 660 × 620 and as large as its content needs, and the main window's Settings page, which
// it fills. The selected tab is the
// shared preference (VoiceSettingsTab), so both places and the tray panel's menu agree.
#include "KivVeskVoice/ControllerSurface/VoiceSettingsTab.h"

#include <string>

namespace kiv {

// Where a settings view is shown; fixed by whoever makes it. (`inline` is a keyword here.)
enum class VoiceSettingsPresentation { window, inlined };

struct VoiceSettingsFrame {
  bool isFixedSize = true;  // a window of its own, at least this size
  int width = 0;            // device-independent pixels, when a window
  int height = 0;
  std::string accessibilityLabel;
  std::string objectName;
  friend bool operator==(const VoiceSettingsFrame&, const VoiceSettingsFrame&) = default;
};

// Which tabs a busy session locks: the general form as a whole; the Conductor pane is told and
// locks its own inputs; the message settings and the Dictionary editors lock themselves; the
// permissions are never locked, so they can be refreshed at any time.
struct VoiceSettingsLocks {
  bool generalIsDisabled = false;
  bool conductorIsBusy = false;
  bool privacyIsDisabled = false;
  friend bool operator==(const VoiceSettingsLocks&, const VoiceSettingsLocks&) = default;
};

namespace VoiceSettingsViewModel {
inline constexpr int windowWidth = 660;
inline constexpr int windowHeight = 620;

VoiceSettingsFrame frame(VoiceSettingsPresentation presentation);
VoiceSettingsLocks locks(bool isBusy);
}  // namespace VoiceSettingsViewModel

}  // namespace kiv
