// The AI Chat page offscreen, over the real conversation store with a held persistence and a
// held responder: sending with Ctrl+Return, the delete confirmation, the set-up button, the
// page inside the main window's content, and a screenshot of an answer being made.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/LocalModel/tests/ConversationStoreFakes.h"
#include "KivVeskVoice/Shell/Qt/VoiceContentView.h"
#include "KivVeskVoice/Shell/Qt/VoiceConversationView.h"
#include "common/ManualExecutor.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <QAccessible>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::flushEvents;
using testing::HeldPersistence;
using testing::HeldResponder;
using testing::processEventsUntil;

const fs::path kModel = "/models/gemma-4.gguf";

VoiceConversation conversationWith(std::size_t turns) {
  VoiceConversation conversation;
  for (std::size_t i = 0; i < turns; ++i) {
    conversation.turns.push_back({Uuid::random(), VoiceConversationClock::now(), "Question " + std::to_string(i),
                                  "Answer " + std::to_string(i) + ": a few words that wrap over the page."});
  }
  return conversation;
}

class ConversationViewTest : public ::testing::Test {
 protected:
  ConversationViewTest() {
    testing::offscreenApplication();
    store = std::make_unique<VoiceConversationStore>(main, persistence, responder);
  }
  ~ConversationViewTest() override {
    responder.close();
    view.reset();
    flushEvents();
    store.reset();
    main.runUntilIdle();
  }

  VoiceConversationView& show(QSize size = QSize(720, 640)) {
    view = std::make_unique<VoiceConversationView>(VoiceConversationView::Context{
        *store, [this] { return session; }, [this] { ++retries; }, [this] { return modelURL; },
        [this] { ++openedModels; }});
    view->resize(size);
    view->show();
    view->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    return *view;
  }
  void finishLoad(VoiceConversationArchive archive) {
    persistence.finishLoad(std::move(archive));
    flushEvents();
  }
  // Lets the held responder answer, then lets the save through.
  void answer(std::string text) {
    responder.reply(std::move(text));
    ASSERT_TRUE(processEventsUntil([&] {
      main.runUntilIdle();
      return persistence.hasPendingSave();
    }));
    persistence.finishSave();
    main.runUntilIdle();
    flushEvents();
  }
  std::vector<QString> pickerTitles() const {
    std::vector<QString> titles;
    for (int i = 0; i < view->selector()->count(); ++i) titles.push_back(view->selector()->itemText(i));
    return titles;
  }

  ManualExecutor main;
  HeldPersistence persistence;
  HeldResponder responder;
  std::unique_ptr<VoiceConversationStore> store;
  VoiceConversationSessionValues session{false, VoiceInteractionMode::dictation, "", "en-US", GemmaRuntimeState::Active{}};
  std::optional<fs::path> modelURL = kModel;
  int retries = 0;
  int openedModels = 0;
  std::unique_ptr<VoiceConversationView> view;
};

