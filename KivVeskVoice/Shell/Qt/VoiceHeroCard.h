#pragma once
// The overview's first card, drawn from VoiceHeroCardModel: brand mark, product and status,
// the next step, the two hold-key tiles, direct-insertion status, Cancel and the two links,
// and the notes. Its buttons call the actions its owner passes in.
#include "KivVeskVoice/Shell/VoiceHeroCardModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace kiv {

class AdaptiveRow;
class VoiceShortcutControl;

class VoiceHeroCard final : public QWidget {
 public:
  struct Actions {
    std::function<void()> dictation;
    std::function<void()> conductor;
    std::function<void()> review;
    std::function<void()> cancel;
    std::function<void()> changeShortcut;
    std::function<void()> gettingStarted;
    // Opens the Local AI section, where a speech model is installed.
    std::function<void()> getSpeechModel;
  };

  VoiceHeroCard(const VoiceHeroCardModel& model, Actions actions, QWidget* parent = nullptr);

  // Shows a new model in place.
  void render(const VoiceHeroCardModel& model);

  AdaptiveRow* tileRow() const { return tiles_; }
  VoiceShortcutControl* dictationTile() const { return dictationTile_; }
  VoiceShortcutControl* conductorTile() const { return conductorTile_; }

 private:
  QLabel* status_;
  QLabel* failedDetail_;
  QPushButton* review_;
  QLabel* insertHint_;
  QPushButton* getSpeechModel_;
  AdaptiveRow* tiles_;
  VoiceShortcutControl* dictationTile_;
  VoiceShortcutControl* conductorTile_;
  QLabel* directInsertion_;
  QPushButton* cancel_;
  QPushButton* changeShortcut_;
  QLabel* networkNote_;
};

}  // namespace kiv
