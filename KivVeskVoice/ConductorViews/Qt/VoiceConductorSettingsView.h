#pragma once
// The Conductor tab of the settings, drawn from the pane's model. Every control forwards to the
// pane (and through it to the coordinator); every change the coordinator publishes redraws the
// tab in place, so the fields keep their focus and the editor its cursor. The settings window
// hands in a new busy flag with `setIsBusy`; the form, its feedback and a pending removal stay.
#include "KivVeskVoice/ConductorViews/VoiceConductorSettings.h"
#include "common/Signal.h"

#include <QScrollArea>

#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kiv {

class ConductorBuiltInActionRowView;
class ConductorContextRoutineRowView;
class ConductorRoutineRowView;
class VoiceTextPreferenceSection;

class VoiceConductorSettingsView final : public QScrollArea {
 public:
  // The coordinator and the workspace must outlive the view.
  VoiceConductorSettingsView(ConductorCoordinator& coordinator, bool isBusy, Workspace& workspace,
                             QWidget* parent = nullptr);
  ~VoiceConductorSettingsView() override;

  void setIsBusy(bool isBusy);
  const VoiceConductorSettings& settings() const { return settings_; }

  // For tests and the accessibility tree.
  QCheckBox* immediateToggle() const { return toggle_; }
  QLabel* stateSentence() const { return stateSentence_; }
  QLabel* builtInHeading() const { return builtInHeading_; }
  QLabel* builtInSummary() const { return builtInSummary_; }
  const std::vector<ConductorBuiltInActionRowView*>& builtInRows() const { return builtInRows_; }
  QLineEdit* phraseField() const { return phrase_; }
  QLineEdit* nameField() const { return name_; }
  QPushButton* segment(ConductorRoutineInputMode mode) const;
  QLabel* contextNotice() const { return contextNotice_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* openShortcutsButton() const { return openShortcuts_; }
  QLabel* feedback() const { return feedback_; }
  QLabel* storageNotice() const { return storageNotice_; }
  QLabel* routineCount() const { return routineCount_; }
  QWidget* emptyState() const { return emptyState_; }
  QLabel* warning() const { return warning_; }
  const std::vector<ConductorRoutineRowView*>& routineRows() const { return routineRows_; }
  const std::vector<ConductorContextRoutineRowView*>& contextRoutineRows() const { return contextRows_; }
  QToolButton* disclosure() const { return disclosure_; }
  VoiceTextPreferenceSection* advancedEditor() const { return editor_; }
  // The open removal alerts, if any.
  QMessageBox* removalAlert() const { return removalAlert_; }
  QMessageBox* contextRemovalAlert() const { return contextRemovalAlert_; }

 private:
  QWidget* buildHeader(QWidget* parent, const VoiceConductorSettingsModel& m);
  QWidget* buildImmediateActionsCard(QWidget* parent, const VoiceConductorSettingsModel& m);
  QWidget* buildBuiltInActionsCard(QWidget* parent, const VoiceConductorSettingsModel& m);
  QWidget* buildRegistrationCard(QWidget* parent, const VoiceConductorSettingsModel& m);
  QWidget* buildRoutinesCard(QWidget* parent, const VoiceConductorSettingsModel& m);
  QWidget* buildAdvancedEditor(QWidget* parent, const VoiceConductorSettingsModel& m);

  void render();
  // A change the coordinator publishes on its own is drawn once, after the emissions of that
  // change; the pane's own calls draw once when they return.
  void scheduleRender();
  template <class Action>
  void change(Action&& action);
  void renderRoutineRows(const VoiceConductorSettingsModel::RoutinesCard& card);
  void renderAlerts(const VoiceConductorSettingsModel& m);
  void registerRoutine();

  VoiceConductorSettings settings_;
  VoiceConductorSettingsModel shown_;
  Connection coordinatorChanges_;

  QCheckBox* toggle_ = nullptr;
  QLabel* stateSentence_ = nullptr;
  QLabel* builtInHeading_ = nullptr;
  QLabel* builtInSummary_ = nullptr;
  std::vector<ConductorBuiltInActionRowView*> builtInRows_;
  QLineEdit* phrase_ = nullptr;
  QLineEdit* name_ = nullptr;
  std::vector<QPushButton*> segments_;
  QLabel* contextNotice_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* openShortcuts_ = nullptr;
  QLabel* feedback_ = nullptr;
  QLabel* storageNotice_ = nullptr;
  QLabel* routineCount_ = nullptr;
  QWidget* rowsBox_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  std::vector<ConductorRoutineRowView*> routineRows_;
  std::vector<ConductorContextRoutineRowView*> contextRows_;
  QWidget* emptyState_ = nullptr;
  QLabel* warning_ = nullptr;
  QToolButton* disclosure_ = nullptr;
  VoiceTextPreferenceSection* editor_ = nullptr;
  QMessageBox* removalAlert_ = nullptr;
  QMessageBox* contextRemovalAlert_ = nullptr;
  bool rendering_ = false;
  bool rowsBuilt_ = false;
  bool changing_ = false;
  bool renderPending_ = false;
};

}  // namespace kiv
