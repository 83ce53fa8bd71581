// The Conductor settings tab offscreen over the real coordinator on an in-memory store: what the
// user does in the widgets reaches the coordinator, and the widgets then show what the
// coordinator holds, also when it refused.
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorSettingsRowViews.h"
#include "KivVeskVoice/ConductorViews/Qt/VoiceConductorSettingsView.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceTextPreferenceSection.h"
#include "KivVeskVoice/ConductorBackends/tests/CommandsFolder.h"
#include "platform/sim/SimulatedWorkspace.h"
#include "testsupport/ScopedEnvironment.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kiv {
namespace {

using namespace coordinator_testing;
using testing::flushEvents;
using Probe = ConductorCoordinatorProbe;

std::string settingsUtf8(const QString& text) { return text.toUtf8().toStdString(); }

class SettingsView : public CoordinatorTest {
 protected:
  void SetUp() override {
    testing::offscreenApplication();
    // The commands button makes its folder: in a temporary home, never the user's.
    environment.set("XDG_CONFIG_HOME", commands.configHome().string());
  }
  void TearDown() override {
    view.reset();
    flushEvents();
  }
  VoiceConductorSettingsView& v() {
    if (!view) {
      view = std::make_unique<VoiceConductorSettingsView>(c(), false, workspace);
      view->resize(760, 1400);
      view->show();
      view->activateWindow();
      flushEvents();
    }
    return *view;
  }
  testing::CommandsFolder commands;
  testing::ScopedEnvironment environment;

  void openEditor() {
    if (!v().disclosure()->isChecked()) QTest::mouseClick(v().disclosure(), Qt::LeftButton);
    flushEvents();
    ASSERT_TRUE(v().advancedEditor()->isVisible());
  }
  void holdPendingPlan() {
    Probe::setImmediateActionsEnabled(c(), false);
    ASSERT_TRUE(planThroughPlanner("open safari")->hasValue());
    ASSERT_TRUE(c().hasPendingPlan());
  }

  SimulatedWorkspace workspace;
  std::unique_ptr<VoiceConductorSettingsView> view;
};

TEST_F(SettingsView, ARefusedEditShowsTheCoordinatorsText) {
  const std::string full(4096, 'x');
  c().setShortcutNamesText(full);
  openEditor();
  auto* editor = v().advancedEditor()->editor();
  EXPECT_EQ(settingsUtf8(editor->toPlainText()), full);
  EXPECT_EQ(settingsUtf8(v().advancedEditor()->counter()->text()), "4096 / 4096 scalars");
  editor->setFocus();
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, "y");
  flushEvents();
  EXPECT_EQ(c().shortcutNamesText(), full);
  EXPECT_EQ(settingsUtf8(editor->toPlainText()), full);
  EXPECT_EQ(settingsUtf8(v().advancedEditor()->counter()->text()), "4096 / 4096 scalars");

  // An accepted edit is stored at once and the routines card follows it.
  editor->selectAll();
  QTest::keyClicks(editor, "lights on => Lamp");
  flushEvents();
  EXPECT_EQ(c().shortcutNamesText(), "lights on => Lamp");
  EXPECT_EQ(defaults.stringValue(ConductorCoordinator::voiceRoutinesKey), "lights on => Lamp");
  ASSERT_EQ(v().routineRows().size(), 1u);
  EXPECT_EQ(settingsUtf8(v().routineRows()[0]->name()->text()), "Lamp");
  EXPECT_EQ(settingsUtf8(v().routineCount()->text()), "1 of 32 registered");
}

TEST_F(SettingsView, ADisabledEditorTakesNoFocus) {
  c().setShortcutNamesText("lights on => Lamp");
  holdPendingPlan();
  openEditor();
  auto* editor = v().advancedEditor()->editor();
  QTest::mouseClick(editor->viewport(), Qt::LeftButton);
  editor->setFocus();
  flushEvents();
  EXPECT_FALSE(editor->hasFocus());
  QTest::keyClicks(editor, "x");
  EXPECT_EQ(c().shortcutNamesText(), "lights on => Lamp");
  // The disclosure, the fields and the picker stay usable; remove and add do not.
  EXPECT_TRUE(v().disclosure()->isEnabled());
  EXPECT_TRUE(v().phraseField()->isEnabled());
  EXPECT_TRUE(v().segment(ConductorRoutineInputMode::selectedText)->isEnabled());
  EXPECT_FALSE(v().routineRows().at(0)->removeButton()->isEnabled());
  EXPECT_TRUE(v().immediateToggle()->isEnabled());
}

