#pragma once
// The main window's invisible place for the automatic presenter: a widget of no size that
// hands each of its showings to the presenter.
#include "KivVeskVoice/Onboarding/VoiceOnboardingAutoPresenter.h"

#include <QWidget>

namespace kiv {

class VoiceOnboardingAutoPresenterView final : public QWidget {
 public:
  VoiceOnboardingAutoPresenterView(Executor& main, VoiceOnboardingModel& onboarding, PreferencesStore& defaults,
                                   std::function<void()> openWindow, QWidget* parent = nullptr);
  VoiceOnboardingAutoPresenter& presenter() { return presenter_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  VoiceOnboardingAutoPresenter presenter_;
};

}  // namespace kiv
