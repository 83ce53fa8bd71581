#pragma once
// The Whisper model section of the Local AI pane, drawn from WhisperLocalModelSettingsModel:
// the model picker, the selected model's card (name, state line, engine line, progress,
// failure, the main button and "Remove…"), the footer with size and links, and the removal
// alert. Made by VoiceLocalAISettings, which hands in the session's busy flag and engine title
// whenever it redraws.
#include "KivVeskVoice/Settings/WhisperLocalModelPane.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;

namespace kiv {

class VoiceModelCardView;

class WhisperLocalModelSettings final : public QWidget {
 public:
  // `manager` must outlive the section; `openLink` opens a footer link.
  WhisperLocalModelSettings(WhisperModelManager& manager, std::function<void(const VoiceSettingsLink&)> openLink,
                            QWidget* parent = nullptr);
  ~WhisperLocalModelSettings() override;

  // Shows the manager's state with the session's current busy flag and engine title.
  void render(bool isBusy, const std::string& engineTitle, bool cannotLoad = false);
  const WhisperLocalModelPane& pane() const { return pane_; }

  // For tests and the accessibility tree.
  QComboBox* picker() const { return picker_; }
  VoiceModelCardView* card() const { return card_; }
  QLabel* title() const;
  QLabel* stateLabel() const;
  QLabel* engineLine() const;
  QPushButton* primaryButton() const;
  QPushButton* removeButton() const;
  QLabel* downloadSize() const;
  QPushButton* officialModelLink() const;
  QPushButton* licenseLink() const;
  QMessageBox* removalAlert() const { return alert_; }

 private:
  void rerender() { render(isBusy_, engineTitle_, cannotLoad_); }

  WhisperLocalModelPane pane_;
  WhisperLocalModelSettingsModel shown_;
  bool isBusy_ = false;
  std::string engineTitle_;
  bool cannotLoad_ = false;
  VoiceModelCardView* card_ = nullptr;
  QComboBox* picker_ = nullptr;
  QMessageBox* alert_ = nullptr;
};

}  // namespace kiv
