#include "KivVeskVoice/Onboarding/VoiceOnboardingAutoPresenter.h"

#include "KivVeskVoice/Onboarding/VoiceOnboardingWindowModel.h"

namespace kiv {

VoiceOnboardingAutoPresenter::VoiceOnboardingAutoPresenter(Executor& main, VoiceOnboardingModel& onboarding,
                                                           PreferencesStore& defaults, std::function<void()> openWindow)
    : main_(main), onboarding_(onboarding), defaults_(defaults), openWindow_(std::move(openWindow)) {}

VoiceOnboardingAutoPresenter::~VoiceOnboardingAutoPresenter() { task_.cancel(); }

void VoiceOnboardingAutoPresenter::appear() {
  task_.cancel();
  task_ = main_.postAfter(Executor::Duration::zero(), [this] { present(); });
}

void VoiceOnboardingAutoPresenter::present() {
  if (defaults_.boolValue(VoiceOnboardingPreferences::completedKey)) return;
  if (onboarding_.hasClaimedAutomaticPresentation()) return;
  onboarding_.setHasClaimedAutomaticPresentation(true);
  onboarding_.restart();
  if (openWindow_) openWindow_();
}

}  // namespace kiv
