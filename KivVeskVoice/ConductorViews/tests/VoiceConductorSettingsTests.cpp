// The Conductor settings pane over the real coordinator on an in-memory store: the counts of the
// built-in catalog, registration with every answer the coordinator gives, the locks, the
// advanced editor's write-through, removal through the two alerts, and opening the commands
// folder.
#include "KivVeskVoice/ConductorBackends/tests/CommandsFolder.h"
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"
#include "KivVeskVoice/ConductorViews/VoiceConductorSettings.h"
#include "common/ManualExecutor.h"
#include "platform/linux/XdgOpenWorkspace.h"
#include "platform/sim/SimulatedWorkspace.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/XdgOpenStandIn.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

namespace kiv {
namespace {

using namespace coordinator_testing;
using Probe = ConductorCoordinatorProbe;
using R = ConductorRoutineRegistrationResult;
using Mode = ConductorRoutineInputMode;
using Field = VoiceConductorSettings::RegistrationField;

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

std::string voiceRoutines(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += (i ? "\n" : "") + std::string("routine ") + std::to_string(i) + " => Shortcut " + std::to_string(i);
  return text;
}

enum class Held { nothing, busy, pendingPlan, planning, executing };

class PaneTest : public CoordinatorTest {
 protected:
  SimulatedWorkspace workspace;
  testing::CommandsFolder commands;
  // Not made yet: the pane makes it when it opens it.
  std::filesystem::path commandsFolder = commands.root() / "config" / "KivVoice" / "Commands";
  std::unique_ptr<VoiceConductorSettings> pane;

