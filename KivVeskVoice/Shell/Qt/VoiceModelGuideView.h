#pragma once
// The two-models explainer, full (settings, Local AI page) or compact (onboarding).
#include <QWidget>

namespace kiv {

class VoiceModelGuideView final : public QWidget {
 public:
  explicit VoiceModelGuideView(bool isOnboarding, QWidget* parent = nullptr);
};

}  // namespace kiv