TEST_F(ConversationViewTest, TypingAndCtrlReturnSendsThenThePickerShowsTheNewConversation) {
  auto& page = show();
  EXPECT_EQ(persistence.loadCount, 1);
  EXPECT_FALSE(page.composerEditor()->isEnabled());  // loading
  finishLoad({});
  EXPECT_EQ(page.objectName(), "voice.conversation.root");
  EXPECT_EQ(page.composerEditor()->objectName(), "voice.conversation.composer");
  EXPECT_EQ(page.composerEditor()->accessibleName(), "Message to local AI");
  EXPECT_TRUE(page.headerTitle()->isVisible());
  EXPECT_EQ(page.headerTitle()->text(), "AI Chat");
  EXPECT_FALSE(page.selector()->isVisible());
  EXPECT_TRUE(page.emptyState()->isVisible());
  EXPECT_FALSE(page.sendButton()->isEnabled());

  page.composerEditor()->setFocus();
  QTest::keyClicks(page.composerEditor(), "What is local?");
  EXPECT_EQ(store->draft(), "What is local?");
  EXPECT_EQ(page.counter()->text(), "14 / 4000");
  EXPECT_TRUE(page.sendButton()->isEnabled());
  QTest::keyClick(page.composerEditor(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(responder.waitForCalls(1));
  flushEvents();
  EXPECT_EQ(responder.calls().at(0).question, "What is local?");
  EXPECT_EQ(responder.calls().at(0).localeIdentifier, "en-US");
  EXPECT_EQ(store->draft(), "What is local?");  // Ctrl+Return added no line
  EXPECT_TRUE(page.pendingBlock()->isVisible());
  EXPECT_EQ(page.pendingQuestion()->text(), "What is local?");
  EXPECT_TRUE(page.emptyState()->isVisible());
  EXPECT_TRUE(page.stopButton()->isVisible());
  EXPECT_FALSE(page.sendButton()->isVisible());

  answer("On this machine.");
  EXPECT_FALSE(page.pendingBlock()->isVisible());
  EXPECT_TRUE(page.selector()->isVisible());
  EXPECT_FALSE(page.headerTitle()->isVisible());
  EXPECT_EQ(pickerTitles(), std::vector<QString>{"What is local?"});
  EXPECT_EQ(page.selector()->currentIndex(), 0);
  EXPECT_EQ(page.selector()->objectName(), "voice.conversation.selector");
  EXPECT_FALSE(page.emptyState()->isVisible());
  EXPECT_EQ(page.composerEditor()->toPlainText(), "");
  EXPECT_TRUE(page.sendButton()->isVisible());
}

TEST_F(ConversationViewTest, PickerChoiceSelectsAndNotesFollow) {
  VoiceConversationArchive archive;
  archive.conversations = {conversationWith(1), conversationWith(2)};
  archive.conversations[0].notes = "Older notes";
  archive.conversations[1].notes = "Newer notes";
  archive.selectedID = archive.conversations[1].id;
  auto& page = show();
  finishLoad(archive);
  EXPECT_EQ(pickerTitles(), (std::vector<QString>{"Question 0", "Question 0"}));
  EXPECT_EQ(page.selector()->currentIndex(), 0);  // newest first
  EXPECT_FALSE(page.notesContent()->isVisible());
  QTest::mouseClick(page.notesToggle(), Qt::LeftButton);
  EXPECT_TRUE(page.notesContent()->isVisible());
  EXPECT_EQ(page.notesEditor()->toPlainText(), "Newer notes");
  EXPECT_EQ(page.notesEditor()->accessibleName(), "Conversation notes");
  EXPECT_FALSE(page.saveNotesButton()->isEnabled());
  page.notesEditor()->setFocus();
  QTest::keyClicks(page.notesEditor(), "!");
  EXPECT_TRUE(page.saveNotesButton()->isEnabled());

  page.selector()->activated(1);
  persistence.finishSave();
  flushEvents();
  EXPECT_EQ(store->archive().selectedID, archive.conversations[0].id);
  EXPECT_EQ(page.selector()->currentIndex(), 1);
  EXPECT_EQ(page.notesEditor()->toPlainText(), "Older notes");
  EXPECT_EQ(page.turnsColumn()->layout()->count(), 1);
}

TEST_F(ConversationViewTest, DeleteConfirmationCancelThenDeleteAll) {
  VoiceConversationArchive archive;
  archive.conversations = {conversationWith(1), conversationWith(1)};
  archive.selectedID = archive.conversations[0].id;
  auto& page = show();
  finishLoad(archive);
  EXPECT_EQ(page.deleteMenuButton()->accessibleName(), "Delete conversation history?");
  const auto actions = page.deleteMenuButton()->menu()->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), "Delete this conversation");
  EXPECT_EQ(actions[1]->text(), "Delete all conversations");

  actions[0]->trigger();
  ASSERT_TRUE(page.deleteConfirmation());
  QMessageBox* box = page.deleteConfirmation();
  EXPECT_TRUE(processEventsUntil([&] { return box->isVisible(); }));
  EXPECT_TRUE(box->isModal());
  EXPECT_EQ(box->text(), "Delete conversation history?");
  EXPECT_EQ(box->informativeText(), "Deleted conversations and their notes cannot be restored in KivVoice.");
  QTest::mouseClick(box->findChild<QPushButton*>("voice.conversation.delete.cancel"), Qt::LeftButton);
  flushEvents();
  EXPECT_FALSE(page.deleteConfirmation());
  EXPECT_FALSE(persistence.hasPendingSave());

  actions[1]->trigger();
  box = page.deleteConfirmation();
  ASSERT_TRUE(box);
  QTest::mouseClick(box->findChild<QPushButton*>("voice.conversation.delete.confirm"), Qt::LeftButton);
  ASSERT_TRUE(persistence.hasPendingSave());
  persistence.finishSave();
  flushEvents();
  EXPECT_TRUE(store->archive().conversations.empty());
  EXPECT_TRUE(page.headerTitle()->isVisible());
  EXPECT_FALSE(page.deleteMenuButton()->isEnabled());
}