  VoiceConductorSettings& p() {
    if (!pane) pane = std::make_unique<VoiceConductorSettings>(c(), false, workspace, commandsFolder);
    return *pane;
  }
  void startAfresh() {
    pane.reset();
    coordinator.reset();
    for (const auto& [key, value] : defaults.dictionaryRepresentation()) defaults.remove(key);
  }
  // Puts the pane or the coordinator in one of the states that lock controls.
  void hold(Held state) {
    switch (state) {
      case Held::nothing: break;
      case Held::busy: p().setIsBusy(true); break;
      case Held::pendingPlan:
        // An application plan goes to review only while immediate actions are off.
        Probe::setImmediateActionsEnabled(c(), false);
        ASSERT_TRUE(planThroughPlanner("open safari")->hasValue());
        ASSERT_TRUE(c().hasPendingPlan());
        break;
      case Held::planning:
        ASSERT_FALSE(plan("please make me a sandwich").has_value());
        ASSERT_TRUE(c().isPlanning());
        break;
      case Held::executing: Probe::setIsExecuting(c(), true); break;
    }
  }
};

// ---- Built-in catalog --------------------------------------------------------------------------

TEST_F(PaneTest, BuiltInCountsFollowTheCatalog) {
  const auto m = p().model();
  // The heading and the summary count what can run here, as the main window does.
  EXPECT_EQ(m.builtInActions.heading.text, "Built-in actions: 15");
  EXPECT_EQ(m.builtInActions.summary, "0 apps \u00B7 6 fixed websites \u00B7 9 system actions");
  ASSERT_EQ(m.builtInActions.rows.size(), 24u);
  const auto& catalog = ConductorActionCatalog::builtInActions();
  for (std::size_t i = 0; i < catalog.size(); ++i) EXPECT_EQ(m.builtInActions.rows[i].id, catalog[i].id());
  ASSERT_TRUE(m.routines.emptyState.has_value());
  // Only what can run here counts as available, by the rows' own rule: the eight application
  // actions have no counterpart on this desktop and song matching has no service.
  EXPECT_EQ(m.routines.emptyState->detail, "Add one above. 15 built-in actions are already available.");
  EXPECT_EQ(std::ranges::count_if(m.builtInActions.rows, [](const auto& row) { return !row.unavailableReason; }), 15);

  // One more website: only the website count and the totals move.
  auto extended = catalog;
  auto website = ConductorActionDefinition::make("web.example", "Example", "Example", {"open example"},
                                                 ConductorActionRisk::medium,
                                                 ConductorActionKind::OpenHTTPSURL{"https://example.com/"});
  ASSERT_TRUE(website.has_value());
  extended.push_back(*website);
  const auto more = p().model(extended);
  EXPECT_EQ(more.builtInActions.heading.text, "Built-in actions: 16");
  EXPECT_EQ(more.builtInActions.summary, "0 apps \u00B7 7 fixed websites \u00B7 9 system actions");
  EXPECT_EQ(more.builtInActions.rows.back().localizedTitle, "Example");
  EXPECT_EQ(more.routines.emptyState->detail, "Add one above. 16 built-in actions are already available.");

  // A trusted mail program on the desktop: its row runs, named, and the count follows.
  workspace.counterparts["com.apple.mail"] = {"thunderbird.desktop", "Thunderbird", "file:///usr/share/t.desktop"};
  const auto withMail = p().model();
  EXPECT_EQ(withMail.routines.emptyState->detail, "Add one above. 16 built-in actions are already available.");
  EXPECT_EQ(withMail.builtInActions.rows[2].counterpartLine, "Opens Thunderbird");
  EXPECT_EQ(withMail.builtInActions.heading.text, "Built-in actions: 16");

  // Shortcut kinds are never system actions.
  auto shortcut = ConductorActionDefinition::make("shortcut.lamp", "Lamp", "Lamp", {"lamp"}, ConductorActionRisk::high,
                                                  ConductorActionKind::RunShortcut{"Lamp"});
  auto context = ConductorActionDefinition::make("context.sum", "Sum", "Sum", {"sum"}, ConductorActionRisk::high,
                                                 ConductorActionKind::RunShortcutWithSelectedText{"Sum"});
  ASSERT_TRUE(shortcut.has_value());
  ASSERT_TRUE(context.has_value());
  const std::vector<ConductorActionDefinition> shortcuts = {*shortcut, *context};
  EXPECT_EQ(VoiceConductorSettings::builtInSystemActionCount(shortcuts), 0u);
}

// ---- Immediate actions -------------------------------------------------------------------------

TEST_F(PaneTest, TheSwitchWritesThroughAndShowsTheCoordinatorsValue) {
  p().setImmediateActionsEnabled(false);
  EXPECT_FALSE(c().immediateActionsEnabled());
  EXPECT_EQ(p().model().immediateActions.stateSentence, "OFF: Every Conductor action waits for your confirmation.");
  p().setImmediateActionsEnabled(true);
  EXPECT_EQ(p().model().immediateActions.stateSentence,
            "ON: Exact app, website, audio, and supported search commands run immediately.");
  // While planning the coordinator puts the old value back; the pane shows it.
  hold(Held::planning);
  p().setImmediateActionsEnabled(false);
  EXPECT_TRUE(p().model().immediateActions.isOn);
  const auto& pills = p().model().immediateActions.pills;
  ASSERT_EQ(pills.size(), 3u);
  EXPECT_EQ(pills[0], (ConductorTrustPill{"Selected text", "text.quote"}));
  EXPECT_EQ(pills[1], (ConductorTrustPill{"Review Action", "list.bullet.rectangle"}));
  EXPECT_EQ(pills[2], (ConductorTrustPill{"Intent Lock", "lock.fill"}));
}

// ---- Locks -------------------------------------------------------------------------------------

TEST_F(PaneTest, EachControlLocksExactlyAsTheTableSays) {
  struct Row {
    Held state;
    bool toggle;  // enabled
    bool add;
    bool open;
    bool removeAndEditor;
  };
  const std::vector<Row> rows = {
      {Held::nothing, true, true, true, true},       {Held::busy, false, false, false, false},
      {Held::pendingPlan, true, false, true, false}, {Held::planning, false, true, true, true},
      {Held::executing, false, true, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.state));
    startAfresh();
    c().setShortcutNamesText("lights on => Lamp");
    c().replaceContextRoutines({{Uuid::random(), "summarize this", "Summarize"}});
    hold(row.state);
    p().state().spokenPhrase = "dim";
    p().state().shortcutName = "Lamp";
    const auto m = p().model();
    EXPECT_EQ(m.immediateActions.toggleIsEnabled, row.toggle);
    EXPECT_EQ(m.registration.addButton.isEnabled, row.add);
    EXPECT_EQ(p().registrationIsDisabled(), !row.add);
    EXPECT_EQ(m.registration.openShortcutsButton.isEnabled, row.open);
    ASSERT_EQ(m.routines.voiceRows.size(), 1u);
    ASSERT_EQ(m.routines.contextRows.size(), 1u);
    EXPECT_EQ(m.routines.voiceRows[0].isDisabled, !row.removeAndEditor);
    EXPECT_EQ(m.routines.contextRows[0].isDisabled, !row.removeAndEditor);
    EXPECT_EQ(m.advancedEditor.isDisabled, !row.removeAndEditor);
    EXPECT_EQ(m.advancedEditor.derived.editorIsEnabled, row.removeAndEditor);
  }
}

TEST_F(PaneTest, AddNeedsBothFieldsAfterTrimming) {
  struct Row {
    std::string phrase;
    std::string name;
    bool disabled;
  };
  for (const auto& row : std::vector<Row>{{"", "Lamp", true},
                                          {" \t\u3000", "Lamp", true},
                                          {"lights on", "", true},
                                          {"lights on", "\n ", true},
                                          {" lights on ", " Lamp ", false}}) {
    p().state().spokenPhrase = row.phrase;
    p().state().shortcutName = row.name;
    EXPECT_EQ(p().registrationIsDisabled(), row.disabled) << row.phrase << "|" << row.name;
  }
}

TEST_F(PaneTest, LocalStateSurvivesANewBusyFlag) {
  c().setShortcutNamesText("lights on => Lamp");
  auto& s = p().state();
  s.spokenPhrase = "dim";
  s.shortcutName = "Lamp";
  s.inputMode = Mode::selectedText;
  s.showsAdvancedEditor = true;
  workspace.opensURLs = false;
  p().openShortcuts();  // the file manager refuses: a feedback line
  p().requestRemoval(p().model().routines.voiceRows.at(0).routine);
  for (bool busy : {true, false}) {
    p().setIsBusy(busy);
    EXPECT_EQ(s.spokenPhrase, "dim");
    EXPECT_EQ(s.shortcutName, "Lamp");
    EXPECT_EQ(s.inputMode, Mode::selectedText);
    EXPECT_TRUE(s.showsAdvancedEditor);
    EXPECT_TRUE(p().model().advancedEditor.isExpanded);
    EXPECT_TRUE(s.feedbackMessage.has_value());
    EXPECT_TRUE(p().removalAlertIsPresented());
  }
}

// ---- Registration ------------------------------------------------------------------------------

TEST_F(PaneTest, EveryRegistrationAnswerShowsItsSentenceAndOnlyAddedClearsTheForm) {
  struct Row {
    std::string name;
    std::string text;
    std::vector<ConductorContextRoutine> context;
    std::string phrase;
    std::string shortcut;
    Mode mode;
    R expected;
    std::string sentence;
  };
  const ConductorContextRoutine summarize{Uuid::random(), "summarize this", "Summarize"};
  const std::vector<Row> rows = {
      {"added", "", {}, "  lights on ", " Home Lights\t", Mode::none, R::added,
       "Voice Routine added. Add an executable command named \u201CHome Lights\u201D to " + commandsFolder.string() +
           " before you use it."},
      {"a Context Routine added", "", {}, " translate this", "Translate ", Mode::selectedText, R::added,
       "Voice Routine added. Add an executable command named \u201CTranslate\u201D to " + commandsFolder.string() +
           " before you use it."},
      {"already registered", "Lights on => Home Lights", {}, "lights ON", "Home Lights", Mode::none,
       R::alreadyRegistered, "That Voice Routine is already registered."},
      {"an arrow", "", {}, "on => off", "Lamp", Mode::none, R::invalidInput,
       "Enter one spoken phrase and the exact Shortcut name."},
      {"65 scalars", "", {}, repeat("\u3042", 65), "Lamp", Mode::none, R::invalidInput,
       "Enter one spoken phrase and the exact Shortcut name."},
      {"a built-in alias", "", {}, "Open Safari", "Browser", Mode::none, R::phraseUsedByBuiltInAction,
       "That phrase is already used by a built-in action."},
      {"another Shortcut's phrase", "Lights on => Home Lights", {}, "Lights on", "Porch", Mode::none,
       R::phraseUsedByAnotherRoutine, "That phrase is already assigned to another Voice Routine."},
      {"a Context Routine's phrase", "", {summarize}, "summarize this", "Summarize", Mode::none,
       R::phraseUsedByAnotherRoutine, "That phrase is already assigned to another Voice Routine."},
      {"a clashing generated alias", "run shortcut Porch => Lamp", {}, "porch on", "Porch", Mode::none,
       R::shortcutNameConflict, "That Shortcut name conflicts with another registered action."},
      {"a fifth phrase", "one => Lamp\ntwo => Lamp\nthree => Lamp\nfour => Lamp", {}, "five", "Lamp", Mode::none,
       R::tooManyPhrasesForShortcut, "Each Shortcut can have up to 4 spoken phrases."},
      {"a 33rd routine", voiceRoutines(32), {}, "new one", "New", Mode::none, R::routineLimitReached,
       "You can register up to 32 Voice Routines."},
      {"a text over 4096 scalars", repeat("x", 4090), {}, "lights on", "Lamp", Mode::none, R::storageFull,
       "Voice Routine storage is full."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    startAfresh();
    c().setShortcutNamesText(row.text);
    if (!row.context.empty()) c().replaceContextRoutines(row.context);
    auto& s = p().state();
    s.spokenPhrase = row.phrase;
    s.shortcutName = row.shortcut;
    s.inputMode = row.mode;
    s.focusedField = Field::shortcutName;
    EXPECT_FALSE(p().model().registration.feedback.has_value());
    p().registerRoutine();
    const auto feedback = p().model().registration.feedback;
    ASSERT_TRUE(feedback.has_value());
    EXPECT_EQ(feedback->text, row.sentence);
    if (row.expected != R::added) { EXPECT_EQ(p().feedbackText(row.expected), row.sentence); }
    const bool success = row.expected == R::added || row.expected == R::alreadyRegistered;
    EXPECT_EQ(s.feedbackIsError, !success);
    EXPECT_EQ(feedback->color, success ? VoiceColor::green : VoiceColor::orange);
    EXPECT_EQ(feedback->systemImage, success ? "checkmark.circle.fill" : "exclamationmark.triangle.fill");
    if (row.expected == R::added) {
      EXPECT_EQ(s.spokenPhrase, "");
      EXPECT_EQ(s.shortcutName, "");
      EXPECT_EQ(s.inputMode, Mode::none);
      EXPECT_EQ(s.focusedField, Field::spokenPhrase);
    } else {
      EXPECT_EQ(s.spokenPhrase, row.phrase);
      EXPECT_EQ(s.shortcutName, row.shortcut);
      EXPECT_EQ(s.inputMode, row.mode);
      EXPECT_EQ(s.focusedField, Field::shortcutName);
    }
  }
}

// Once its command is in the commands folder, the routine is ready and the answer says only that.
TEST_F(PaneTest, ARoutineWhoseCommandIsInPlaceIsSimplyAdded) {
  std::filesystem::create_directories(commandsFolder);
  const auto command = commandsFolder / "Home Lights";
  std::ofstream(command) << "#!/bin/sh\n";
  std::filesystem::permissions(command, std::filesystem::perms::owner_all);
  auto& s = p().state();
  s.spokenPhrase = "lights on";
  s.shortcutName = "Home Lights";
  p().registerRoutine();
  EXPECT_EQ(s.feedbackMessage, "Voice Routine added.");
  std::filesystem::remove(command);
}

TEST_F(PaneTest, FieldsReachTheCoordinatorUntrimmedAndLandTrimmed) {
  p().state().spokenPhrase = "  lights on ";
  p().state().shortcutName = " Home Lights\t";
  p().registerRoutine();
  EXPECT_EQ(c().shortcutNamesText(), "lights on => Home Lights");
  // A Context Routine leaves the rules alone and is listed with its badge.
  p().state().spokenPhrase = "translate this";
  p().state().shortcutName = "Translate";
  p().state().inputMode = Mode::selectedText;
  EXPECT_TRUE(p().model().registration.contextNotice.has_value());
  EXPECT_EQ(p().model().registration.storageNotice.text,
            "KivVoice stores only this phrase, Shortcut name, and selected-text setting. Selected content is never "
            "stored in settings or receipts.");
  p().registerRoutine();
  EXPECT_EQ(c().shortcutNamesText(), "lights on => Home Lights");
  const auto m = p().model();
  ASSERT_EQ(m.routines.contextRows.size(), 1u);
  EXPECT_EQ(m.routines.contextRows[0].routine.spokenPhrase, "translate this");
  EXPECT_EQ(m.routines.contextRows[0].badge, "Selected text");
  EXPECT_FALSE(m.registration.contextNotice.has_value());
  EXPECT_EQ(m.registration.storageNotice.text,
            "KivVoice stores only this phrase-to-name mapping. It does not scan your Shortcuts.");
}

TEST_F(PaneTest, RegistrationWhileAPlanAwaitsReviewIsTheCoordinatorsRefusal) {
  hold(Held::pendingPlan);
  p().state().spokenPhrase = "lights on";
  p().state().shortcutName = "Lamp";
  p().registerRoutine();  // the button is disabled; the coordinator still decides
  EXPECT_EQ(p().state().feedbackMessage, "Enter one spoken phrase and the exact Shortcut name.");
  EXPECT_EQ(p().state().spokenPhrase, "lights on");
  EXPECT_EQ(c().shortcutNamesText(), "");
}

// ---- Opening Shortcuts -------------------------------------------------------------------------

TEST_F(PaneTest, OpeningCommandsMakesTheFolderAndReportsOnlyAFailure) {
  const std::string sentence = "Apple Shortcuts could not be opened.";
  // Opened: the folder is made private, and the feedback line keeps its sentence.
  p().state().spokenPhrase = "lights on";
  p().state().shortcutName = "Lamp";
  p().registerRoutine();
  const auto added = p().state().feedbackMessage;
  p().openShortcuts();
  EXPECT_EQ(workspace.openedURLs, std::vector<std::string>{"file://" + commandsFolder.string() + "/"});
  struct stat st {};
  ASSERT_EQ(::stat(commandsFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(p().state().feedbackMessage, added);
  EXPECT_FALSE(p().state().feedbackIsError);

  // An existing folder is left as it is.
  ::chmod(commandsFolder.c_str(), 0750);
  p().openShortcuts();
  ASSERT_EQ(::stat(commandsFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  // Not opened.
  workspace.opensURLs = false;
  p().openShortcuts();
  EXPECT_EQ(p().state().feedbackMessage, sentence);
  EXPECT_TRUE(p().state().feedbackIsError);

  // The folder cannot be made: nothing is opened.
  workspace.opensURLs = true;
  workspace.openedURLs.clear();
  p().state().feedbackMessage.reset();
  testing::CommandsFolder::writeFile(commands.root() / "file", "", 0600);
  VoiceConductorSettings blocked(c(), false, workspace, commands.root() / "file" / "Commands");
  blocked.openShortcuts();
  EXPECT_TRUE(workspace.openedURLs.empty());
  EXPECT_EQ(blocked.state().feedbackMessage, sentence);
}

// A real full disk: a tmpfs with no inode left refuses the new folder with ENOSPC. The user is
// told that the disk is full, and once there is room the same button makes and opens it.
TEST_F(PaneTest, AFullDiskIsNamedWhenTheCommandsFolderCannotBeMade) {
  const std::filesystem::path disk = commands.root() / "disk";
  std::filesystem::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,nr_inodes=2,mode=0700") != 0)
    GTEST_SKIP() << "a tmpfs could not be mounted (" << std::strerror(errno) << "): run as root, as CI does";
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  // The one inode left goes to a file, as another program's would.
  testing::CommandsFolder::writeFile(disk / "filler", "", 0600);
  const std::filesystem::path folder = disk / "Commands";
  VoiceConductorSettings pane(c(), false, workspace, folder);
  pane.openShortcuts();
  EXPECT_TRUE(workspace.openedURLs.empty());
  EXPECT_EQ(pane.state().feedbackMessage,
            VoiceL10n::format("There is not enough disk space to make the folder %@. Free up space on your Mac and try again.",
                              folder.string()));
  EXPECT_TRUE(pane.state().feedbackIsError);

  std::filesystem::remove(disk / "filler");
  pane.openShortcuts();
  EXPECT_EQ(workspace.openedURLs, std::vector<std::string>{"file://" + folder.string() + "/"});
}

TEST_F(PaneTest, OnLinuxTheCommandsFolderGoesToTheDesktopsOpener) {
  testsupport::XdgOpenStandIn xdgOpen;
  ManualExecutor opener;
  XdgOpenWorkspace linuxWorkspace(&opener);
  VoiceConductorSettings linuxPane(c(), false, linuxWorkspace, commandsFolder);
  linuxPane.openShortcuts();
  EXPECT_FALSE(linuxPane.model().registration.feedback.has_value());
  EXPECT_TRUE(testsupport::pumpUntil(opener, [&] { return xdgOpen.hasFinished(); }, std::chrono::seconds(10)));
  EXPECT_EQ(xdgOpen.arguments(), std::vector<std::string>{"file://" + commandsFolder.string() + "/"});
}

// The Linux wording of the pane's commands button and help, from the application's table: the
// user's own commands, where the pane was written for another tool's shortcuts, and the
// application actions, which open the desktop's own applications.
TEST_F(PaneTest, TheLinuxTableSaysHowToAddACommand) {
  ASSERT_TRUE(VoiceL10n::loadTable(
      VoiceL10n::tablePath(std::filesystem::path(KIV_TEST_SOURCE_DIR) / "../Resources", "en").string()));
  c().setShortcutNamesText("shortcut: Lamp");
  const auto m = p().model();
  VoiceL10n::setTable({});
  const auto& card = m.registration;
  EXPECT_EQ(card.openShortcutsButton.title, "Open Commands Folder");
  ASSERT_FALSE(card.steps.empty());
  EXPECT_EQ(card.steps.front().text,
            "Add an executable script named exactly like the routine to the commands folder first.");
  EXPECT_EQ(card.name.caption, "Exact command name");
  EXPECT_EQ(card.inputCaption, "Input to command");
  ASSERT_EQ(m.routines.voiceRows.size(), 1u);
  EXPECT_EQ(m.routines.voiceRows[0].phrasesLine, "Runs by its name: say the command's name");
  ASSERT_FALSE(m.builtInActions.rows.empty());
  EXPECT_EQ(m.builtInActions.rows.front().kindTitle, "Application");
}

// ---- Routines card -----------------------------------------------------------------------------

TEST_F(PaneTest, RoutinesCardListsUsableRoutinesAndWarnsOfTheRest) {
  auto m = p().model();
  EXPECT_EQ(m.routines.count, "0 of 32 registered");
  EXPECT_TRUE(m.routines.emptyState.has_value());
  EXPECT_FALSE(m.routines.warning.has_value());

  // A faulty line alone: the warning under the empty state.
  c().setShortcutNamesText("not => a => line");
  m = p().model();
  EXPECT_TRUE(m.routines.emptyState.has_value());
  ASSERT_TRUE(m.routines.warning.has_value());
  EXPECT_EQ(m.routines.warning->color, VoiceColor::orange);

  // Routines in text order, a name-only line with the generated command.
  c().setShortcutNamesText("focus => Work\nshortcut: Lamp\ndeep focus => Work\nfocus time => Work");
  const ConductorContextRoutine valid{Uuid::random(), "summarize this", "Summarize"};
  // Its phrase collides with a Voice Routine: stored and counted, never listed.
  const ConductorContextRoutine invalid{Uuid::random(), "focus", "Other"};
  c().replaceContextRoutines({valid, invalid});
  m = p().model();
  EXPECT_EQ(m.routines.count, "4 of 32 registered");
  EXPECT_FALSE(m.routines.emptyState.has_value());
  ASSERT_EQ(m.routines.voiceRows.size(), 2u);
  EXPECT_EQ(m.routines.voiceRows[0].routine.shortcutName, "Work");
  EXPECT_EQ(m.routines.voiceRows[0].phrasesLine, "focus \u00B7 deep focus \u00B7 focus time");
  EXPECT_EQ(m.routines.voiceRows[0].removeAccessibilityLabel, "Remove Voice Routine Work");
  EXPECT_EQ(m.routines.voiceRows[0].removeHelp, "Remove Voice Routine");
  EXPECT_EQ(m.routines.voiceRows[1].phrasesLine, "Uses the generated Shortcut command");
  ASSERT_EQ(m.routines.contextRows.size(), 1u);
  EXPECT_EQ(m.routines.contextRows[0].routine, valid);
  EXPECT_EQ(m.routines.contextRows[0].removeAccessibilityLabel, "Remove Context Routine Summarize");
  EXPECT_TRUE(m.routines.warning.has_value());
}

// ---- Advanced editor ---------------------------------------------------------------------------

TEST_F(PaneTest, AdvancedEditorWritesThroughAndShowsWhatTheCoordinatorKeeps) {
  auto m = p().model();
  EXPECT_FALSE(m.advancedEditor.isExpanded);
  EXPECT_EQ(m.advancedEditor.section.maximumScalars, 4096);
  EXPECT_EQ(m.advancedEditor.section.placeholder,
            "\u96C6\u4E2D\u30E2\u30FC\u30C9\u306B\u3057\u3066 => \u4ED5\u4E8B\u30E2\u30FC\u30C9\n"
            "\u4ECA\u65E5\u306E\u4E88\u5B9A\u3092\u307E\u3068\u3081\u3066 => \u4ECA\u65E5\u306E\u4E88\u5B9A");
  // The line under the editor follows the rules: none, all valid, one at fault.
  EXPECT_EQ(m.advancedEditor.section.limitDescription, "No advanced rules yet.");
  EXPECT_TRUE(m.advancedEditor.derived.showsPlaceholder);

  p().setShortcutNamesText("lights on => Lamp");
  m = p().model();
  EXPECT_EQ(m.advancedEditor.text, "lights on => Lamp");
  EXPECT_EQ(defaults.stringValue(ConductorCoordinator::voiceRoutinesKey), "lights on => Lamp");
  ASSERT_EQ(m.routines.voiceRows.size(), 1u);
  EXPECT_EQ(m.advancedEditor.section.limitDescription, "Every advanced rule is valid.");
  p().setShortcutNamesText("lights on => Lamp\nopen safari => Browser");
  EXPECT_EQ(p().model().advancedEditor.section.limitDescription,
            "Some advanced rules are invalid, over the limit, or conflict with another action. Fix them before use.");

  // The 4097th scalar is refused: the text stays at 4096.
  const std::string full = repeat("\u3042", 4096);
  p().setShortcutNamesText(full);
  EXPECT_EQ(p().model().advancedEditor.derived.counterText, "4096 / 4096 scalars");
  p().setShortcutNamesText(full + "x");
  m = p().model();
  EXPECT_EQ(m.advancedEditor.text, full);
  EXPECT_EQ(m.advancedEditor.derived.counterText, "4096 / 4096 scalars");

  // While executing the edit is undone too.
  p().setShortcutNamesText("lights on => Lamp");
  hold(Held::executing);
  p().setShortcutNamesText("lights on => Porch");
  EXPECT_EQ(p().model().advancedEditor.text, "lights on => Lamp");
}

// ---- Removal -----------------------------------------------------------------------------------

TEST_F(PaneTest, VoiceRoutineRemovalAsksThenDropsEveryPhraseLine) {
  c().setShortcutNamesText("focus => Work\nlights on => Lamp\ndeep focus => Work\nbroken => a => b\nfocus time => Work");
  const auto row = p().model().routines.voiceRows.at(0);
  ASSERT_EQ(row.routine.shortcutName, "Work");
  p().requestRemoval(row.routine);
  // Nothing goes before the alert's answer.
  EXPECT_EQ(c().activeVoiceRoutines().size(), 2u);
  auto alert = p().model().removalAlert;
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, "Remove Voice Routine?");
  EXPECT_EQ(alert->message, "This removes all spoken phrases registered for Work.");
  EXPECT_EQ(alert->removeTitle, "Remove");
  EXPECT_EQ(alert->cancelTitle, "Cancel");

  // Writing true does nothing; false (Cancel, any dismissal) clears.
  p().setRemovalAlertIsPresented(true);
  EXPECT_TRUE(p().removalAlertIsPresented());
  p().setRemovalAlertIsPresented(false);
  EXPECT_FALSE(p().removalAlertIsPresented());
  EXPECT_FALSE(p().model().removalAlert.has_value());
  EXPECT_EQ(c().activeVoiceRoutines().size(), 2u);

  p().requestRemoval(row.routine);
  // The alert keeps the routine of the press even when the rules change meanwhile.
  c().setShortcutNamesText(c().shortcutNamesText() + "\nnew => Other");
  EXPECT_EQ(p().model().removalAlert->message, "This removes all spoken phrases registered for Work.");
  p().confirmRemoval();
  EXPECT_FALSE(p().removalAlertIsPresented());
  EXPECT_EQ(c().shortcutNamesText(), "lights on => Lamp\nbroken => a => b\nnew => Other");
  const auto m = p().model();
  ASSERT_EQ(m.routines.voiceRows.size(), 2u);
  EXPECT_EQ(m.routines.voiceRows[0].routine.shortcutName, "Lamp");
}

TEST_F(PaneTest, ContextRoutineRemovalTakesOnlyThatIdentifier) {
  c().setShortcutNamesText("lights on => Lamp");
  const ConductorContextRoutine first{Uuid::random(), "summarize this", "Summarize"};
  const ConductorContextRoutine second{Uuid::random(), "sum it up", "Summarize"};
  c().replaceContextRoutines({first, second});
  const auto rows = p().model().routines.contextRows;
  ASSERT_EQ(rows.size(), 2u);
  p().requestRemoval(rows[1].routine);
  const auto alert = p().model().contextRemovalAlert;
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, "Remove Context Routine?");
  // The Shortcut is named, not the phrase.
  EXPECT_EQ(alert->message, "This removes the selected-text routine for Summarize.");
  EXPECT_FALSE(p().removalAlertIsPresented());
  p().setContextRemovalAlertIsPresented(true);
  EXPECT_TRUE(p().contextRemovalAlertIsPresented());
  p().confirmContextRemoval();
  EXPECT_FALSE(p().contextRemovalAlertIsPresented());
  EXPECT_EQ(c().contextRoutines(), std::vector<ConductorContextRoutine>{first});
  EXPECT_EQ(c().shortcutNamesText(), "lights on => Lamp");
  // Cancel clears without removing.
  p().requestRemoval(first);
  p().setContextRemovalAlertIsPresented(false);
  EXPECT_EQ(c().contextRoutines().size(), 1u);
}

TEST_F(PaneTest, RefusedOrEmptyRemovalClosesSilently) {
  c().setShortcutNamesText("lights on => Lamp");
  const ConductorContextRoutine summarize{Uuid::random(), "summarize this", "Summarize"};
  c().replaceContextRoutines({summarize});
  const auto m = p().model();
  p().state().feedbackMessage = "Voice Routine added.";
  hold(Held::planning);
  p().requestRemoval(m.routines.voiceRows.at(0).routine);
  p().requestRemoval(m.routines.contextRows.at(0).routine);
  p().confirmRemoval();
  p().confirmContextRemoval();
  EXPECT_FALSE(p().removalAlertIsPresented());
  EXPECT_FALSE(p().contextRemovalAlertIsPresented());
  EXPECT_TRUE(c().isPlanning());
  EXPECT_EQ(c().shortcutNamesText(), "lights on => Lamp");
  EXPECT_EQ(c().contextRoutines().size(), 1u);
  EXPECT_EQ(p().state().feedbackMessage, "Voice Routine added.");
  EXPECT_EQ(p().model().routines.voiceRows.size(), 1u);

  // A routine edited away meanwhile: nothing to remove, nothing said.
  c().cancelPendingPlan();
  ASSERT_FALSE(c().isPlanning());
  p().requestRemoval(m.routines.voiceRows.at(0).routine);
  p().setShortcutNamesText("");
  p().confirmRemoval();
  EXPECT_FALSE(p().removalAlertIsPresented());
  EXPECT_EQ(c().shortcutNamesText(), "");
}

}  // namespace
}  // namespace kiv
