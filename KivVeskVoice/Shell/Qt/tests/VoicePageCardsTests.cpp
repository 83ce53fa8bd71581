// The page cards inside the main content view over a scripted controller, offscreen: each
// control reaches the controller or the navigation once, the cards follow published changes in
// place, and the fidelity choice stays locked while the controller is busy.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/Shell/Qt/PermissionRow.h"
#include "KivVeskVoice/Shell/Qt/ShrinkingLabel.h"
#include "KivVeskVoice/Shell/Qt/VoiceContentView.h"
#include "KivVeskVoice/Shell/Qt/VoiceDictationCard.h"
#include "KivVeskVoice/Shell/Qt/VoiceDictionaryCard.h"
#include "KivVeskVoice/Shell/Qt/VoicePermissionCard.h"
#include "KivVeskVoice/Shell/Qt/VoiceShortcutControl.h"
#include "KivVeskVoice/Shell/Qt/VoiceTranscriptCard.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kiv {
namespace {

using testing::flushEvents;
using K = VoiceCardKind;
using Request = VoicePermissionCard::Request;

class PageCards : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::offscreenApplication();
    view = std::make_unique<VoiceContentView>(VoiceContentView::Context{
        model,
        defaults,
        [this](std::string_view id) { log.push_back("open " + std::string(id)); },
        [this](std::string_view id) { log.push_back("open in background " + std::string(id)); },
        [this] { log.push_back("restart onboarding"); },
    });
    view->resize(1000, 900);
    view->show();
    flushEvents();
  }
  void TearDown() override {
    view.reset();
    flushEvents();
  }

  template <class Card>
  Card* show(VoiceAppSection section, K kind) {
    view->select(section);
    flushEvents();
    auto* card = view->cardAs<Card>(kind);
    EXPECT_NE(card, nullptr);
    return card;
  }

  // Clicks a widget in the middle of its empty part: a point at 60 % of its width.
  static void clickInside(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() * 6 / 10, widget->height() / 2));
  }

  SimulatedVoiceAppController model;
  InMemoryPreferencesStore defaults;
  std::vector<std::string> log;
  std::unique_ptr<VoiceContentView> view;
};

TEST_F(PageCards, AClickOnAMissingPermissionsRowRunsItsRequestOnce) {
  model.microphone = VoicePermissionState::authorized;
  model.speech = VoicePermissionState::denied;
  model.accessibility = VoicePermissionState::notDetermined;
  model.inputMonitoring = VoicePermissionState::denied;
  model.publish();
  auto* card = show<VoicePermissionCard>(VoiceAppSection::privacy, K::permission);
  ASSERT_NE(card, nullptr);
  // Authorized: static, a click does nothing.
  EXPECT_TRUE(card->row(Request::microphone)->isStatic());
  clickInside(card->row(Request::microphone));
  EXPECT_TRUE(model.calls.empty());
  const std::vector<std::pair<Request, std::string>> rows = {
      {Request::speech, "requestSpeechPermission"},
      {Request::accessibility, "requestAccessibilityPermission"},
      {Request::inputMonitoring, "requestInputMonitoringPermission"},
  };
  for (const auto& [request, operation] : rows) {
    SCOPED_TRACE(operation);
    model.calls.clear();
    clickInside(card->row(request));
    EXPECT_EQ(model.calls, std::vector<std::string>{operation});
  }
  // A grant published after the click turns the row static, in place.
  model.calls.clear();
  model.microphone = VoicePermissionState::denied;
  model.publish();
  flushEvents();
  clickInside(card->row(Request::microphone));
  EXPECT_EQ(model.calls, std::vector<std::string>{"requestMicrophonePermission"});
  model.microphone = VoicePermissionState::authorized;
  model.publish();
  flushEvents();
  EXPECT_TRUE(card->row(Request::microphone)->isStatic());
}

TEST_F(PageCards, TheLocalBuildNoteHeadsThePermissionCard) {
  auto* card = show<VoicePermissionCard>(VoiceAppSection::privacy, K::permission);
  EXPECT_EQ(card->localBuildNote(), nullptr);
  model.adHocTestBuild = true;
  model.publish();
  flushEvents();
  ASSERT_NE(card->localBuildNote(), nullptr);
  EXPECT_TRUE(card->localBuildNote()->isVisibleTo(card));
  EXPECT_TRUE(card->localBuildNote()->text().contains("Local test build"));
}