TEST_F(ConversationViewTest, WithoutAModelTheSetUpButtonOpensLocalAIAndSendStaysDisabled) {
  modelURL.reset();
  auto& page = show();
  finishLoad({});
  EXPECT_TRUE(page.setUpButton()->isVisible());
  EXPECT_EQ(page.setUpButton()->text(), "Set up Gemma in Local AI");
  QTest::keyClicks(page.composerEditor(), "Hello");
  EXPECT_FALSE(page.sendButton()->isEnabled());
  QTest::keyClick(page.composerEditor(), Qt::Key_Return, Qt::ControlModifier);
  QTest::mouseClick(page.setUpButton(), Qt::LeftButton);
  EXPECT_EQ(openedModels, 1);
  EXPECT_TRUE(responder.calls().empty());
  EXPECT_EQ(retries, 0);
}

TEST_F(ConversationViewTest, LoadFailureShowsRetryWhichEnablesThePage) {
  auto& page = show();
  persistence.finishLoad(std::unexpected(VoiceConversationError::storageUnavailable));
  flushEvents();
  EXPECT_TRUE(page.errorLine()->isVisible());
  EXPECT_TRUE(page.retryButton()->isVisible());
  EXPECT_FALSE(page.headerRow()->isEnabled());
  EXPECT_FALSE(page.composerEditor()->isEnabled());
  QTest::mouseClick(page.retryButton(), Qt::LeftButton);
  finishLoad({});
  EXPECT_FALSE(page.errorLine()->isVisible());
  EXPECT_FALSE(page.retryButton()->isVisible());
  EXPECT_TRUE(page.headerRow()->isEnabled());
  EXPECT_TRUE(page.composerEditor()->isEnabled());
}

// A long conversation is drawn from its newest turns; reaching the top draws the turns before,
// and the turn that was at the top stays in view.
TEST_F(ConversationViewTest, LongConversationsAreDrawnNewestFirstInWindows) {
  VoiceConversationArchive archive;
  archive.conversations = {conversationWith(100)};
  archive.selectedID = archive.conversations[0].id;
  auto& page = show();
  finishLoad(archive);
  const auto window = VoiceConversationView::turnWindow;
  EXPECT_EQ(page.drawnTurnCount(), window);
  EXPECT_EQ(page.firstDrawnTurn(), 100 - window);
  EXPECT_EQ(page.turnsColumn()->layout()->count(), static_cast<int>(window));

  auto* bar = page.transcriptArea()->verticalScrollBar();
  ASSERT_TRUE(processEventsUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);  // not yet at the top
  EXPECT_EQ(page.drawnTurnCount(), window);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(page.drawnTurnCount(), 2 * window);
  EXPECT_EQ(page.firstDrawnTurn(), 100 - 2 * window);
  EXPECT_TRUE(processEventsUntil([&] { return bar->value() > 0; }));
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(page.firstDrawnTurn(), 0u);
  EXPECT_EQ(page.drawnTurnCount(), 100u);
}

TEST_F(ConversationViewTest, SymbolsMapToIconsWithAFallback) {
  for (const char* symbol : {"plus", "trash", "bubble.left.and.bubble.right", "person.fill", "sparkles"}) {
    EXPECT_FALSE(conversationSymbolThemeName(symbol).empty()) << symbol;
    EXPECT_FALSE(conversationSymbolIcon(symbol).isNull()) << symbol;
  }
  EXPECT_TRUE(conversationSymbolThemeName("no.such.symbol").empty());
  EXPECT_FALSE(conversationSymbolIcon("no.such.symbol").isNull());
}

