// The settings view offscreen over the scripted controller: the shared tab preference, the
// busy locks, and each pane writing straight to the controller and showing what it kept.
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"
#include "KivVeskVoice/ConductorViews/Qt/VoiceConductorSettingsView.h"
#include "KivVeskVoice/HotKeysInsertion/Views/RecorderButton.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/HotKeysInsertion/ConductorKeyChoices.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/Settings/Qt/VoiceDictionarySettings.h"
#include "KivVeskVoice/Settings/Qt/VoiceGeneralSettingsForm.h"
#include "KivVeskVoice/Settings/Qt/VoiceInputCompatibilitySettings.h"
#include "KivVeskVoice/Settings/Qt/VoiceLocalAISettings.h"
#include "KivVeskVoice/Settings/Qt/VoiceMessageSettingsView.h"
#include "KivVeskVoice/Settings/Qt/VoicePermissionsSettingsForm.h"
#include "KivVeskVoice/Settings/Qt/VoiceSettingsView.h"
#include "KivVeskVoice/Settings/Qt/VoiceShellOverlaySettings.h"
#include "KivVeskVoice/Settings/Qt/tests/LocalAISettingsFixture.h"
#include "KivVeskVoice/SharedViews/Qt/ComboBoxAccessibility.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceTextPreferenceSection.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <QScrollArea>

#include <memory>
#include <string>

namespace kiv {
namespace {

using testing::flushEvents;
using State = InputMethodCompatibilityService::State;
constexpr std::string_view kTab = "voice.settings.selectedTab.v1";

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

void clickRole(QMessageBox* alert, QMessageBox::ButtonRole role) {
  for (QAbstractButton* b : alert->buttons()) {
    if (alert->buttonRole(b) == role) return b->click();
  }
  ADD_FAILURE() << "no button of role " << role;
}

class SettingsViewTest : public coordinator_testing::CoordinatorTest {
 protected:
  void SetUp() override { testing::offscreenApplication(); }
  void TearDown() override {
    views.clear();
    flushEvents();
  }
  VoiceSettingsView& open(VoiceSettingsPresentation presentation = VoiceSettingsPresentation::window) {
    views.push_back(std::make_unique<VoiceSettingsView>(sim, store, presentation));
    views.back()->show();
    flushEvents();
    return *views.back();
  }
  static VoiceSettingsTab shown(const VoiceSettingsView& view) {
    for (auto tab : VoiceSettingsTabs::allCases) {
      if (view.tabs()->currentWidget() == view.pane(tab)) return tab;
    }
    ADD_FAILURE() << "no pane shown";
    return VoiceSettingsTab::general;
  }
  void setBusy(bool busy) {
    sim.busy = busy;
    sim.publish();
    flushEvents();
  }

