#pragma once
// The application's choice of platform services on Linux, made in this one place: the real
// ones where Linux has them (locale, keyboard layout, global keys and synthetic paste over X11,
// PulseAudio capture, the Whisper runtime, fields through AT-SPI, the clipboard and the
// overlay's panel, screens and announcer through Qt with the display settings through GIO)
// and the honest stand-ins elsewhere.
#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppModelController.h"
#include "common/Executor.h"

#include <memory>

namespace kiv {

enum class DisplayServer { x11, wayland };

// `preferences` names the key that stands in for the Function key; without it, the Menu key.
// On Wayland the keys come from the desktop's own bindings (see ApplicationKeyCommand), and the
// focus and its application from the accessibility bus.
VoiceAppPlatform makeLinuxPlatform(Executor& main, PreferencesStore* preferences = nullptr,
                                   DisplayServer display = DisplayServer::x11);

}  // namespace kiv