// The page generating an answer, drawn to a PNG: the parts stack from top to bottom and the
// picture is not blank.
TEST_F(ConversationViewTest, ScreenshotWhileGenerating) {
  VoiceConversationArchive archive;
  archive.conversations = {conversationWith(3)};
  archive.selectedID = archive.conversations[0].id;
  auto& page = show(QSize(720, 720));
  finishLoad(archive);
  QTest::keyClicks(page.composerEditor(), "And the next step?");
  QTest::mouseClick(page.sendButton(), Qt::LeftButton);
  ASSERT_TRUE(responder.waitForCalls(1));
  ASSERT_TRUE(processEventsUntil([&] {
    return page.transcriptArea()->verticalScrollBar()->value() == page.transcriptArea()->verticalScrollBar()->maximum() &&
           page.transcriptArea()->verticalScrollBar()->maximum() > 0;
  }));
  ASSERT_TRUE(page.pendingBlock()->isVisible());

  const std::vector<QWidget*> stack = {page.header(), page.topDivider(), page.transcriptArea(), page.bottomDivider(),
                                       page.composer()};
  for (std::size_t i = 0; i + 1 < stack.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(stack[i]->geometry().bottom(), stack[i + 1]->geometry().top());
    EXPECT_EQ(stack[i]->width(), page.width());
  }
  EXPECT_EQ(page.header()->geometry().top(), 0);
  EXPECT_EQ(page.composer()->geometry().bottom(), page.height() - 1);
  EXPECT_GT(page.transcriptArea()->height(), page.header()->height());

  const QImage image = page.grab().toImage();
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 8u);
#ifdef KIV_SCREENSHOT_DIR
  fs::create_directories(KIV_SCREENSHOT_DIR);
  EXPECT_TRUE(image.save(QString::fromStdString(std::string(KIV_SCREENSHOT_DIR) + "/ai-chat-generating.png")));
#endif
}

TEST(ConversationPageInContent, TheConversationSectionShowsThePageAndSetUpOpensLocalAI) {
  testing::offscreenApplication();
  ManualExecutor main;
  HeldPersistence persistence;
  HeldResponder responder;
  VoiceConversationStore store(main, persistence, responder);
  SimulatedVoiceAppController model;
  model.chatStore = &store;
  model.transcript = "Last dictation";
  InMemoryPreferencesStore defaults;
  {
    VoiceContentView content(VoiceContentView::Context{model, defaults, [](std::string_view) {},
                                                       [](std::string_view) {}, [] {}});
    content.resize(1000, 680);
    content.show();
    content.select(VoiceAppSection::conversation);
    flushEvents();
    VoiceConversationView* page = content.conversationView();
    ASSERT_TRUE(page);
    EXPECT_EQ(content.pageWidget(), page);
    persistence.finishLoad(VoiceConversationArchive{});
    flushEvents();
    EXPECT_TRUE(page->setUpButton()->isVisible());
    EXPECT_TRUE(page->lastDictationButton()->isVisible());

    // The controller's announcements reach the page.
    model.mode = VoiceInteractionMode::conductor;
    model.gemmaModel = kModel;
    model.publish();
    EXPECT_FALSE(page->lastDictationButton()->isVisible());
    EXPECT_FALSE(page->setUpButton()->isVisible());
    QTest::keyClicks(page->composerEditor(), "Hi");
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    EXPECT_EQ(model.count("retryGemmaRuntime"), 1);  // the model was not active
    ASSERT_TRUE(responder.waitForCalls(1));
    EXPECT_EQ(responder.calls().at(0).localeIdentifier, "en-US");

    model.gemmaModel.reset();
    model.publish();
    store.stop();
    flushEvents();
    QTest::mouseClick(page->setUpButton(), Qt::LeftButton);
    flushEvents();
    EXPECT_EQ(content.section(), VoiceAppSection::localAI);
  }
  responder.close();
  flushEvents();
  main.runUntilIdle();
}

}  // namespace
}  // namespace kiv