  SimulatedVoiceAppController sim;
  InMemoryPreferencesStore store;
  std::vector<std::unique_ptr<VoiceSettingsView>> views;
};

TEST_F(SettingsViewTest, TwoOpenViewsFollowOnePreferenceWrite) {
  auto& window = open(VoiceSettingsPresentation::window);
  auto& page = open(VoiceSettingsPresentation::inlined);
  EXPECT_EQ(shown(window), VoiceSettingsTab::general);
  EXPECT_EQ(shown(page), VoiceSettingsTab::general);

  store.set(kTab, std::string("privacy"));
  EXPECT_EQ(shown(window), VoiceSettingsTab::privacy);
  EXPECT_EQ(shown(page), VoiceSettingsTab::privacy);

  // Choosing a tab in one writes the preference, and the other follows.
  window.tabs()->setCurrentIndex(2);
  EXPECT_EQ(store.stringValue(kTab), "dictionary");
  EXPECT_EQ(shown(page), VoiceSettingsTab::dictionary);
}

TEST_F(SettingsViewTest, TheLocalAITabIsTheModelPaneWhereTheControllerHasTheManagers) {
  EXPECT_EQ(dynamic_cast<VoiceLocalAISettings*>(open().pane(VoiceSettingsTab::ai)), nullptr)
      << "without managers the tab keeps its placeholder";
  testing::LocalAISettingsFixture models;
  auto services = models.services();
  sim.localAI = &services;
  store.set(kTab, std::string("ai"));
  auto& view = open();
  auto* pane = dynamic_cast<VoiceLocalAISettings*>(view.pane(VoiceSettingsTab::ai));
  ASSERT_NE(pane, nullptr);
  EXPECT_FALSE(pane->isOnboarding());
  EXPECT_EQ(utf8(pane->objectName()), "voice.models.manager");
  EXPECT_EQ(view.tabs()->currentWidget(), pane);
  views.clear();  // before the managers go
}

TEST_F(SettingsViewTest, AStoredValueThatNamesNoTabShowsGeneralAndStaysStored) {
  for (std::string stored : {"Privacy", "", "models"}) {
    store.set(kTab, stored);
    auto& view = open();
    EXPECT_EQ(shown(view), VoiceSettingsTab::general) << stored;
    EXPECT_EQ(store.stringValue(kTab), stored) << "showing a value never rewrites it";
  }
  store.set(kTab, std::string("conductor"));
  for (const auto& view : views) EXPECT_EQ(shown(*view), VoiceSettingsTab::conductor);
}

TEST_F(SettingsViewTest, TheWindowFitsItsWidestPaneAndTheInlinePageFills) {
  auto& window = open(VoiceSettingsPresentation::window);
  // At least 660 × 620, and wide enough that no pane's content is cut at its least size.
  EXPECT_GE(window.minimumWidth(), 660);
  EXPECT_EQ(window.minimumHeight(), 620);
  auto* general = qobject_cast<QScrollArea*>(window.pane(VoiceSettingsTab::general));
  ASSERT_NE(general, nullptr);
  EXPECT_LE(general->widget()->sizeHint().width(), window.minimumWidth());
  EXPECT_EQ(utf8(window.objectName()), "voice.settings.window.root");
  EXPECT_EQ(utf8(window.accessibleName()), "KivVoice Settings");

  auto& page = open(VoiceSettingsPresentation::inlined);
  EXPECT_EQ(utf8(page.objectName()), "voice.settings.inline.root");
  page.resize(1100, 900);
  flushEvents();
  EXPECT_EQ(page.size(), QSize(1100, 900));
  EXPECT_EQ(page.tabs()->size(), QSize(1100, 900));
  // Tabs in order, each with its title.
  ASSERT_EQ(page.tabs()->count(), 5);
  EXPECT_EQ(utf8(page.tabs()->tabToolTip(4)), "Permissions & Privacy");
  EXPECT_EQ(utf8(page.tabs()->tabToolTip(1)), "Local AI");
}

TEST_F(SettingsViewTest, BusyLocksGeneralMessageAndDictionaryButNeverPrivacy) {
  sim.coordinator = &c();
  sim.inputMonitoring = VoicePermissionState::denied;
  auto& view = open();
  ASSERT_NE(view.conductor(), nullptr);
  EXPECT_TRUE(view.general()->form()->isEnabled());
  EXPECT_TRUE(view.conductor()->immediateToggle()->isEnabled());

  setBusy(true);
  EXPECT_FALSE(view.general()->form()->isEnabled());
  EXPECT_FALSE(view.general()->recorder()->isEnabledTo(&view));
  EXPECT_FALSE(view.dictionary()->messageSettings()->isEnabled());
  for (auto text : {VoiceDictionaryText::recognitionTerms, VoiceDictionaryText::replacementRules,
                    VoiceDictionaryText::customInstructions}) {
    EXPECT_FALSE(view.dictionary()->card(text)->editor()->isEnabledTo(&view));
  }
  EXPECT_FALSE(view.dictionary()->lockBadge()->isHidden());
  EXPECT_EQ(utf8(view.dictionary()->lockBadge()->accessibleName()),
            "Dictionary editing is unavailable while dictation is active.");
  EXPECT_FALSE(view.conductor()->immediateToggle()->isEnabled()) << "the Conductor pane is told it is busy";

  // The permissions stay usable.
  EXPECT_TRUE(view.privacy()->isEnabled());
  ASSERT_FALSE(view.privacy()->allowInputMonitoringButton()->isHidden());
  view.privacy()->allowInputMonitoringButton()->click();
  view.privacy()->refreshButton()->click();
  EXPECT_EQ(sim.count("requestInputMonitoringPermission"), 1);
  EXPECT_EQ(sim.count("refreshPermissionsAndRoute"), 1);

  setBusy(false);
  EXPECT_TRUE(view.general()->form()->isEnabled());
  EXPECT_TRUE(view.dictionary()->messageSettings()->isEnabled());
  EXPECT_TRUE(view.dictionary()->lockBadge()->isHidden());
  EXPECT_TRUE(view.conductor()->immediateToggle()->isEnabled());
}

TEST_F(SettingsViewTest, APasteBeyondTheLimitLeavesTheControllersCut) {
  store.set(kTab, std::string("dictionary"));
  auto& view = open();
  auto* terms = view.dictionary()->card(VoiceDictionaryText::recognitionTerms);
  terms->editor()->setFocus();
  terms->editor()->insertPlainText(QString(10000, QChar('x')));
  flushEvents();
  EXPECT_EQ(sim.dictionaryText, std::string(8192, 'x'));
  EXPECT_EQ(terms->editor()->toPlainText().size(), 8192);
  EXPECT_EQ(utf8(terms->counter()->text()), "8192 / 8192 scalars");

  // At the limit, a scalar typed in the middle costs the last one, not the typed one.
  auto* instructions = view.dictionary()->card(VoiceDictionaryText::customInstructions);
  sim.instructionsText = std::string(1999, 'a') + "z";
  sim.publish();
  flushEvents();
  QTextCursor cursor = instructions->editor()->textCursor();
  cursor.setPosition(10);
  instructions->editor()->setTextCursor(cursor);
  instructions->editor()->setFocus();
  QTest::keyClicks(instructions->editor(), "B");
  EXPECT_EQ(sim.instructionsText, std::string(10, 'a') + "B" + std::string(1989, 'a'));
}

TEST_F(SettingsViewTest, TheRecorderFlagFollowsRecording) {
  auto& view = open();
  auto* recorder = view.general()->recorder();
  EXPECT_FALSE(sim.recorderIsActive);
  recorder->click();
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_TRUE(sim.recorderIsActive);
  // Escape by its X key code (evdev 1 + 8), as the recorder reads keys.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0, 0);
  QApplication::sendEvent(recorder, &escape);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_FALSE(sim.recorderIsActive);

  // Busy: the recorder cannot start.
  setBusy(true);
  recorder->click();
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_FALSE(sim.recorderIsActive);
}

TEST_F(SettingsViewTest, GeneralControlsWriteToTheControllerAndShowItsState) {
  sim.hotKeyRegistered = false;
  sim.conductorKeyName = "Menu";
  auto& view = open();
  auto* general = view.general();
  EXPECT_EQ(utf8(general->dictationStatus()->accessibleName()), "Shortcut unavailable");
  EXPECT_EQ(utf8(general->conductorStatus()->accessibleName()), "Shortcut ready");
  EXPECT_EQ(utf8(general->conductorKey()->text()), "Menu");
  EXPECT_TRUE(general->shortcutMessage()->isHidden());
  // The Conductor key is chosen beside the recorder, never by editing a file.
  auto* chooser = general->conductorKeyChooser();
  EXPECT_FALSE(chooser->isHidden());
  EXPECT_TRUE(general->conductorKey()->isHidden());
  EXPECT_EQ(utf8(chooser->currentText()), "Menu");
  EXPECT_EQ(chooser->count(), static_cast<int>(ConductorKeyChoices::all.size()));
  // Chosen by its list item's Press, as assistive technology does it, and then as by a click.
  ComboBoxAccessibility::install();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(chooser)->child(0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(utf8(list->text(QAccessible::Name)), "Conductor");
  const int superRight = chooser->findData(QStringLiteral("Super_R"));
  ASSERT_GE(superRight, 0);
  ASSERT_EQ(utf8(list->child(superRight)->text(QAccessible::Name)), "Right Super");
  list->child(superRight)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  flushEvents();
  EXPECT_EQ(sim.conductorKeysym, "Super_R");
  EXPECT_EQ(utf8(general->conductorKeyChooser()->currentText()), "Right Super");
  const int pause = chooser->findData(QStringLiteral("Pause"));
  ASSERT_GE(pause, 0);
  chooser->setCurrentIndex(pause);
  Q_EMIT chooser->activated(pause);
  EXPECT_EQ(sim.conductorKeysym, "Pause");
  EXPECT_EQ(utf8(general->conductorKeyChooser()->currentText()), "Pause");
  EXPECT_EQ(utf8(general->conductorKeyNote()->text()).find("voice.linux"), std::string::npos);

  general->onDeviceToggle()->click();
  EXPECT_FALSE(sim.onDevice);
  EXPECT_EQ(utf8(general->speechNote()->text()),
            "Audio is not sent over the network. Unsupported languages fail closed.");
  general->routeGuardToggle()->click();
  EXPECT_FALSE(sim.routeGuard);
  ASSERT_EQ(general->fidelityPicker()->count(), 3);
  EXPECT_EQ(utf8(general->fidelityPicker()->currentText()), "Fast");
  general->fidelityPicker()->setCurrentIndex(2);
  Q_EMIT general->fidelityPicker()->activated(2);
  EXPECT_EQ(sim.fidelity, VoiceFidelityMode::polished);

  sim.shortcutMessageText = "That shortcut is not supported.";
  sim.publish();
  EXPECT_FALSE(general->shortcutMessage()->isHidden());
  EXPECT_EQ(utf8(general->shortcutMessage()->text()), "That shortcut is not supported.");
  EXPECT_TRUE(general->shortcutMessage()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(SettingsViewTest, ThePolishedHintSwitchesFidelityEverywhere) {
  store.set(kTab, std::string("dictionary"));
  auto& view = open();
  auto* messages = view.dictionary()->messageSettings();
  EXPECT_TRUE(messages->polishedButton()->isHidden());
  messages->stylePicker()->setCurrentIndex(1);
  Q_EMIT messages->stylePicker()->activated(1);
  EXPECT_EQ(sim.style, VoiceMessageStyle::chat);
  ASSERT_FALSE(messages->polishedButton()->isHidden());
  messages->polishedButton()->click();
  EXPECT_EQ(sim.fidelity, VoiceFidelityMode::polished);
  EXPECT_TRUE(messages->polishedButton()->isHidden());
  EXPECT_EQ(utf8(view.general()->fidelityPicker()->currentText()), "Polished");

  messages->lineOnlyToggle()->click();
  messages->emojiToggle()->click();
  EXPECT_FALSE(sim.lineOnly);
  EXPECT_TRUE(sim.emojiCommands);
}

TEST_F(SettingsViewTest, TheCompatibilityPaneRefreshesWhenShownOrActivatedAndActsOnTheStateAtTheClick) {
  sim.compatibilityState = State::installedDisabled;
  auto& view = open();
  auto* pane = view.general()->compatibility();
  EXPECT_GE(sim.count("refreshInputCompatibility"), 1);
  // Its window active again (the user comes back from a dictation that may have started the
  // helper): read afresh.
  const auto refreshes = sim.count("refreshInputCompatibility");
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(pane, &activate);
  EXPECT_EQ(sim.count("refreshInputCompatibility"), refreshes + 1);
  EXPECT_EQ(utf8(pane->stateTitle()->text()), "Disabled");
  EXPECT_EQ(utf8(pane->actionButton()->text()), "Enable");
  EXPECT_FALSE(pane->removeButton()->isHidden());

  // The state changed under the button: the click follows the state now.
  sim.compatibilityState = State::ready;
  pane->actionButton()->click();
  EXPECT_EQ(sim.count("disableInputCompatibility"), 1);
  EXPECT_EQ(sim.count("installAndEnableInputCompatibility"), 0);

  // "Remove…" only asks; Cancel leaves the helper.
  sim.compatibilityState = State::installedDisabled;
  pane->render();
  pane->removeButton()->click();
  ASSERT_TRUE(pane->removalAlert());
  EXPECT_EQ(utf8(pane->removalAlert()->text()), "Remove browser compatibility?");
  EXPECT_EQ(sim.count("removeInputCompatibility"), 0);
  EXPECT_EQ(utf8(pane->removalAlert()->informativeText()),
            "KivVoice will disable and remove only its own input helper. You can enable it again later.");
  clickRole(pane->removalAlert(), QMessageBox::RejectRole);
  flushEvents();
  EXPECT_FALSE(pane->confirmsRemoval());
  EXPECT_EQ(sim.count("removeInputCompatibility"), 0);
  pane->removeButton()->click();
  ASSERT_TRUE(pane->removalAlert());
  clickRole(pane->removalAlert(), QMessageBox::DestructiveRole);
  flushEvents();
  EXPECT_EQ(sim.count("removeInputCompatibility"), 1);

  // An invalid helper is removed at once, without an alert.
  sim.compatibilityState = State::invalidInstallation;
  sim.compatibilityDetail = "The installed input helper failed verification.";
  pane->render();
  EXPECT_TRUE(pane->removeButton()->isHidden());
  EXPECT_EQ(utf8(pane->actionButton()->text()), "Remove invalid helper");
  pane->actionButton()->click();
  EXPECT_FALSE(pane->confirmsRemoval());
  EXPECT_EQ(sim.count("removeInputCompatibility"), 2);
  EXPECT_EQ(utf8(pane->detail()->text()), "The installed input helper failed verification.");
  EXPECT_TRUE(pane->detail()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// The desktop shell's extension as the shell reports it; Turn On and Turn Off only ask.
class ScriptedShellOverlayExtension final : public ShellOverlayExtension {
 public:
  State state() const override { return state_; }
  void enable() override { ++enables; }
  void disable() override { ++disables; }
  void answer(State state) {
    state_ = state;
    changed.emit();
  }
  int enables = 0;
  int disables = 0;

 private:
  State state_ = State::off;
};

TEST_F(SettingsViewTest, TheShellOverlayRowShowsOnlyWhereTheDesktopNeedsItFollowsTheShellsAnswerAndTurnsItOff) {
  EXPECT_EQ(open().general()->shellOverlay(), nullptr);
  views.clear();

  ScriptedShellOverlayExtension extension;
  sim.setOverlayExtension(&extension);
  auto& view = open();
  auto* row = view.general()->shellOverlay();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(utf8(row->stateTitle()->accessibleName()), "Off: the overlay shows only over KivVoice's windows");
  ASSERT_FALSE(row->action()->isHidden());
  EXPECT_EQ(utf8(row->action()->text()), "Turn On");
  // The click asks the shell; the row changes only with the shell's answer.
  row->action()->click();
  EXPECT_EQ(extension.enables, 1);
  EXPECT_EQ(utf8(row->stateTitle()->accessibleName()), "Off: the overlay shows only over KivVoice's windows");
  extension.answer(ShellOverlayExtension::State::on);
  flushEvents();
  EXPECT_EQ(utf8(row->stateTitle()->accessibleName()), "On: the overlay shows above every window");
  // Once on, the row turns it off.
  ASSERT_FALSE(row->action()->isHidden());
  EXPECT_EQ(utf8(row->action()->text()), "Turn Off");
  row->action()->click();
  EXPECT_EQ(extension.disables, 1);
  EXPECT_EQ(extension.enables, 1);
  extension.answer(ShellOverlayExtension::State::off);
  flushEvents();
  EXPECT_EQ(utf8(row->action()->text()), "Turn On");
  EXPECT_TRUE(row->outcome()->isHidden());

  // A shell that has not found the extension answers Turn On without a change of state: the row
  // says what the click did, until the shell finds it.
  extension.answer(ShellOverlayExtension::State::missing);
  flushEvents();
  ASSERT_FALSE(row->action()->isHidden());
  EXPECT_TRUE(row->outcome()->isHidden());
  row->action()->click();
  EXPECT_EQ(extension.enables, 2);
  extension.answer(ShellOverlayExtension::State::missing);
  extension.notFound.emit();
  flushEvents();
  EXPECT_FALSE(row->outcome()->isHidden());
  EXPECT_EQ(utf8(row->outcome()->text()),
            "GNOME Shell does not know the extension yet, so nothing changed. Log out and back in, then try again.");
  extension.answer(ShellOverlayExtension::State::off);
  flushEvents();
  EXPECT_TRUE(row->outcome()->isHidden());
  views.clear();
  sim.setOverlayExtension(nullptr);
}

TEST_F(SettingsViewTest, ThePermissionsTabShowsGuidanceForAnUnopenedPane) {
  sim.accessibility = VoicePermissionState::denied;
  sim.unopenedSettingsLink = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  store.set(kTab, std::string("privacy"));
  auto& view = open();
  EXPECT_EQ(utf8(view.privacy()->value(2)->text()), "Not allowed");
  EXPECT_TRUE(view.privacy()->allowInputMonitoringButton()->isHidden());
  EXPECT_FALSE(view.privacy()->guidance()->isHidden());
  EXPECT_EQ(utf8(view.privacy()->guidance()->text()),
            "Turn on assistive technologies in your desktop's accessibility settings, sign in again, then press "
            "Refresh Permissions.");
  sim.accessibility = VoicePermissionState::authorized;
  sim.publish();
  EXPECT_EQ(utf8(view.privacy()->value(2)->text()), "Allowed");
  EXPECT_TRUE(view.privacy()->guidance()->isHidden());
}

}  // namespace
}  // namespace kiv
