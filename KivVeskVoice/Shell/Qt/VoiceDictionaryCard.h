#pragma once
// The Dictionary card and the input-behaviour card, drawn from their models. The fidelity
// choice is a row of segments that writes the controller's mode and cannot be used while the
// controller is busy; the recognition language picker sits below a divider.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/Shell/Qt/VoicePageCard.h"
#include "KivVeskVoice/Shell/VoiceDictionaryCardModel.h"

#include <array>
#include <functional>
#include <vector>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace kiv {

class VoiceRecognitionLanguagePicker;

class VoiceDictionaryCard final : public VoicePageCard {
 public:
  VoiceDictionaryCard(const VoiceDictionaryCardModel& model, std::function<void()> edit, QWidget* parent = nullptr);
  void render(const VoiceDictionaryCardModel& model);

  const std::array<VoiceMetricTile*, 2>& metrics() const { return metrics_; }
  QLabel* customInstruction() const { return instruction_; }
  QPushButton* editButton() const { return edit_; }

 private:
  std::array<VoiceMetricTile*, 2> metrics_{};
  QLabel* instruction_;
  QPushButton* edit_;
};

class VoiceInputConfigurationCard final : public VoicePageCard {
 public:
  VoiceInputConfigurationCard(const VoiceInputConfigurationCardModel& model, VoiceAppControlling& controller,
                              QWidget* parent = nullptr);
  void render(const VoiceInputConfigurationCardModel& model);

  // One checkable button per mode, in the model's order.
  const std::vector<QPushButton*>& fidelitySegments() const { return segments_; }
  QLabel* description() const { return description_; }
  QLabel* polishStatus() const { return polish_; }
  VoiceRecognitionLanguagePicker* languagePicker() const { return picker_; }

 private:
  void choose(VoiceFidelityMode mode);

  VoiceAppControlling& controller_;
  VoiceInputConfigurationCardModel model_;
  QWidget* fidelity_;
  QButtonGroup* group_;
  std::vector<QPushButton*> segments_;
  QLabel* description_;
  QLabel* polish_;
  VoiceRecognitionLanguagePicker* picker_;
};

}  // namespace kiv
