#include "KivVeskVoice/ConductorViews/VoiceConductorSettings.h"

#include "KivVeskVoice/ConductorExecutor/ConductorFileURL.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorActionAvailability.h"
#include "common/PrivateFiles.h"
#include "conductorcore/ConductorValidation.h"
#include "textcore/VoiceL10n.h"

#include <algorithm>
#include <cstdint>

#include <unistd.h>

namespace kiv {

namespace {

using Model = VoiceConductorSettingsModel;
using SettingsKindCase = ConductorActionKind::Case;

std::size_t countOf(std::span<const ConductorActionDefinition> catalog, bool (*matches)(SettingsKindCase)) {
  return static_cast<std::size_t>(std::count_if(catalog.begin(), catalog.end(), [&](const auto& action) {
    return matches(action.kind().kindCase());
  }));
}

std::int64_t signedCount(std::size_t n) { return static_cast<std::int64_t>(n); }

std::string joinedPhrases(const std::vector<std::string>& phrases) {
  if (phrases.empty()) return VoiceL10n::format("Uses the generated Shortcut command");
  std::string line;
  for (const auto& phrase : phrases) {
    if (!line.empty()) line += " \u00B7 ";
    line += phrase;
  }
  return line;
}

// The one sentence shown both as the routines card's warning and as the editor's limit line.
std::string issueSentence() {
  return VoiceL10n::format(
      "Some advanced rules are invalid, over the limit, or conflict with another action. Fix them before use.");
}

}  // namespace

VoiceConductorSettings::VoiceConductorSettings(ConductorCoordinator& coordinator, bool isBusy, Workspace& workspace,
                                               std::filesystem::path commandsFolder)
    : coordinator_(coordinator), workspace_(workspace), commandsFolder_(std::move(commandsFolder)), isBusy_(isBusy) {}

std::size_t VoiceConductorSettings::builtInApplicationCount(std::span<const ConductorActionDefinition> catalog) {
  return countOf(catalog, [](SettingsKindCase kind) { return kind == SettingsKindCase::openApplication; });
}

std::size_t VoiceConductorSettings::builtInWebsiteCount(std::span<const ConductorActionDefinition> catalog) {
  return countOf(catalog, [](SettingsKindCase kind) { return kind == SettingsKindCase::openHTTPSURL; });
}

std::size_t VoiceConductorSettings::builtInSystemActionCount(std::span<const ConductorActionDefinition> catalog) {
  return countOf(catalog, [](SettingsKindCase kind) { return kind > SettingsKindCase::runShortcutWithSelectedText; });
}

void VoiceConductorSettings::setImmediateActionsEnabled(bool value) { coordinator_.setImmediateActionsEnabled(value); }

void VoiceConductorSettings::setShortcutNamesText(std::string value) {
  coordinator_.setShortcutNamesText(std::move(value));
}

bool VoiceConductorSettings::registrationIsDisabled() const {
  return isBusy_ || coordinator_.hasPendingPlan() || ConductorValidation::trimmed(state_.spokenPhrase).empty() ||
         ConductorValidation::trimmed(state_.shortcutName).empty();
}

std::string VoiceConductorSettings::feedbackText(ConductorRoutineRegistrationResult result) {
  using R = ConductorRoutineRegistrationResult;
  switch (result) {
    case R::added: return VoiceL10n::format("Voice Routine added.");
    case R::alreadyRegistered: return VoiceL10n::format("That Voice Routine is already registered.");
    case R::invalidInput: return VoiceL10n::format("Enter one spoken phrase and the exact Shortcut name.");
    case R::phraseUsedByBuiltInAction: return VoiceL10n::format("That phrase is already used by a built-in action.");
    case R::phraseUsedByAnotherRoutine:
      return VoiceL10n::format("That phrase is already assigned to another Voice Routine.");
    case R::shortcutNameConflict:
      return VoiceL10n::format("That Shortcut name conflicts with another registered action.");
    case R::tooManyPhrasesForShortcut: return VoiceL10n::format("Each Shortcut can have up to 4 spoken phrases.");
    case R::routineLimitReached: return VoiceL10n::format("You can register up to 32 Voice Routines.");
    case R::storageFull: return VoiceL10n::format("Voice Routine storage is full.");
  }
  return {};
}

void VoiceConductorSettings::registerRoutine() {
  const auto result = coordinator_.registerVoiceRoutine(state_.spokenPhrase, state_.shortcutName, state_.inputMode);
  state_.feedbackIsError = static_cast<int>(result) > 1;
  state_.feedbackMessage = feedbackText(result);
  if (result != ConductorRoutineRegistrationResult::added) return;
  // The routine runs the command of that name from the commands folder: one not there yet is
  // the next step, so say it rather than only that the routine was added.
  const auto name = std::string(ConductorValidation::trimmed(state_.shortcutName));
  const auto command = commandsFolder_ / name;
  if (name.find('/') != std::string::npos || ::access(command.c_str(), X_OK) != 0)
    state_.feedbackMessage = VoiceL10n::format(
        "Voice Routine added. Add an executable command named \u201C%@\u201D to %@ before you use it.", name,
        commandsFolder_.string());
  state_.spokenPhrase.clear();
  state_.shortcutName.clear();
  state_.inputMode = ConductorRoutineInputMode::none;
  state_.focusedField = RegistrationField::spokenPhrase;
}

void VoiceConductorSettings::openShortcuts() {
  // On Linux a routine runs the user's own command from this folder: the place to add one.
  auto created = createPrivateDirectoryIfMissing(commandsFolder_);
  if (created && workspace_.openURL(ConductorFileURL::directoryURL(commandsFolder_.string()))) return;
  // A full disk is the one reason the user can mend at once, so it is named.
  state_.feedbackMessage =
      !created && created.error().isDiskFull()
          ? VoiceL10n::format("There is not enough disk space to make the folder %@. Free up space on your Mac and try again.",
                              commandsFolder_.string())
          : VoiceL10n::format("Apple Shortcuts could not be opened.");
  state_.feedbackIsError = true;
}

void VoiceConductorSettings::setRemovalAlertIsPresented(bool presented) {
  if (!presented) state_.routinePendingRemoval.reset();
}

void VoiceConductorSettings::setContextRemovalAlertIsPresented(bool presented) {
  if (!presented) state_.contextRoutinePendingRemoval.reset();
}

void VoiceConductorSettings::confirmRemoval() {
  // A refusal or a routine already gone closes the alert just the same, without a message.
  if (state_.routinePendingRemoval) (void)coordinator_.removeVoiceRoutine(state_.routinePendingRemoval->shortcutName);
  state_.routinePendingRemoval.reset();
}

void VoiceConductorSettings::confirmContextRemoval() {
  if (state_.contextRoutinePendingRemoval) (void)coordinator_.removeContextRoutine(state_.contextRoutinePendingRemoval->id);
  state_.contextRoutinePendingRemoval.reset();
}

std::vector<ConductorContextRoutine> VoiceConductorSettings::validatedContextRoutines() const {
  return ConductorActionCatalog::validatedContextRoutines(coordinator_.contextRoutines(),
                                                          coordinator_.shortcutNamesText());
}

Model::RegistrationCard VoiceConductorSettings::registrationCard() const {
  using Mode = ConductorRoutineInputMode;
  Model::RegistrationCard card;
  card.heading = {VoiceL10n::format("Register a Voice Routine"), "plus.circle.fill", VoiceColor::primary};
  card.badge = VoiceL10n::format("High risk \u00B7 always confirm");
  card.steps = {
      {1, VoiceL10n::format("Create the action in Apple Shortcuts first.")},
      {2, VoiceL10n::format("Enter what you will say and the exact Shortcut name.")},
      {3, VoiceL10n::format("Add it, then hold fn and speak to prepare a review.")},
  };
  card.phrase = {VoiceL10n::format("What you say"), state_.spokenPhrase, VoiceL10n::format("Example: Start focus mode"),
                 VoiceL10n::format("The phrase you will speak after holding fn.")};
  card.name = {VoiceL10n::format("Exact Shortcut name"), state_.shortcutName, VoiceL10n::format("Example: Work Mode"),
               VoiceL10n::format("This must exactly match its name in Apple Shortcuts.")};
  card.inputCaption = VoiceL10n::format("Input to Shortcut");
  card.segments = {{Mode::none, VoiceL10n::format("No input")}, {Mode::selectedText, VoiceL10n::format("Selected text")}};
  card.inputMode = state_.inputMode;
  const bool selectedText = state_.inputMode == Mode::selectedText;
  if (selectedText) {
    card.contextNotice = VoiceLabelModel{
        VoiceL10n::format("Context Routine: select text in another app before holding fn. Up to 8 KiB is read through "
                          "Accessibility only after this exact routine is selected, shown in Review, then sent to the "
                          "Shortcut after confirmation."),
        "selection.pin.in.out", VoiceColor::secondary};
  }
  card.addButton = {VoiceL10n::format("Add Voice Routine"), "plus", !registrationIsDisabled()};
  card.openShortcutsButton = {VoiceL10n::format("Open Apple Shortcuts"), "square.on.square", !isBusy_};
  if (state_.feedbackMessage) {
    card.feedback = state_.feedbackIsError
                        ? VoiceLabelModel{*state_.feedbackMessage, "exclamationmark.triangle.fill", VoiceColor::orange}
                        : VoiceLabelModel{*state_.feedbackMessage, "checkmark.circle.fill", VoiceColor::green};
  }
  card.storageNotice = {
      selectedText ? VoiceL10n::format("KivVoice stores only this phrase, Shortcut name, and selected-text setting. "
                                       "Selected content is never stored in settings or receipts.")
                   : VoiceL10n::format("KivVoice stores only this phrase-to-name mapping. It does not scan your "
                                       "Shortcuts."),
      "lock.shield", VoiceColor::secondary};
  return card;
}

Model::RoutinesCard VoiceConductorSettings::routinesCard(std::size_t builtInCount) const {
  Model::RoutinesCard card;
  card.heading = {VoiceL10n::format("My Voice Routines"), "arrow.triangle.branch", VoiceColor::primary};
  // Per keystroke in the advanced editor: one reading of the routines serves the whole card.
  auto overview = coordinator_.voiceRoutineOverview();
  card.count = VoiceL10n::format("%d of 32 registered", signedCount(overview.routineCount));
  const bool locked = routinesAreLocked();
  for (auto& routine : overview.activeVoiceRoutines) {
    auto label = VoiceL10n::format("Remove Voice Routine %@", routine.shortcutName);
    auto line = joinedPhrases(routine.spokenPhrases);
    card.voiceRows.push_back(
        {std::move(routine), std::move(line), locked, VoiceL10n::format("Remove Voice Routine"), std::move(label)});
  }
  for (auto& routine : overview.validatedContextRoutines) {
    auto label = VoiceL10n::format("Remove Context Routine %@", routine.shortcutName);
    card.contextRows.push_back({std::move(routine), VoiceL10n::format("Selected text"), locked,
                                VoiceL10n::format("Remove Context Routine"), std::move(label)});
  }
  if (card.voiceRows.empty() && card.contextRows.empty()) {
    card.emptyState = Model::EmptyState{
        VoiceL10n::format("No Voice Routines yet"),
        VoiceL10n::formatCount(signedCount(builtInCount), "Add one above. %d built-in action is already available.",
                               "Add one above. %d built-in actions are already available.")};
  }
  if (overview.issueCount >= 1)
    card.warning = VoiceLabelModel{issueSentence(), "exclamationmark.triangle", VoiceColor::orange};
  return card;
}

VoiceConductorSettingsModel VoiceConductorSettings::model(
    std::span<const ConductorActionDefinition> builtInCatalog) const {
  Model m;
  m.header = {VoiceL10n::format("Allowed actions"),
              VoiceL10n::format("Choose whether safe, exact voice commands run immediately or wait for your "
                                "confirmation.")};

  auto& immediate = m.immediateActions;
  immediate.heading = {VoiceL10n::format("Conductor stays under your control"), "eye.circle.fill", VoiceColor::primary};
  immediate.toggleTitle = VoiceL10n::format("Immediate actions");
  immediate.isOn = coordinator_.immediateActionsEnabled();
  immediate.toggleIsEnabled = !(isBusy_ || coordinator_.isPlanning() || coordinator_.isExecuting());
  immediate.stateSentence =
      immediate.isOn
          ? VoiceL10n::format("ON: Exact app, website, audio, and supported search commands run immediately.")
          : VoiceL10n::format("OFF: Every Conductor action waits for your confirmation.");
  immediate.note = VoiceL10n::format(
      "Calendar writes, external Shortcuts, selected-text sharing, and AI-inferred actions always require "
      "confirmation. This setting never enables automatic message sending.");
  immediate.pills = {{VoiceL10n::format("Selected text"), "text.quote"},
                     {VoiceL10n::format("Review Action"), "list.bullet.rectangle"},
                     {VoiceL10n::format("Intent Lock"), "lock.fill"}};

  auto& builtIn = m.builtInActions;
  builtIn.rows.reserve(builtInCatalog.size());
  // Only what can run here is counted, as on the main window; the rows show the rest with why.
  std::vector<ConductorActionDefinition> runnable;
  for (const auto& action : builtInCatalog) {
    builtIn.rows.emplace_back(action, ConductorActionAvailability::of(action, workspace_));
    if (!builtIn.rows.back().unavailableReason) runnable.push_back(action);
  }
  builtIn.heading = {VoiceL10n::format("Built-in actions: %d", signedCount(runnable.size())), "app.badge.checkmark",
                     VoiceColor::primary};
  // The separator is not localized.
  builtIn.summary =
      VoiceL10n::formatCount(signedCount(builtInApplicationCount(runnable)), "%d app", "%d apps") + " \u00B7 " +
      VoiceL10n::formatCount(signedCount(builtInWebsiteCount(runnable)), "%d fixed website", "%d fixed websites") +
      " \u00B7 " +
      VoiceL10n::formatCount(signedCount(builtInSystemActionCount(runnable)), "%d system action", "%d system actions");
  builtIn.description = VoiceL10n::format("These are included with KivVoice and cannot be edited.");
  builtIn.footer = {
      VoiceL10n::format(
          "Built-ins open verified apps and fixed HTTPS addresses, use Core Audio and EventKit, and search locally "
          "with Finder Spotlight without reading results. Weather uses Apple WeatherKit; KivVoice does not "
          "automatically send requests to MET Norway or another third-party fallback. Song matching uses the "
          "microphone and ShazamKit\u2019s one-way audio signature. Fact, news, and web queries use Wikimedia, "
          "GDELT, and Brave respectively; Brave opens only by explicit browser handoff unless API access is "
          "configured."),
      "lock.shield", VoiceColor::secondary};

  m.registration = registrationCard();
  // Only what can run here counts as available.
  m.routines = routinesCard(static_cast<std::size_t>(std::count_if(
      builtIn.rows.begin(), builtIn.rows.end(), [](const auto& row) { return !row.unavailableReason; })));

  auto& editor = m.advancedEditor;
  editor.disclosure = {VoiceL10n::format("Advanced editor"), "chevron.left.forwardslash.chevron.right",
                       VoiceColor::primary};
  editor.isExpanded = state_.showsAdvancedEditor;
  const auto maximum = static_cast<std::int64_t>(ConductorCoordinator::maximumShortcutNamesTextScalars);
  // The line under the editor tells the rules' state: a warning only while a rule is at fault.
  const bool hasIssues = coordinator_.voiceRoutineOverview().issueCount >= 1;
  const bool hasRules = !ConductorValidation::trimmed(coordinator_.shortcutNamesText()).empty();
  editor.section = {
      VoiceL10n::format("Advanced routine rules"),
      VoiceL10n::format("Use one mapping per line: spoken phrase => exact Shortcut name. Add up to four phrases for "
                        "the same Shortcut."),
      "text.alignleft",
      VoiceL10n::format("Advanced"),
      "集中モードにして => 仕事モード\n今日の予定をまとめて => 今日の予定",
      hasIssues  ? issueSentence()
      : hasRules ? VoiceL10n::format("Every advanced rule is valid.")
                 : VoiceL10n::format("No advanced rules yet."),
      maximum,
  };
  editor.text = coordinator_.shortcutNamesText();
  editor.isDisabled = routinesAreLocked();
  editor.derived = VoiceTextPreferenceSectionModel::make(editor.text, maximum, editor.isDisabled);

  if (const auto& routine = state_.routinePendingRemoval) {
    m.removalAlert = Model::Alert{
        VoiceL10n::format("Remove Voice Routine?"),
        VoiceL10n::format("This removes all spoken phrases registered for %@.", routine->shortcutName),
        VoiceL10n::format("Remove"), VoiceL10n::format("Cancel")};
  }
  if (const auto& routine = state_.contextRoutinePendingRemoval) {
    m.contextRemovalAlert = Model::Alert{
        VoiceL10n::format("Remove Context Routine?"),
        VoiceL10n::format("This removes the selected-text routine for %@.", routine->shortcutName),
        VoiceL10n::format("Remove"), VoiceL10n::format("Cancel")};
  }
  return m;
}

}  // namespace kiv
