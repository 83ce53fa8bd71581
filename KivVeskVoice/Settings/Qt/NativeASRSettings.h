#pragma once
// The speech engine section of the Local AI pane, drawn from NativeASRSettingsModel: the engine
// picker ("voice.models.speech-engine"), the description, the language warning with its fix,
// and the engine block (the status row "nativeASRStatus", the progress with "Cancel" or the
// download and "Verify and prepare" buttons, the hint, or the minimum-system notice). Made by
// VoiceLocalAISettings, which redraws it whenever the controller or the manager changes.
#include "KivVeskVoice/Settings/NativeASRPane.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace kiv {

class VoiceFormSection;
class VoiceModelFileProgressView;

class NativeASRSettings final : public QWidget {
 public:
  // `model` and `manager` must outlive the section. `showsStandardHint` points to the Whisper
  // section below (false in onboarding, where that section stands above).
  NativeASRSettings(VoiceLocalAIController& model, NativeASRManager& manager, bool showsStandardHint,
                    QWidget* parent = nullptr);

  // Reads the controller and the manager again and shows what they hold.
  void render();
  const NativeASRPane& pane() const { return pane_; }

  // For tests and the accessibility tree.
  QComboBox* picker() const { return picker_; }
  QLabel* languageWarning() const { return warning_; }
  QPushButton* useJapaneseButton() const { return useJapanese_; }
  QLabel* blockText() const { return blockText_; }
  QLabel* status() const { return status_; }
  VoiceModelFileProgressView* progress() const { return progress_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* downloadButton() const { return download_; }
  QPushButton* verifyButton() const { return verify_; }
  QLabel* note() const { return note_; }

 private:
  NativeASRPane pane_;
  bool showsStandardHint_;
  VoiceFormSection* section_ = nullptr;
  QComboBox* picker_ = nullptr;
  QLabel* description_ = nullptr;
  QLabel* warning_ = nullptr;
  QPushButton* useJapanese_ = nullptr;
  QLabel* blockText_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* actionRow_ = nullptr;
  VoiceModelFileProgressView* progress_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* download_ = nullptr;
  QPushButton* verify_ = nullptr;
  QLabel* note_ = nullptr;
};

}  // namespace kiv
