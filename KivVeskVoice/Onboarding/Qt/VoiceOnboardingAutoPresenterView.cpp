#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingAutoPresenterView.h"

#include <QShowEvent>

namespace kiv {

VoiceOnboardingAutoPresenterView::VoiceOnboardingAutoPresenterView(Executor& main, VoiceOnboardingModel& onboarding,
                                                                   PreferencesStore& defaults,
                                                                   std::function<void()> openWindow, QWidget* parent)
    : QWidget(parent), presenter_(main, onboarding, defaults, std::move(openWindow)) {
  setObjectName("voice.onboarding.autoPresenter");
  setFixedSize(0, 0);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VoiceOnboardingAutoPresenterView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  presenter_.appear();
}

}  // namespace kiv