TEST_F(PageCards, RefreshCallsRefreshRouteAndTheWarningFollowsTheRoute) {
  auto* card = show<VoiceRouteCard>(VoiceAppSection::privacy, K::route);
  QTest::mouseClick(card->refreshButton(), Qt::LeftButton);
  EXPECT_EQ(model.calls, std::vector<std::string>{"refreshRoute"});
  EXPECT_FALSE(card->bluetoothWarning()->isVisibleTo(card));
  EXPECT_FALSE(card->inspectionMessage()->isVisibleTo(card));

  model.bluetoothActive = true;
  model.publish();
  EXPECT_TRUE(card->bluetoothWarning()->isVisibleTo(card));
  EXPECT_TRUE(card->bluetoothWarning()->text().endsWith("Select the Mac microphone before dictating."));
  QTest::mouseClick(card->openSoundSettingsButton(), Qt::LeftButton);
  EXPECT_EQ(model.count("openSoundInputSettings"), 1);

  model.bluetoothActive = false;
  model.routeKnown = false;
  model.routeSummaryText = "Audio route unavailable";
  model.routeMessage = "Connection refused";
  model.publish();
  EXPECT_FALSE(card->bluetoothWarning()->isVisibleTo(card));
  EXPECT_FALSE(card->openSoundSettingsButton()->isVisibleTo(card));
  EXPECT_EQ(card->inspectionMessage()->text(), "Connection refused");
  EXPECT_EQ(card->summary()->text(), "Audio route unavailable");
}

TEST_F(PageCards, EditDictionaryStoresTheTabBeforeItSwitchesTheSection) {
  auto* card = show<VoiceDictionaryCard>(VoiceAppSection::dictionary, K::dictionary);
  std::vector<std::string> order;
  auto watch = defaults.changed.connect(
      [&](const std::string& key) { order.push_back(key + " " + view->selectedSectionRaw()); });
  QTest::mouseClick(card->editButton(), Qt::LeftButton);
  EXPECT_EQ(order, std::vector<std::string>{"voice.settings.selectedTab.v1 dictionary"});
  EXPECT_EQ(defaults.stringValue("voice.settings.selectedTab.v1"), "dictionary");
  EXPECT_EQ(view->section(), VoiceAppSection::settings);
}

TEST_F(PageCards, EachKeystrokeInTheDictionaryRedrawsTheCounts) {
  auto* card = show<VoiceDictionaryCard>(VoiceAppSection::dictionary, K::dictionary);
  EXPECT_EQ(card->metrics()[0]->value()->text(), "0");
  EXPECT_TRUE(card->customInstruction()->text().endsWith("No custom writing instruction"));
  for (std::string text : {"K", "Ki", "KivVoice\n", "KivVoice\nW"}) {
    model.dictionaryText = text;
    model.publish();
  }
  EXPECT_EQ(card->metrics()[0]->value()->text(), "2");
  model.instructionsText = "Be brief.";
  model.rulesText = "foo => bar\r\nbaz => qux\r\n";
  model.publish();
  EXPECT_EQ(card->metrics()[1]->value()->text(), "2");
  EXPECT_TRUE(card->customInstruction()->text().endsWith("Custom writing instruction is active"));
  // The same card, updated in place.
  EXPECT_EQ(view->cardAs<VoiceDictionaryCard>(K::dictionary), card);
}

TEST_F(PageCards, TheFidelityChoiceCannotChangeWhileTheControllerIsBusy) {
  auto* card = show<VoiceInputConfigurationCard>(VoiceAppSection::dictation, K::inputConfiguration);
  const auto& segments = card->fidelitySegments();
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0]->text(), "Raw");
  EXPECT_EQ(segments[1]->text(), "Fast");
  EXPECT_EQ(segments[2]->text(), "Polished");
  EXPECT_TRUE(segments[1]->isChecked());

  model.busy = true;
  model.state = VoiceSessionState::Listening{};
  model.publish();
  EXPECT_FALSE(segments[0]->isEnabled());
  QTest::mouseClick(segments[0], Qt::LeftButton);
  segments[2]->click();
  EXPECT_EQ(model.count("setFidelityMode"), 0);
  EXPECT_TRUE(segments[1]->isChecked());
  // The description and the language picker stay.
  EXPECT_TRUE(card->description()->isVisibleTo(card));
  EXPECT_NE(card->languagePicker(), nullptr);

  model.busy = false;
  model.state = VoiceSessionState::Idle{};
  model.polishAvailable = false;
  model.publish();
  QTest::mouseClick(segments[2], Qt::LeftButton);
  EXPECT_EQ(model.calls, std::vector<std::string>{"setFidelityMode"});
  EXPECT_EQ(model.fidelity, VoiceFidelityMode::polished);
  EXPECT_TRUE(segments[2]->isChecked());
  EXPECT_TRUE(card->polishStatus()->isVisibleTo(card));
  EXPECT_TRUE(card->polishStatus()->text().endsWith("On-device AI is unavailable; Clean will be used."));
  QTest::mouseClick(segments[0], Qt::LeftButton);
  EXPECT_FALSE(card->polishStatus()->isVisibleTo(card));
}

