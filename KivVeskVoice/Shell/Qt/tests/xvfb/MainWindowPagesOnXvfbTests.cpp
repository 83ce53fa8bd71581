// The main window's pages on a real X server, over a scripted controller: the overview in its
// typical states and every section, each read back from the server (not from Qt's own
// rendering), none blank. The PNGs stay in build/KivVeskVoice/Shell/screenshots/.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/LocalModel/VoiceConversationStore.h"
#include "KivVeskVoice/LocalModel/tests/ConversationStoreFakes.h"
#include "KivVeskVoice/Shell/Qt/VoiceContentView.h"
#include "common/ManualExecutor.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "textcore/VoiceL10n.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace kiv {
namespace {

using testing::flushEvents;
using testing::processEventsUntil;

std::size_t distinctColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  }
  return colours.size();
}

class MainWindowPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testing::xvfbDisplay().empty());
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QApplication::setWindowIcon(
        QIcon(QString::fromStdString((std::filesystem::path(KIV_TEST_SOURCE_DIR) / ".." / "Resources" / "KivVoice.png")
                                         .string())));
    std::filesystem::create_directories(testing::screenshotFolder());
    view = std::make_unique<VoiceContentView>(
        VoiceContentView::Context{model, defaults, [](std::string_view) {}, [](std::string_view) {}, nullptr});
    view->setWindowTitle("KivVoice");
    view->resize(1000, 680);
    view->show();
    ASSERT_TRUE(processEventsUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
  }
  void TearDown() override {
    view.reset();
    flushEvents();
  }

  // Publishes the scripted state, then reads the window back from the server.
  void capture(const std::string& name) {
    SCOPED_TRACE(name);
    model.publish();
    for (int i = 0; i < 5; ++i) flushEvents();
    QImage image = view->screen()->grabWindow(view->winId()).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 1000);
    EXPECT_GE(image.height(), 680);
    EXPECT_GT(distinctColours(image), 8u);
    auto file = testing::screenshotFolder() / ("main-" + name + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
  }

  SimulatedVoiceAppController model;
  InMemoryPreferencesStore defaults;
  std::unique_ptr<VoiceContentView> view;
};

TEST_F(MainWindowPages, OverviewStates) {
  capture("overview-idle");

  model.state = VoiceSessionState::Listening{};
  model.busy = true;
  model.displayTitle = "Listening\u2026";
  model.displaySystemImage = "waveform.circle.fill";
  capture("overview-listening");

  model.state = VoiceSessionState::failed("Error");
  model.busy = false;
  model.displayTitle = "Error";
  model.displaySystemImage = "exclamationmark.triangle.fill";
  model.detail = "The microphone is in use by another application. Close it, then try again.";
  capture("overview-failed");

  model.state = VoiceSessionState::Ready{};
  model.detail.clear();
  model.pendingPlan = true;
  model.displayTitle = "Action ready \u2014 review required";
  model.displaySystemImage = "checkmark.shield";
  model.accessibility = VoicePermissionState::denied;
  model.routeKnown = false;
  capture("overview-plan");
}

// The AI Chat section over the real conversation store, with a loaded conversation.
TEST_F(MainWindowPages, AIChatWithAConversation) {
  ManualExecutor main;
  testing::HeldPersistence persistence;
  testing::HeldResponder responder;
  VoiceConversationStore store(main, persistence, responder);
  model.chatStore = &store;
  model.gemmaModel = "/models/gemma.gguf";
  model.transcript = "Remind me what we decided about the launch.";
  view->select(VoiceAppSection::conversation);
  ASSERT_TRUE(processEventsUntil([&] { return persistence.hasPendingLoad(); }));
  VoiceConversationArchive archive;
  VoiceConversation conversation;
  conversation.notes = "Launch on Friday.";
  conversation.turns.push_back({Uuid::random(), VoiceConversationClock::now(), "When do we launch?",
                                "You decided to launch on Friday after the review."});
  conversation.turns.push_back({Uuid::random(), VoiceConversationClock::now(), "Who reviews it?",
                                "Your notes do not say; ask the team and pin the name here."});
  archive.conversations.push_back(std::move(conversation));
  archive.selectedID = archive.conversations.back().id;
  persistence.finishLoad(std::move(archive));
  capture("section-conversation-loaded");
  // The page goes before the store it shows.
  view->select(VoiceAppSection::overview);
  for (int i = 0; i < 3; ++i) flushEvents();
  model.chatStore = nullptr;
  responder.close();
}

