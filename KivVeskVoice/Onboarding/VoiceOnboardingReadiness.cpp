#include "KivVeskVoice/Onboarding/VoiceOnboardingReadiness.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

namespace VoiceOnboardingReadiness {

namespace {
constexpr auto authorized = VoicePermissionState::authorized;

bool allPermissionsGranted(const VoiceOnboardingReadinessInputs& in) {
  const auto& p = in.permissions;
  return p.microphone == authorized && speechGranted(in) && p.accessibility == authorized &&
         p.inputMonitoring == authorized;
}
}  // namespace

bool speechGranted(const VoiceOnboardingReadinessInputs& in) { return in.effectiveSpeechPermissionIsAuthorized; }

bool languageReady(const VoiceOnboardingReadinessInputs& in) {
  return in.speechAvailability.isAvailable &&
         (!in.effectiveSpeechIsLocal || in.speechAvailability.supportsOnDeviceRecognition);
}

bool permissionsReadyForFirstVoice(const VoiceOnboardingReadinessInputs& in) {
  return allPermissionsGranted(in) && in.isHotKeyRegistered;
}

std::string readyTitle() { return VoiceL10n::lookup("Ready for your first dictation"); }

std::string firstVoiceReadinessTitle(const VoiceOnboardingReadinessInputs& in) {
  const auto& p = in.permissions;
  if (p.microphone != authorized) return VoiceL10n::lookup("Next: allow Microphone");
  if (!speechGranted(in)) return VoiceL10n::lookup("Next: allow Speech Recognition");
  if (p.accessibility != authorized) return VoiceL10n::lookup("Next: allow Accessibility");
  if (p.inputMonitoring != authorized) return VoiceL10n::lookup("Next: allow Input Monitoring");
  if (!in.isHotKeyRegistered) return VoiceL10n::lookup("Choose another dictation shortcut before the first test.");
  // No language choice can help while nothing can recognize speech.
  if (in.needsSpeechModel) return VoiceL10n::lookup("No speech model is installed. Get one in Local AI.");
  const auto& a = in.speechAvailability;
  if (a.isAvailable && in.effectiveSpeechIsLocal && !a.supportsOnDeviceRecognition) {
    return VoiceL10n::lookup("Choose another language or explicitly allow Apple Speech.");
  }
  if (a.isAvailable) return readyTitle();
  return VoiceL10n::lookup("Speech recognition is unavailable. Choose another language or refresh.");
}

bool isReady(const VoiceOnboardingReadinessInputs& in) { return firstVoiceReadinessTitle(in) == readyTitle(); }

VoiceOnboardingRecovery recovery(const VoiceOnboardingReadinessInputs& in) {
  if (allPermissionsGranted(in) && !in.isHotKeyRegistered) return VoiceOnboardingRecovery::reviewShortcut;
  if (!permissionsReadyForFirstVoice(in)) return VoiceOnboardingRecovery::reviewPermissions;
  if (in.needsSpeechModel) return VoiceOnboardingRecovery::getSpeechModel;
  if (!languageReady(in)) return VoiceOnboardingRecovery::reviewSpeechOptions;
  return VoiceOnboardingRecovery::reviewPermissionsLast;
}

std::string firstVoiceSetupActionTitle(const VoiceOnboardingReadinessInputs& in) {
  switch (recovery(in)) {
    case VoiceOnboardingRecovery::reviewShortcut:
      return VoiceL10n::lookup("Review shortcut");
    case VoiceOnboardingRecovery::getSpeechModel:
      return VoiceL10n::lookup("Get a Speech Model");
    case VoiceOnboardingRecovery::reviewSpeechOptions:
      return VoiceL10n::lookup("Review speech options");
    case VoiceOnboardingRecovery::reviewPermissions:
    case VoiceOnboardingRecovery::reviewPermissionsLast:
      break;
  }
  return VoiceL10n::lookup("Review permissions");
}

}  // namespace VoiceOnboardingReadiness

}  // namespace kiv