TEST_F(PageCards, DictationAndConductorCardButtons) {
  auto* dictation = show<VoiceDictationCard>(VoiceAppSection::dictation, K::dictation);
  QTest::mouseClick(dictation->findChild<QPushButton*>("voice.dictation.guidedSetup"), Qt::LeftButton);
  EXPECT_EQ(log, (std::vector<std::string>{"restart onboarding", "open onboarding"}));
  QTest::mouseClick(dictation->shortcutControl()->button(), Qt::LeftButton);
  EXPECT_EQ(model.calls, std::vector<std::string>{"toggleDictation"});
  QTest::mouseClick(dictation->findChild<QPushButton*>("voice.dictation.compatibility"), Qt::LeftButton);
  EXPECT_EQ(defaults.stringValue("voice.settings.selectedTab.v1"), "general");
  EXPECT_EQ(view->section(), VoiceAppSection::settings);

  auto* conductor = show<VoiceConductorCard>(VoiceAppSection::conductor, K::conductor);
  EXPECT_FALSE(conductor->openActionReviewButton()->isVisibleTo(conductor));
  EXPECT_EQ(conductor->metrics()[0]->value()->text(), QString::number(model.builtInActionCount));
  model.voiceRoutineCount = 1234;
  model.latestReceipt = true;
  model.publish();
  flushEvents();
  // The receipt brings the status card, so the page is built anew.
  conductor = view->cardAs<VoiceConductorCard>(K::conductor);
  EXPECT_EQ(conductor->metrics()[1]->value()->text(), "1,234");
  ASSERT_TRUE(conductor->openActionReviewButton()->isVisibleTo(conductor));
  log.clear();
  QTest::mouseClick(conductor->openActionReviewButton(), Qt::LeftButton);
  EXPECT_EQ(log, std::vector<std::string>{"open in background conductor-review"});
  QTest::mouseClick(conductor->findChild<QPushButton*>("voice.conductor.register"), Qt::LeftButton);
  EXPECT_EQ(defaults.stringValue("voice.settings.selectedTab.v1"), "conductor");
  EXPECT_EQ(view->section(), VoiceAppSection::settings);
}

TEST_F(PageCards, TranscriptCardFollowsTheSession) {
  auto* card = show<VoiceTranscriptCard>(VoiceAppSection::dictation, K::transcript);
  EXPECT_TRUE(card->transcript()->text().startsWith("Your current dictation appears here."));
  EXPECT_TRUE(card->transcript()->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_FALSE(card->meaningLock()->isVisibleTo(card));
  EXPECT_FALSE(card->copyButton()->isEnabled());
  EXPECT_FALSE(card->clearButton()->isEnabled());

  model.transcript = "Ship <b>2.4</b> on Friday.";
  model.meaningLock = {2, 0, 0, false, VoiceMeaningLockAIDecision::rejected};
  model.needsInsertion = true;
  model.publish();
  model.detail = "Inserted into <i>Notes</i>.";
  model.publish();
  // Shown as written, never as markup.
  EXPECT_EQ(card->transcript()->text(), "Ship <b>2.4</b> on Friday.");
  EXPECT_EQ(card->transcript()->textFormat(), Qt::PlainText);
  EXPECT_EQ(card->detailMessage()->text(), "Inserted into <i>Notes</i>.");
  EXPECT_EQ(card->detailMessage()->textFormat(), Qt::PlainText);
  ASSERT_TRUE(card->meaningLock()->isVisibleTo(card));
  EXPECT_EQ(card->meaningLock()->badge()->fullText(), "AI rewrite blocked");
  EXPECT_EQ(card->meaningLock()->decisionColor(), VoiceColor::orange);
  EXPECT_EQ(card->meaningLock()->accessibleName(), "Meaning Lock: AI rewrite blocked. Protected tokens: 2");
  EXPECT_TRUE(card->insertHint()->isVisibleTo(card));
  EXPECT_FALSE(card->undoHint()->isVisibleTo(card));
  QTest::mouseClick(card->copyButton(), Qt::LeftButton);
  QTest::mouseClick(card->clearButton(), Qt::LeftButton);
  EXPECT_EQ(model.calls, (std::vector<std::string>{"copyReadyText", "clearTranscript"}));

  // A spoken command: no panel, no Copy.
  model.mode = VoiceInteractionMode::conductor;
  model.needsInsertion = false;
  model.publish();
  EXPECT_FALSE(card->meaningLock()->isVisibleTo(card));
  EXPECT_FALSE(card->copyButton()->isEnabled());
  EXPECT_TRUE(card->clearButton()->isEnabled());
}

}  // namespace
}  // namespace kiv