TEST_F(MainWindowPages, CardPagesWithNoSession) {
  for (auto section : {VoiceAppSection::dictation, VoiceAppSection::conductor, VoiceAppSection::dictionary,
                       VoiceAppSection::privacy}) {
    view->select(section);
    capture("cards-" + std::string(rawValue(section)) + "-no-session");
  }
}

// A spoken "open github" handed to the browser: the result card says which application was
// started, from the program's English and Japanese tables, never "the verified system connector".
TEST_F(MainWindowPages, AWebsiteOpenedSaysWhichBrowserWasStarted) {
  for (const char* language : {"en", "ja"}) {
    ASSERT_TRUE(VoiceL10n::loadTable(
        VoiceL10n::tablePath(std::filesystem::path(KIV_TEST_SOURCE_DIR) / ".." / "Resources", language).string()));
    view->select(VoiceAppSection::dictation);
    model.state = VoiceSessionState::Ready{};
    model.displayTitle = "GitHub";
    model.displaySystemImage = "checkmark.circle";
    model.transcript = "open github";
    model.detail = VoiceL10n::format(
        "The page was opened in %@. KivVoice checked that the system installed it, not what it does next.",
        "Firefox ESR");
    model.publish();
    for (int i = 0; i < 5; ++i) flushEvents();
    auto* page = static_cast<QScrollArea*>(view->pageWidget());
    auto* transcript = view->card(VoiceCardKind::transcript);
    page->verticalScrollBar()->setValue(transcript->mapTo(page->widget(), QPoint(0, 0)).y() - 20);
    capture(std::string("cards-website-opened-") + language);
    EXPECT_NE(model.detail.find("Firefox ESR"), std::string::npos);
  }
  VoiceL10n::setTable({});
}

TEST_F(MainWindowPages, FinalDictationWithABlockedRewriteAndABluetoothRoute) {
  view->select(VoiceAppSection::dictation);
  model.state = VoiceSessionState::Ready{};
  model.displayTitle = "Text ready \u2014 not inserted";
  model.displaySystemImage = "text.cursor";
  model.transcript = "Ship version 2.4 on Friday at 10:30 after the review.";
  model.needsInsertion = true;
  model.fidelity = VoiceFidelityMode::polished;
  model.meaningLock = {2, 1, 1, false, VoiceMeaningLockAIDecision::rejected};
  model.detail = "The AI rewrite changed a protected token; the checked text is kept.";
  model.publish();
  for (int i = 0; i < 5; ++i) flushEvents();
  // The result card is below the fold.
  auto* page = static_cast<QScrollArea*>(view->pageWidget());
  auto* transcript = view->card(VoiceCardKind::transcript);
  page->verticalScrollBar()->setValue(transcript->mapTo(page->widget(), QPoint(0, 0)).y() - 20);
  for (int i = 0; i < 5; ++i) flushEvents();
  capture("cards-dictation-blocked-rewrite");

  model.bluetoothActive = true;
  model.routeBlocking = true;
  model.routeSummaryText = "Input: AirPods Pro \u00B7 Output: AirPods Pro";
  view->select(VoiceAppSection::privacy);
  capture("cards-privacy-bluetooth-route");
  model.routeGuard = false;
  model.routeBlocking = false;
  model.adHocTestBuild = true;
  model.accessibility = VoicePermissionState::denied;
  capture("cards-privacy-bluetooth-guard-off");
}

TEST_F(MainWindowPages, EverySection) {
  for (auto section : VoiceAppSections::allCases) {
    view->select(section);
    capture("section-" + std::string(rawValue(section)));
  }
}

}  // namespace
}  // namespace kiv
