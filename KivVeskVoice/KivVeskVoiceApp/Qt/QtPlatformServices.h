#pragma once
// The application's choice of platform services on Linux, made in this one place: the real
// ones where Linux has them (locale, keyboard layout over X11, screens through Qt, PulseAudio
// capture, the Whisper runtime) and the honest stand-ins elsewhere. The overlay's panel stays
// an invisible record until the overlay's own window is part of the application.
#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppModelController.h"
#include "common/Executor.h"
#include "platform/ScreenInfo.h"

#include <memory>

class QObject;

namespace kiv {

// The primary screen as Qt reports it, in device-independent pixels. Linux screens have no
// auxiliary areas beside a notch.
class QtScreenInfo final : public ScreenInfo {
 public:
  QtScreenInfo();
  ~QtScreenInfo() override;
  std::optional<ScreenGeometry> mainScreen() const override;

 private:
  void watch();
  std::unique_ptr<QObject> connections_;
};

// `preferences` names the key that stands in for the Function key; without it, the Menu key.
VoiceAppPlatform makeLinuxPlatform(Executor& main, const PreferencesStore* preferences = nullptr);

}  // namespace kiv