TEST_F(SettingsView, RegistrationThroughTheFormClearsItAndFocusesThePhrase) {
  EXPECT_FALSE(v().addButton()->isEnabled());
  EXPECT_TRUE(v().feedback()->isHidden());
  v().phraseField()->setFocus();
  QTest::keyClicks(v().phraseField(), "  lights on ");
  EXPECT_FALSE(v().addButton()->isEnabled());
  v().nameField()->setFocus();
  QTest::keyClicks(v().nameField(), " Home Lights");
  // Return in a field registers nothing.
  QTest::keyClick(v().nameField(), Qt::Key_Return);
  EXPECT_EQ(c().shortcutNamesText(), "");
  EXPECT_TRUE(v().addButton()->isEnabled());
  QTest::mouseClick(v().addButton(), Qt::LeftButton);
  flushEvents();
  EXPECT_EQ(c().shortcutNamesText(), "lights on => Home Lights");
  EXPECT_EQ(settingsUtf8(v().phraseField()->text()), "");
  EXPECT_EQ(settingsUtf8(v().nameField()->text()), "");
  EXPECT_TRUE(v().phraseField()->hasFocus());
  EXPECT_FALSE(v().feedback()->isHidden());
  // Added; the command it names is not in the commands folder yet, so the message says to add it.
  EXPECT_TRUE(v().feedback()->text().contains("Voice Routine added.")) << settingsUtf8(v().feedback()->text());
  EXPECT_TRUE(v().emptyState()->isHidden());

  // A refusal keeps the fields and the focus where the user left them.
  QTest::keyClicks(v().phraseField(), "open safari");
  v().nameField()->setFocus();
  QTest::keyClicks(v().nameField(), "Browser");
  QTest::mouseClick(v().segment(ConductorRoutineInputMode::selectedText), Qt::LeftButton);
  EXPECT_FALSE(v().contextNotice()->isHidden());
  v().nameField()->setFocus();
  QTest::mouseClick(v().addButton(), Qt::LeftButton);
  flushEvents();
  EXPECT_TRUE(v().feedback()->text().endsWith("That phrase is already used by a built-in action."));
  EXPECT_EQ(settingsUtf8(v().phraseField()->text()), "open safari");
  EXPECT_TRUE(v().segment(ConductorRoutineInputMode::selectedText)->isChecked());
  EXPECT_FALSE(v().phraseField()->hasFocus());

  // The commands folder opens: the sentence stays. When the file manager refuses it, the orange
  // sentence replaces the last one.
  QTest::mouseClick(v().openShortcutsButton(), Qt::LeftButton);
  EXPECT_EQ(workspace.openedURLs, std::vector<std::string>{"file://" + commands.folder().string() + "/"});
  EXPECT_TRUE(v().feedback()->text().endsWith("That phrase is already used by a built-in action."));
  workspace.opensURLs = false;
  QTest::mouseClick(v().openShortcutsButton(), Qt::LeftButton);
  EXPECT_TRUE(v().feedback()->text().endsWith("Apple Shortcuts could not be opened."));
}

