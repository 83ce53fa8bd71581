#pragma once
// The Conductor tab of the settings: the immediate-actions switch, the built-in catalog, the
// registration of a Voice Routine or Context Routine, the list of routines with their removal,
// and the routine rules as plain text. The pane stores nothing: every change goes to the
// coordinator, which validates, stores or refuses it; the pane shows the coordinator's answer
// and adds no check of its own. It holds only its form, its feedback line and the two pending
// removals, which survive a new busy flag.
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "KivVeskVoice/ConductorViews/ConductorBuiltInActionRow.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "KivVeskVoice/SharedViews/VoiceTextPreferenceSectionModel.h"
#include "platform/AppPaths.h"
#include "platform/Workspace.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Everything the pane shows, derived from the coordinator, the busy flag and the local state.
struct VoiceConductorSettingsModel {
  struct Header {
    std::string title;
    std::string subtitle;
    friend bool operator==(const Header&, const Header&) = default;
  };
  struct ImmediateActionsCard {
    VoiceLabelModel heading;
    std::string toggleTitle;
    bool isOn = false;
    bool toggleIsEnabled = true;
    std::string stateSentence;
    std::string note;
    std::vector<ConductorTrustPill> pills;
    friend bool operator==(const ImmediateActionsCard&, const ImmediateActionsCard&) = default;
  };
  struct BuiltInActionsCard {
    VoiceLabelModel heading;
    std::string summary;
    std::string description;
    std::vector<ConductorBuiltInActionRow> rows;  // catalog order
    VoiceLabelModel footer;
    friend bool operator==(const BuiltInActionsCard&, const BuiltInActionsCard&) = default;
  };
  struct Button {
    std::string title;
    std::string systemImage;
    bool isEnabled = true;
    friend bool operator==(const Button&, const Button&) = default;
  };
  struct TextField {
    std::string caption;
    std::string text;
    std::string placeholder;
    std::string accessibilityHint;
    friend bool operator==(const TextField&, const TextField&) = default;
  };
  struct Segment {
    ConductorRoutineInputMode mode = ConductorRoutineInputMode::none;
    std::string title;
    friend bool operator==(const Segment&, const Segment&) = default;
  };
  struct RegistrationCard {
    VoiceLabelModel heading;
    std::string badge;
    std::vector<ConductorInstructionStep> steps;
    TextField phrase;
    TextField name;
    std::string inputCaption;
    std::vector<Segment> segments;
    ConductorRoutineInputMode inputMode = ConductorRoutineInputMode::none;
    std::optional<VoiceLabelModel> contextNotice;  // only for selected text
    Button addButton;
    Button openShortcutsButton;
    std::optional<VoiceLabelModel> feedback;  // green success or orange error
    VoiceLabelModel storageNotice;
    friend bool operator==(const RegistrationCard&, const RegistrationCard&) = default;
  };
  struct RoutineRow {
    ConductorShortcutRoutine routine;
    std::string phrasesLine;
    bool isDisabled = false;
    std::string removeHelp;
    std::string removeAccessibilityLabel;
    friend bool operator==(const RoutineRow&, const RoutineRow&) = default;
  };
  struct ContextRoutineRow {
    ConductorContextRoutine routine;
    std::string badge;
    bool isDisabled = false;
    std::string removeHelp;
    std::string removeAccessibilityLabel;
    friend bool operator==(const ContextRoutineRow&, const ContextRoutineRow&) = default;
  };
  struct EmptyState {
    std::string title;
    std::string detail;
    friend bool operator==(const EmptyState&, const EmptyState&) = default;
  };
  struct RoutinesCard {
    VoiceLabelModel heading;
    std::string count;
    std::vector<RoutineRow> voiceRows;
    std::vector<ContextRoutineRow> contextRows;
    std::optional<EmptyState> emptyState;  // only when neither list has a row
    std::optional<VoiceLabelModel> warning;
    friend bool operator==(const RoutinesCard&, const RoutinesCard&) = default;
  };
  struct AdvancedEditor {
    VoiceLabelModel disclosure;
    bool isExpanded = false;
    VoiceTextPreferenceSectionValues section;
    std::string text;
    bool isDisabled = false;
    VoiceTextPreferenceSectionModel derived;
    friend bool operator==(const AdvancedEditor&, const AdvancedEditor&) = default;
  };
  struct Alert {
    std::string title;
    std::string message;
    std::string removeTitle;
    std::string cancelTitle;
    friend bool operator==(const Alert&, const Alert&) = default;
  };

