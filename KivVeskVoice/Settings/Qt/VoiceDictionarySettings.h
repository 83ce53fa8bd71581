#pragma once
// The Dictionary tab, drawn from its model: the heading with the lock badge while busy, the
// message settings, and the three text cards bound to the controller's texts. Each edit writes
// the whole text to the controller, which cuts it; the card then shows what the controller kept.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/Settings/VoiceDictionarySettingsModel.h"

#include <QScrollArea>

#include <array>

class QLabel;

namespace kiv {

class VoiceMessageSettingsView;
class VoiceTextPreferenceSection;

class VoiceDictionarySettings final : public QScrollArea {
 public:
  explicit VoiceDictionarySettings(VoiceAppControlling& model, QWidget* parent = nullptr);

  void render();

  QLabel* lockBadge() const { return badge_; }
  VoiceMessageSettingsView* messageSettings() const { return messages_; }
  VoiceTextPreferenceSection* card(VoiceDictionaryText text) const { return cards_[static_cast<size_t>(text)]; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string text(VoiceDictionaryText which) const;
  void write(VoiceDictionaryText which, std::string text);

  VoiceAppControlling& model_;
  QLabel* badge_;
  VoiceMessageSettingsView* messages_;
  std::array<VoiceTextPreferenceSection*, 3> cards_{};
};

}  // namespace kiv