TEST_F(SettingsView, RemovalAsksFirstAndRemoveGoesToTheCoordinator) {
  c().setShortcutNamesText("focus => Work\nlights on => Lamp\ndeep focus => Work");
  c().replaceContextRoutines({{Uuid::random(), "summarize this", "Summarize"}});
  ASSERT_EQ(v().routineRows().size(), 2u);
  ASSERT_EQ(v().contextRoutineRows().size(), 1u);
  EXPECT_EQ(settingsUtf8(v().routineRows()[0]->phrases()->text()), "focus \u00B7 deep focus");
  EXPECT_EQ(settingsUtf8(v().routineRows()[0]->removeButton()->accessibleName()), "Remove Voice Routine Work");
  EXPECT_EQ(settingsUtf8(v().contextRoutineRows()[0]->badge()->text()), "Selected text");

  // Cancel: nothing goes.
  QTest::mouseClick(v().routineRows()[0]->removeButton(), Qt::LeftButton);
  flushEvents();
  ASSERT_NE(v().removalAlert(), nullptr);
  EXPECT_EQ(settingsUtf8(v().removalAlert()->informativeText()), "This removes all spoken phrases registered for Work.");
  QTest::mouseClick(v().removalAlert()->findChild<QPushButton*>("conductor.alert.cancel"), Qt::LeftButton);
  flushEvents();
  EXPECT_EQ(v().removalAlert(), nullptr);
  EXPECT_FALSE(v().settings().removalAlertIsPresented());
  EXPECT_EQ(c().activeVoiceRoutines().size(), 2u);

  // Remove: every line of that Shortcut goes, and its row.
  QTest::mouseClick(v().routineRows()[0]->removeButton(), Qt::LeftButton);
  flushEvents();
  ASSERT_NE(v().removalAlert(), nullptr);
  QTest::mouseClick(v().removalAlert()->findChild<QPushButton*>("conductor.alert.remove"), Qt::LeftButton);
  flushEvents();
  EXPECT_EQ(v().removalAlert(), nullptr);
  EXPECT_EQ(c().shortcutNamesText(), "lights on => Lamp");
  ASSERT_EQ(v().routineRows().size(), 1u);
  EXPECT_EQ(settingsUtf8(v().routineRows()[0]->name()->text()), "Lamp");

  // The Context Routine's alert names its Shortcut; Escape dismisses it.
  QTest::mouseClick(v().contextRoutineRows()[0]->removeButton(), Qt::LeftButton);
  flushEvents();
  ASSERT_NE(v().contextRemovalAlert(), nullptr);
  EXPECT_EQ(settingsUtf8(v().contextRemovalAlert()->informativeText()), "This removes the selected-text routine for Summarize.");
  QTest::keyClick(v().contextRemovalAlert(), Qt::Key_Escape);
  flushEvents();
  EXPECT_EQ(v().contextRemovalAlert(), nullptr);
  EXPECT_FALSE(v().settings().contextRemovalAlertIsPresented());
  EXPECT_EQ(c().contextRoutines().size(), 1u);
}

TEST_F(SettingsView, TheSwitchShowsTheCoordinatorsValueAndLocalStateSurvivesBusy) {
  EXPECT_TRUE(v().immediateToggle()->isChecked());
  v().immediateToggle()->click();
  EXPECT_FALSE(c().immediateActionsEnabled());
  EXPECT_EQ(settingsUtf8(v().stateSentence()->text()), "OFF: Every Conductor action waits for your confirmation.");
  // A change the coordinator puts back shows its value again.
  Probe::setIsExecuting(c(), true);
  v().setIsBusy(false);
  EXPECT_FALSE(v().immediateToggle()->isEnabled());
  v().immediateToggle()->setChecked(true);
  EXPECT_FALSE(v().immediateToggle()->isChecked());
  Probe::setIsExecuting(c(), false);

  QTest::keyClicks(v().phraseField(), "dim");
  openEditor();
  v().setIsBusy(true);
  EXPECT_FALSE(v().immediateToggle()->isEnabled());
  EXPECT_FALSE(v().openShortcutsButton()->isEnabled());
  EXPECT_TRUE(v().phraseField()->isEnabled());
  EXPECT_EQ(settingsUtf8(v().phraseField()->text()), "dim");
  EXPECT_TRUE(v().advancedEditor()->isVisible());
  v().setIsBusy(false);
  EXPECT_TRUE(v().openShortcutsButton()->isEnabled());
  EXPECT_EQ(settingsUtf8(v().phraseField()->text()), "dim");
}

TEST_F(SettingsView, AChangeMadeElsewhereIsDrawnOnceItIsDone) {
  EXPECT_FALSE(v().emptyState()->isHidden());
  c().setShortcutNamesText("lights on => Lamp");
  c().replaceContextRoutines({{Uuid::random(), "summarize this", "Summarize"}});
  flushEvents();
  EXPECT_TRUE(v().emptyState()->isHidden());
  EXPECT_EQ(v().routineRows().size(), 1u);
  EXPECT_EQ(v().contextRoutineRows().size(), 1u);
  EXPECT_EQ(settingsUtf8(v().routineCount()->text()), "2 of 32 registered");
}

TEST_F(SettingsView, BuiltInCardListsTheCatalog) {
  // The counts are what can run on this desktop: the simulated one has no application to open,
  // and one system action has no counterpart; every action of the catalog is still listed.
  EXPECT_EQ(v().builtInHeading()->text().endsWith("Built-in actions: 15"), true) << settingsUtf8(v().builtInHeading()->text());
  EXPECT_EQ(settingsUtf8(v().builtInSummary()->text()), "0 apps \u00B7 6 fixed websites \u00B7 9 system actions");
  ASSERT_EQ(v().builtInRows().size(), 24u);
  EXPECT_EQ(settingsUtf8(v().builtInRows()[6]->title()->text()), "System Settings");
  EXPECT_EQ(settingsUtf8(v().builtInRows()[22]->kind()->text()), "Internet search");
}

}  // namespace
}  // namespace kiv