  Header header;
  ImmediateActionsCard immediateActions;
  BuiltInActionsCard builtInActions;
  RegistrationCard registration;
  RoutinesCard routines;
  AdvancedEditor advancedEditor;
  std::optional<Alert> removalAlert;
  std::optional<Alert> contextRemovalAlert;
  friend bool operator==(const VoiceConductorSettingsModel&, const VoiceConductorSettingsModel&) = default;
};

class VoiceConductorSettings {
 public:
  enum class RegistrationField { spokenPhrase, shortcutName };

  // The pane's own state; a new pane starts from these values.
  struct State {
    std::string spokenPhrase;
    std::string shortcutName;
    ConductorRoutineInputMode inputMode = ConductorRoutineInputMode::none;
    std::optional<std::string> feedbackMessage;
    bool feedbackIsError = false;
    bool showsAdvancedEditor = false;
    std::optional<ConductorShortcutRoutine> routinePendingRemoval;
    std::optional<ConductorContextRoutine> contextRoutinePendingRemoval;
    std::optional<RegistrationField> focusedField;
  };

  // The coordinator and the workspace must outlive the pane. The routines' commands live in
  // `commandsFolder`, the user's own unless another one is given.
  VoiceConductorSettings(ConductorCoordinator& coordinator, bool isBusy, Workspace& workspace,
                         std::filesystem::path commandsFolder = AppPaths().commandsDirectory());

  ConductorCoordinator& coordinator() const { return coordinator_; }
  bool isBusy() const { return isBusy_; }
  // The settings window hands in a new busy flag; the local state stays.
  void setIsBusy(bool isBusy) { isBusy_ = isBusy; }

  // The form writes its fields here directly.
  State& state() { return state_; }
  const State& state() const { return state_; }

  // Counts of a catalog's actions by kind; the pane passes the built-in catalog.
  static std::size_t builtInApplicationCount(std::span<const ConductorActionDefinition> catalog);
  static std::size_t builtInWebsiteCount(std::span<const ConductorActionDefinition> catalog);
  // Every kind declared after the Context Routine kind: audio, calendar, files, weather, song, web.
  static std::size_t builtInSystemActionCount(std::span<const ConductorActionDefinition> catalog);

  // The two-way bindings of the switch and the rules: written to the coordinator as they are.
  void setImmediateActionsEnabled(bool value);
  void setShortcutNamesText(std::string value);

  // Registration.
  bool registrationIsDisabled() const;
  // Hands the fields to the coordinator untrimmed and shows its answer; only `added` clears the
  // form and puts the focus back on the phrase field.
  void registerRoutine();
  // Opens the commands folder in the file manager, making it (0700) when it is missing; a
  // failure to make or open it is shown, a success keeps the feedback line as it was.
  void openShortcuts();
  static std::string feedbackText(ConductorRoutineRegistrationResult result);

  // Removal: a row's button marks its routine as pending (the value captured now); only the
  // alert's "Remove" asks the coordinator, whose answer is not shown.
  void requestRemoval(const ConductorShortcutRoutine& routine) { state_.routinePendingRemoval = routine; }
  void requestRemoval(const ConductorContextRoutine& routine) { state_.contextRoutinePendingRemoval = routine; }
  bool removalAlertIsPresented() const { return state_.routinePendingRemoval.has_value(); }
  // Writing false clears the pending routine; writing true does nothing.
  void setRemovalAlertIsPresented(bool presented);
  bool contextRemovalAlertIsPresented() const { return state_.contextRoutinePendingRemoval.has_value(); }
  void setContextRemovalAlertIsPresented(bool presented);
  void confirmRemoval();
  void confirmContextRemoval();

  // The Context Routines the routines card lists.
  std::vector<ConductorContextRoutine> validatedContextRoutines() const;

  VoiceConductorSettingsModel model(std::span<const ConductorActionDefinition> builtInCatalog =
                                        ConductorActionCatalog::builtInActions()) const;

 private:
  // The rows' remove buttons and the advanced editor.
  bool routinesAreLocked() const { return isBusy_ || coordinator_.hasPendingPlan(); }
  VoiceConductorSettingsModel::RegistrationCard registrationCard() const;
  VoiceConductorSettingsModel::RoutinesCard routinesCard(std::size_t builtInCount) const;

  ConductorCoordinator& coordinator_;
  Workspace& workspace_;
  std::filesystem::path commandsFolder_;
  bool isBusy_ = false;
  State state_;
};

}  // namespace kiv
