#pragma once
// The permission card and the audio-route card, drawn from their models. A missing
// permission's row asks for it once per click; Refresh reads the route again.
#include "KivVeskVoice/Shell/Qt/VoicePageCard.h"
#include "KivVeskVoice/Shell/VoicePermissionCardModel.h"

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kiv {

class PermissionRow;

class VoicePermissionCard final : public VoicePageCard {
 public:
  using Request = VoicePermissionCardModel::Request;
  VoicePermissionCard(const VoicePermissionCardModel& model, std::function<void(Request)> request,
                      QWidget* parent = nullptr);
  // Rebuilds the rows when anything they show changed.
  void render(const VoicePermissionCardModel& model);

  // The rows in order; null for none yet.
  PermissionRow* row(Request request) const;
  QLabel* localBuildNote() const { return note_; }

 private:
  void build(const VoicePermissionCardModel& model);

  std::function<void(Request)> request_;
  std::optional<VoicePermissionCardModel> shown_;
  QWidget* body_ = nullptr;
  QLabel* note_ = nullptr;
  std::array<PermissionRow*, 4> rows_{};
};

class VoiceRouteCard final : public VoicePageCard {
 public:
  struct Actions {
    std::function<void()> refresh;
    std::function<void()> openSoundInputSettings;
  };
  VoiceRouteCard(const VoiceRouteCardModel& model, Actions actions, QWidget* parent = nullptr);
  void render(const VoiceRouteCardModel& model);

  QLabel* guardStatus() const { return guard_; }
  QLabel* summary() const { return summary_; }
  QLabel* explanation() const { return explanation_; }
  QPushButton* refreshButton() const { return refresh_; }
  QLabel* bluetoothWarning() const { return bluetooth_; }
  QPushButton* openSoundSettingsButton() const { return openSettings_; }
  QLabel* inspectionMessage() const { return inspection_; }

 private:
  QLabel* guard_;
  QLabel* summary_;
  QLabel* explanation_;
  QPushButton* refresh_;
  QLabel* bluetooth_;
  QPushButton* openSettings_;
  QLabel* inspection_;
};

}  // namespace kiv
