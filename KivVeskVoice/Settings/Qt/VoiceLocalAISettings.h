#pragma once
// The Local AI pane as a widget: the one place where the user manages the local models. It is
// the settings window's "Local AI" tab and the main window's Local AI page (isOnboarding false,
// objectName "voice.models.manager"), and the Getting Started window's models step
// (isOnboarding true, objectName "voice.models.onboarding").
//
// Construction:
//
//   VoiceLocalAIControllerOver<VoiceAppModel> controller(appModel);  // lives as long as the view
//   auto* pane = new VoiceLocalAISettings(
//       VoiceLocalAIServices{controller, gemmaModelManager, whisperModelManager, nativeASRManager, workspace},
//       /*isOnboarding=*/false, parent);
//
// Every service must outlive the widget. The widget observes the controller and the three
// managers itself and redraws in place whenever one of them announces a change; it stores
// nothing but the removal alerts' flags. It is a scroll area, so it can fill a tab or a page;
// in onboarding it is as tall as its content needs.
#include "KivVeskVoice/Settings/VoiceLocalAIPane.h"
#include "common/Signal.h"

#include <QScrollArea>

#include <vector>

class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace kiv {

class NativeASRSettings;
class VoiceFormSection;
class VoiceModelCardView;
class VoiceModelFileProgressView;
class WhisperLocalModelSettings;

class VoiceLocalAISettings final : public QScrollArea {
 public:
  VoiceLocalAISettings(VoiceLocalAIServices services, bool isOnboarding, QWidget* parent = nullptr);
  ~VoiceLocalAISettings() override;

  bool isOnboarding() const { return pane_.isOnboarding(); }
  const VoiceLocalAIPane& pane() const { return pane_; }
  // Reads every service again and redraws (the view also does this by itself on each change).
  void render();

  // The sections, for tests and embedding; a section not in this variant is null, one the
  // current state leaves out is hidden.
  QWidget* modelGuide() const { return guide_; }
  WhisperLocalModelSettings* whisperSection() const { return whisper_; }
  NativeASRSettings* speechEngineSection() const { return speech_; }
  QWidget* gemmaNote() const { return note_; }
  QWidget* gemmaCard() const;
  QWidget* textFinishing() const { return finishing_; }
  QWidget* howItWorks() const { return howItWorks_; }
  // The sections in their order on screen, visible or not.
  std::vector<QWidget*> sectionsInOrder() const;

  // The language model card's parts (only outside onboarding).
  QLabel* gemmaState() const;
  QLabel* gemmaRuntime() const;
  VoiceModelFileProgressView* gemmaProgress() const;
  QLabel* gemmaFailure() const;
  QLabel* gemmaLoadFailure() const;
  QPushButton* gemmaPrimaryButton() const;
  QPushButton* gemmaRemoveButton() const;
  QPushButton* gemmaSourceLink() const;
  QComboBox* fidelityPicker() const { return fidelity_; }
  QComboBox* translationPicker() const { return translation_; }
  QLabel* translationAvailability() const { return availability_; }
  QLabel* howItWorksDetail() const { return detail_; }
  QMessageBox* removalAlert() const { return alert_; }

 private:
  QWidget* buildNote(QWidget* parent);
  QWidget* buildFinishing(QWidget* parent);
  QWidget* buildHowItWorks(QWidget* parent);
  void renderFinishing(const VoiceLocalAISettingsModel::TextFinishing& finishing);
  void renderHowItWorks(const VoiceLocalAISettingsModel::HowItWorks& how);

  VoiceLocalAIPane pane_;
  VoiceLocalAISettingsModel shown_;
  std::vector<Connection> observations_;
  QVBoxLayout* column_ = nullptr;
  QWidget* guide_ = nullptr;
  WhisperLocalModelSettings* whisper_ = nullptr;
  NativeASRSettings* speech_ = nullptr;
  QWidget* note_ = nullptr;
  VoiceModelCardView* card_ = nullptr;
  QWidget* finishing_ = nullptr;
  QWidget* howItWorks_ = nullptr;

  VoiceFormSection* noteSection_ = nullptr;
  QLabel* noteLabel_ = nullptr;
  QLabel* noteDetail_ = nullptr;

  VoiceFormSection* finishingSection_ = nullptr;
  QLabel* fidelityLabel_ = nullptr;
  QComboBox* fidelity_ = nullptr;
  QLabel* fidelityCaption_ = nullptr;
  QLabel* translationLabel_ = nullptr;
  QComboBox* translation_ = nullptr;
  QLabel* availability_ = nullptr;

  VoiceFormSection* howSection_ = nullptr;
  std::vector<std::pair<QLabel*, QLabel*>> howRows_;
  QLabel* detail_ = nullptr;

  QMessageBox* alert_ = nullptr;
  bool rendering_ = false;
};

}  // namespace kiv
