#pragma once
// Opens Getting Started by itself at most once per process, and only while the user has
// neither skipped nor finished it. The main window holds one; each time the window shows it,
// it posts its check to the main actor: completed, or already claimed in this process, ends
// it; otherwise it claims the presentation, restarts the walk-through and opens the window.
#include "KivVeskVoice/Onboarding/VoiceOnboardingModel.h"
#include "common/Executor.h"
#include "platform/PreferencesStore.h"

#include <functional>
#include <memory>

namespace kiv {

class VoiceOnboardingAutoPresenter {
 public:
  VoiceOnboardingAutoPresenter(Executor& main, VoiceOnboardingModel& onboarding, PreferencesStore& defaults,
                               std::function<void()> openWindow);
  ~VoiceOnboardingAutoPresenter();
  VoiceOnboardingAutoPresenter(const VoiceOnboardingAutoPresenter&) = delete;
  VoiceOnboardingAutoPresenter& operator=(const VoiceOnboardingAutoPresenter&) = delete;

  // The main window showed the presenter; a presenter that goes away first runs nothing.
  void appear();

 private:
  void present();

  Executor& main_;
  VoiceOnboardingModel& onboarding_;
  PreferencesStore& defaults_;
  std::function<void()> openWindow_;
  TaskHandle task_;
};

}  // namespace kiv
