#pragma once
// Whether a first dictation can work: the four permissions, the hot key and the recognition of
// the selected language, as the permissions step's readiness line and the trial step's warning
// card name them, and the one recovery the card's button offers. First match wins in both
// tables.
#include "KivVeskVoice/SessionState/VoiceSpeechAvailability.h"
#include "KivVeskVoice/Settings/SystemSettingsGuidance.h"

#include <string>

namespace kiv {

// What the checks read of the session controller.
struct VoiceOnboardingReadinessInputs {
  SystemSettingsGuidance::Permissions permissions;
  // True whenever a local engine recognizes, else only with the system recognizer allowed.
  bool effectiveSpeechPermissionIsAuthorized = true;
  bool effectiveSpeechIsLocal = true;
  bool isHotKeyRegistered = true;
  VoiceSpeechAvailability speechAvailability{true, true};
  // No engine can recognize speech until a speech model is installed.
  bool needsSpeechModel = false;
  // The desktop hands the keys over (Wayland): the program watches none itself.
  bool desktopDeliversKeys = false;
  friend bool operator==(const VoiceOnboardingReadinessInputs&, const VoiceOnboardingReadinessInputs&) = default;
};

// The trial card's recovery, by the first case that matches.
enum class VoiceOnboardingRecovery {
  reviewShortcut,         // A: every permission granted, the hot key not registered
  reviewPermissions,      // B: a permission missing
  getSpeechModel,         // no speech model at all: the models step
  reviewSpeechOptions,    // C: the language not ready
  reviewPermissionsLast,  // D: otherwise
};

namespace VoiceOnboardingReadiness {
bool speechGranted(const VoiceOnboardingReadinessInputs& in);
// Available, and on the device too while recognition is local.
bool languageReady(const VoiceOnboardingReadinessInputs& in);
// The four permissions and the hot key; the language plays no part.
bool permissionsReadyForFirstVoice(const VoiceOnboardingReadinessInputs& in);
std::string firstVoiceReadinessTitle(const VoiceOnboardingReadinessInputs& in);
// The title that means nothing stands in the way.
std::string readyTitle();
bool isReady(const VoiceOnboardingReadinessInputs& in);
VoiceOnboardingRecovery recovery(const VoiceOnboardingReadinessInputs& in);
std::string firstVoiceSetupActionTitle(const VoiceOnboardingReadinessInputs& in);
}  // namespace VoiceOnboardingReadiness

}  // namespace kiv
