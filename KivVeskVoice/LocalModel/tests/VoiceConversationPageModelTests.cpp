#include "KivVeskVoice/LocalModel/VoiceConversationPageModel.h"

#include "KivVeskVoice/LocalModel/tests/ConversationStoreFakes.h"
#include "common/ManualExecutor.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <memory>

namespace kiv {
namespace {

namespace fs = std::filesystem;
namespace Rules = VoiceConversationPageRules;
using B = VoiceConversationSendBlocker;
using testing::HeldPersistence;
using testing::HeldResponder;

const fs::path kModel = "/models/gemma-4.gguf";
const VoiceConversationDate kDate = VoiceConversationClock::fromUnixSeconds(1700000000);

VoiceConversation conversationWith(std::size_t turns, std::string notes = {}, std::string firstQuestion = "Q0") {
  VoiceConversation conversation{Uuid::random(), kDate, std::move(notes), {}};
  for (std::size_t i = 0; i < turns; ++i) {
    conversation.turns.push_back({Uuid::random(), kDate, i == 0 ? firstQuestion : "Q" + std::to_string(i), "A"});
  }
  return conversation;
}

// ---- Pure rules ------------------------------------------------------------------------------

// Inputs of a loaded, idle page with a model file and one selected conversation of one turn.
struct PageState {
  VoiceConversationArchive archive;
  VoiceConversationPageInputs in;
  PageState() {
    archive.conversations = {conversationWith(1, "", "First"), conversationWith(0)};
    archive.selectedID = archive.conversations[0].id;
    in.archive = &archive;
    in.isLoaded = true;
    in.modelURL = kModel;
    in.draft = "Hello";
  }
};

struct Situation {
  const char* name;
  std::function<void(PageState&)> arrange;
  // What is shown.
  bool picker, notesGroup, emptyState, pending, errorLine, retry, setUp, stop;
  // What is enabled.
  bool headerRow, deleteMenu, editor, lastDictation, stopEnabled;
  std::optional<B> blocker;
};

TEST(VoiceConversationPageRulesTest, StateTableOfTheStoreAndTheModel) {
  const std::vector<Situation> situations = {
      {"loading", [](PageState& s) { s.archive = {}; s.in.isLoaded = false; },
       false, false, true, false, false, false, false, false,
       false, false, false, false, false, B::notLoaded},
      {"load failed", [](PageState& s) { s.archive = {}; s.in.isLoaded = false; s.in.errorMessage = "Unreadable."; },
       false, false, true, false, true, true, false, false,
       false, false, false, false, false, B::notLoaded},
      {"no model", [](PageState& s) { s.in.modelURL.reset(); },
       true, true, false, false, false, false, true, false,
       true, true, true, true, false, B::noModel},
      {"no conversation", [](PageState& s) { s.archive = {}; },
       false, false, true, false, false, false, false, false,
       true, false, true, true, false, std::nullopt},
      {"empty conversation", [](PageState& s) { s.archive.selectedID = s.archive.conversations[1].id; },
       true, true, true, false, false, false, false, false,
       true, true, true, true, false, std::nullopt},
      {"generating", [](PageState& s) { s.in.isGenerating = true; s.in.pendingQuestion = "Why?"; },
       true, true, false, true, false, false, false, true,
       true, true, true, false, true, std::nullopt},
      {"saving", [](PageState& s) { s.in.isGenerating = true; s.in.isSaving = true; },
       true, true, false, true, false, false, false, true,
       false, false, true, false, false, B::saving},
      {"busy", [](PageState& s) { s.in.session.isBusy = true; },
       true, true, false, false, false, false, false, false,
       true, true, true, true, false, B::sessionBusy},
      {"last session a Conductor command",
       [](PageState& s) { s.in.session.interactionMode = VoiceInteractionMode::conductor; },
       true, true, false, false, false, false, false, false,
       true, true, true, false, false, std::nullopt},
      {"store error", [](PageState& s) { s.in.errorMessage = "Could not save."; },
       true, true, false, false, true, false, false, false,
       true, true, true, true, false, std::nullopt},
  };
  for (const auto& c : situations) {
    SCOPED_TRACE(c.name);
    PageState s;
    s.in.session.finalTranscript = "Last words";
    c.arrange(s);
    s.in.archive = &s.archive;
    const auto page = Rules::page(s.in);
    EXPECT_EQ(page.header.showsPicker(), c.picker);
    EXPECT_EQ(page.notes.isShown, c.notesGroup);
    EXPECT_EQ(page.transcript.emptyState.has_value(), c.emptyState);
    EXPECT_EQ(page.transcript.pending.has_value(), c.pending);
    EXPECT_EQ(page.composer.errorLine.has_value(), c.errorLine);
    EXPECT_EQ(page.composer.showsRetry, c.retry);
    EXPECT_EQ(page.composer.showsSetUp, c.setUp);
    EXPECT_EQ(page.composer.showsStop, c.stop);
    EXPECT_EQ(page.header.rowEnabled, c.headerRow);
    EXPECT_EQ(page.header.deleteMenuEnabled, c.deleteMenu);
    EXPECT_EQ(page.composer.editorEnabled, c.editor);
    EXPECT_EQ(page.composer.lastDictationEnabled, c.lastDictation);
    EXPECT_EQ(page.composer.stopEnabled, c.stopEnabled);
    EXPECT_EQ(page.composer.sendBlocker, c.blocker);
  }
}

TEST(VoiceConversationPageRulesTest, HeaderListsNewestFirstWithTitlesOrShowsAIChat) {
  PageState s;
  const auto header = Rules::header(s.in);
  ASSERT_EQ(header.pickerItems.size(), 2u);
  EXPECT_EQ(header.pickerItems[0], (VoiceConversationPickerItem{s.archive.conversations[1].id, "New conversation"}));
  EXPECT_EQ(header.pickerItems[1], (VoiceConversationPickerItem{s.archive.conversations[0].id, "First"}));
  EXPECT_EQ(header.selection, s.archive.conversations[0].id);

  s.archive = {};
  const auto empty = Rules::header(s.in);
  EXPECT_FALSE(empty.showsPicker());
  EXPECT_EQ(empty.title, "AI Chat");
  EXPECT_FALSE(empty.deleteMenuEnabled);
  EXPECT_TRUE(empty.rowEnabled);
}

TEST(VoiceConversationPageRulesTest, TranscriptShowsTurnsInOrderThenThePendingQuestion) {
  PageState s;
  s.archive.conversations[0] = conversationWith(3);
  s.archive.selectedID = s.archive.conversations[0].id;
  s.in.isGenerating = true;
  s.in.pendingQuestion = "And then?";
  const auto t = Rules::transcript(s.in);
  ASSERT_EQ(t.turns.size(), 3u);
  EXPECT_EQ(t.turns[2].id, s.archive.conversations[0].turns[2].id);
  EXPECT_EQ(t.turns[0].question, (VoiceConversationMessage{"You", "person.fill", "Q0"}));
  EXPECT_EQ(t.turns[0].answer, (VoiceConversationMessage{"Local AI", "sparkles", "A"}));
  EXPECT_EQ(t.pending, (VoiceConversationMessage{"You", "person.fill", "And then?"}));
  EXPECT_EQ(t.thinkingText, "Thinking locally with conversation context…");
  EXPECT_FALSE(t.emptyState);

  // A first question on a fresh history: the empty state stays above the pending question.
  s.archive = {};
  const auto fresh = Rules::transcript(s.in);
  EXPECT_TRUE(fresh.emptyState);
  EXPECT_TRUE(fresh.pending);
}

TEST(VoiceConversationPageRulesTest, DraftCounterAndItsLimit) {
  struct Case {
    const char* name;
    std::string draft;
    std::string counter;
    std::optional<B> blocker;
  };
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character, five scalars
  const std::vector<Case> cases = {
      {"4000 scalars", std::string(4000, 'a'), "4000 / 4000", std::nullopt},
      {"4001 scalars", std::string(4001, 'a'), "4001 / 4000", B::draftTooLong},
      {"4000 scalars of which spaces count too", std::string(3999, 'a') + " ", "4000 / 4000", std::nullopt},
      {"only white space and line breaks", " \n\t\r\n ", "6 / 4000", B::emptyDraft},
      {"an emoji of several scalars", family, "5 / 4000", std::nullopt},
      {"empty", "", "0 / 4000", B::emptyDraft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageState s;
    s.in.draft = c.draft;
    const auto composer = Rules::composer(s.in);
    EXPECT_EQ(composer.counter, c.counter);
    EXPECT_EQ(composer.sendBlocker, c.blocker);
  }
}

TEST(VoiceConversationPageRulesTest, SendConditionsAreTestedInOrder) {
  PageState s;
  s.in.isLoaded = false;
  s.in.isSaving = true;
  s.in.session.isBusy = true;
  s.in.modelURL.reset();
  s.in.draft = std::string(4001, 'a');
  const std::vector<std::pair<B, std::function<void()>>> steps = {
      {B::notLoaded, [&] { s.in.isLoaded = true; }},
      {B::saving, [&] { s.in.isSaving = false; }},
      {B::sessionBusy, [&] { s.in.session.isBusy = false; }},
      {B::noModel, [&] { s.in.modelURL = kModel; }},
      {B::draftTooLong, [&] { s.in.draft = "  "; }},
      {B::emptyDraft, [&] { s.in.draft = "Hi"; }},
  };
  for (const auto& [blocker, fix] : steps) {
    EXPECT_EQ(Rules::sendBlocker(s.in), blocker);
    fix();
  }
  EXPECT_EQ(Rules::sendBlocker(s.in), std::nullopt);
}

TEST(VoiceConversationPageRulesTest, LastDictationIsOfferedOnlyAfterADictationWithText) {
  PageState s;
  EXPECT_FALSE(Rules::composer(s.in).offersLastDictation);  // no final transcript
  s.in.session.finalTranscript = "Words";
  EXPECT_TRUE(Rules::composer(s.in).offersLastDictation);
  s.in.session.interactionMode = VoiceInteractionMode::conductor;
  EXPECT_FALSE(Rules::composer(s.in).offersLastDictation);

  EXPECT_EQ(Rules::appendingLastDictation("", " Words "), " Words ");
  EXPECT_EQ(Rules::appendingLastDictation("a", "Words"), "a\nWords");
}

TEST(VoiceConversationPageRulesTest, SendLoadsTheModelUnlessItIsActive) {
  EXPECT_TRUE(Rules::sendRetriesRuntime(GemmaRuntimeState::Unavailable{}));
  EXPECT_TRUE(Rules::sendRetriesRuntime(GemmaRuntimeState::Verified{}));
  EXPECT_TRUE(Rules::sendRetriesRuntime(GemmaRuntimeState::Loading{}));
  EXPECT_TRUE(Rules::sendRetriesRuntime(GemmaRuntimeState::LoadFailed{"x"}));
  EXPECT_FALSE(Rules::sendRetriesRuntime(GemmaRuntimeState::Active{}));
}

TEST(VoiceConversationPageRulesTest, ScrollTrackerFiresOnChangesOnlyAfterTheFirstValue) {
  VoiceConversationScrollTracker tracker;
  EXPECT_FALSE(tracker.update({2, false}));
  EXPECT_FALSE(tracker.update({2, false}));
  EXPECT_TRUE(tracker.update({2, true}));
  EXPECT_TRUE(tracker.update({3, false}));
  EXPECT_TRUE(tracker.update({std::nullopt, false}));  // no selection is a value of its own
  EXPECT_TRUE(tracker.update({0, false}));
}

// ---- The presenter over the real store -------------------------------------------------------

class VoiceConversationPageTest : public ::testing::Test {
 protected:
  VoiceConversationPageTest() {
    store = std::make_unique<VoiceConversationStore>(main, persistence, responder);
    session.selectedLanguageIdentifier = "en-US";
  }
  ~VoiceConversationPageTest() override {
    responder.close();
    page.reset();
    store.reset();
    main.runUntilIdle();
  }

  void makePage() {
    page = std::make_unique<VoiceConversationPage>(VoiceConversationPage::Context{
        *store, [this] { return session; }, [this] { ++retries; }, [this] { return modelURL; },
        [this] { ++openedModels; }});
    updates = page->updated.connect([this](std::uint8_t parts, bool scrolls) {
      lastParts = parts;
      if (scrolls) ++scrolled;
    });
  }
  void showLoaded(VoiceConversationArchive archive) {
    makePage();
    page->shown();
    persistence.finishLoad(std::move(archive));
    ASSERT_TRUE(store->isLoaded());
  }
  void finishSave() {
    persistence.finishSave();
    main.runUntilIdle();
  }

  ManualExecutor main;
  HeldPersistence persistence;
  HeldResponder responder;
  std::unique_ptr<VoiceConversationStore> store;
  VoiceConversationSessionValues session;
  std::optional<fs::path> modelURL = kModel;
  int retries = 0;
  int openedModels = 0;
  int scrolled = 0;
  std::uint8_t lastParts = 0;
  std::unique_ptr<VoiceConversationPage> page;
  Connection updates;
};

TEST_F(VoiceConversationPageTest, UseLastDictationAppendsToTheDraft) {
  session.finalTranscript = "Dictated text";
  showLoaded({});
  page->useLastDictation();
  EXPECT_EQ(store->draft(), "Dictated text");

  page->setDraft("a");
  page->useLastDictation();
  EXPECT_EQ(store->draft(), "a\nDictated text");
  EXPECT_EQ(page->model().composer.counter, "15 / 4000");
}

TEST_F(VoiceConversationPageTest, NotesFollowTheSelectionAndRevertingDisablesSave) {
  VoiceConversationArchive archive;
  archive.conversations = {conversationWith(1, "First notes"), conversationWith(1, "Second notes")};
  archive.selectedID = archive.conversations[0].id;
  const Uuid second = archive.conversations[1].id;
  showLoaded(archive);
  EXPECT_EQ(page->locals().notes, "First notes");
  EXPECT_FALSE(page->model().notes.saveEnabled);

  page->setNotes("First notes, changed");
  EXPECT_TRUE(page->model().notes.saveEnabled);
  page->setNotes("First notes");
  EXPECT_FALSE(page->model().notes.saveEnabled);

  page->setNotes("Unsaved");
  page->choose(second);
  finishSave();
  EXPECT_EQ(page->locals().notes, "Second notes");
  EXPECT_FALSE(page->model().notes.saveEnabled);

  page->choose(std::nullopt);  // a choice of no item does nothing
  EXPECT_FALSE(persistence.hasPendingSave());
}

TEST_F(VoiceConversationPageTest, SavedNotesReachTheStore) {
  VoiceConversationArchive archive;
  archive.conversations = {conversationWith(0, "Old")};
  archive.selectedID = archive.conversations[0].id;
  showLoaded(archive);
  page->setShowsNotes(true);
  EXPECT_TRUE(page->model().notes.isExpanded);
  page->setNotes("New");
  page->saveNotes();
  EXPECT_FALSE(page->model().notes.saveEnabled);  // saving
  finishSave();
  EXPECT_EQ(store->selectedConversation()->notes, "New");
  EXPECT_FALSE(page->model().notes.saveEnabled);  // equal to what is stored
}

TEST_F(VoiceConversationPageTest, CancelThenDeleteAllDeletesEveryConversation) {
  VoiceConversationArchive archive;
  archive.conversations = {conversationWith(1), conversationWith(1), conversationWith(1)};
  archive.selectedID = archive.conversations[1].id;
  showLoaded(archive);

  page->askToDeleteSelected();
  EXPECT_TRUE(page->model().deleteConfirmation.isPresented);
  EXPECT_EQ(page->model().deleteConfirmation.title, "Delete conversation history?");
  EXPECT_EQ(page->model().deleteConfirmation.message,
            "Deleted conversations and their notes cannot be restored in KivVoice.");
  page->cancelDelete();
  EXPECT_FALSE(page->model().deleteConfirmation.isPresented);
  EXPECT_FALSE(persistence.hasPendingSave());

  page->askToDeleteAll();
  page->confirmDelete();
  EXPECT_FALSE(page->model().deleteConfirmation.isPresented);
  EXPECT_TRUE(page->locals().deletesAll);  // not reset
  finishSave();
  EXPECT_TRUE(store->archive().conversations.empty());
  EXPECT_FALSE(page->model().header.showsPicker());
}

TEST_F(VoiceConversationPageTest, DeleteThisConversationRemovesOnlyTheSelectedOne) {
  VoiceConversationArchive archive;
  archive.conversations = {conversationWith(1), conversationWith(1)};
  archive.selectedID = archive.conversations[0].id;
  const Uuid kept = archive.conversations[1].id;
  showLoaded(archive);
  page->askToDeleteSelected();
  page->confirmDelete();
  finishSave();
  ASSERT_EQ(store->archive().conversations.size(), 1u);
  EXPECT_EQ(store->archive().conversations[0].id, kept);
}

TEST_F(VoiceConversationPageTest, ASuccessfulRetryEnablesThePage) {
  makePage();
  page->shown();
  persistence.finishLoad(std::unexpected(VoiceConversationError::storageUnavailable));
  const auto& failed = page->model();
  EXPECT_TRUE(failed.composer.showsRetry);
  EXPECT_FALSE(failed.header.rowEnabled);
  EXPECT_FALSE(failed.composer.editorEnabled);

  page->retry();
  persistence.finishLoad(VoiceConversationArchive{});
  const auto& loaded = page->model();
  EXPECT_FALSE(loaded.composer.errorLine);
  EXPECT_FALSE(loaded.composer.showsRetry);
  EXPECT_TRUE(loaded.header.rowEnabled);
  EXPECT_TRUE(loaded.composer.editorEnabled);
  EXPECT_EQ(persistence.loadCount, 2);
}

TEST_F(VoiceConversationPageTest, SendReadsTheRuntimeLanguageAndModelWhenPressed) {
  showLoaded({});
  session.gemmaRuntimeState = GemmaRuntimeState::Verified{};
  page->sessionChanged();
  page->setDraft("  Where are we?  ");
  session.selectedLanguageIdentifier = "de-DE";  // changed after the page last looked
  modelURL = "/models/other.gguf";
  page->send();
  ASSERT_TRUE(responder.waitForCalls(1));
  EXPECT_EQ(retries, 1);
  const auto call = responder.calls().at(0);
  EXPECT_EQ(call.question, "Where are we?");
  EXPECT_EQ(call.localeIdentifier, "de-DE");
  EXPECT_EQ(call.modelURL, "/models/other.gguf");
  EXPECT_TRUE(page->model().composer.showsStop);
  EXPECT_EQ(page->model().transcript.pending->text, "Where are we?");
}

TEST_F(VoiceConversationPageTest, SendWithAnActiveModelDoesNotReload) {
  session.gemmaRuntimeState = GemmaRuntimeState::Active{};
  showLoaded({});
  page->setDraft("Hi");
  page->send();
  ASSERT_TRUE(responder.waitForCalls(1));
  EXPECT_EQ(retries, 0);
}

TEST_F(VoiceConversationPageTest, DisabledSendAndSetUpButton) {
  modelURL.reset();
  showLoaded({});
  page->setDraft("Hi");
  EXPECT_EQ(page->model().composer.sendBlocker, B::noModel);
  page->send();
  EXPECT_EQ(retries, 0);
  EXPECT_TRUE(responder.calls().empty());
  page->openModels();
  EXPECT_EQ(openedModels, 1);

  modelURL = kModel;
  session.isBusy = true;  // a dictation is recording
  page->sessionChanged();
  EXPECT_EQ(page->model().composer.sendBlocker, B::sessionBusy);
  EXPECT_TRUE(page->model().composer.editorEnabled);
}

TEST_F(VoiceConversationPageTest, ScrollsOnlyWhenTheTurnCountOrGeneratingChanges) {
  VoiceConversationArchive archive;
  archive.conversations = {conversationWith(2)};
  archive.selectedID = archive.conversations[0].id;
  showLoaded(archive);
  scrolled = 0;
  // Shown anew over the loaded store: no scroll at first show.
  makePage();
  EXPECT_EQ(scrolled, 0);
  page->setDraft("Next?");
  page->setNotes("n");
  page->setShowsNotes(true);
  session.isBusy = true;
  page->sessionChanged();
  EXPECT_EQ(scrolled, 0);

  session.isBusy = false;
  page->sessionChanged();
  page->send();
  EXPECT_EQ(scrolled, 1);  // generating started
  ASSERT_TRUE(responder.waitForCalls(1));
  responder.reply("Answer");
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return persistence.hasPendingSave(); }, std::chrono::seconds(10)));
  finishSave();
  EXPECT_EQ(store->selectedConversation()->turns.size(), 3u);
  EXPECT_EQ(scrolled, 3);  // the new turn, then generating ended
}

TEST_F(VoiceConversationPageTest, ADraftChangeDoesNotRebuildTheTranscript) {
  VoiceConversationArchive archive;
  archive.conversations = {conversationWith(50)};
  archive.selectedID = archive.conversations[0].id;
  showLoaded(archive);
  const auto builds = page->transcriptBuilds();
  page->setDraft("typing");
  EXPECT_EQ(lastParts, VoiceConversationPage::composerPart);
  EXPECT_EQ(page->transcriptBuilds(), builds);
  EXPECT_EQ(page->model().composer.counter, "6 / 4000");
  EXPECT_EQ(page->model(), Rules::page(page->inputs()));  // the parts agree with a full build
}

TEST_F(VoiceConversationPageTest, AfterTheFirstAnswerThePickerShowsTheNewConversation) {
  showLoaded({});
  EXPECT_EQ(page->model().header.title, "AI Chat");
  page->setDraft("First question");
  page->send();
  ASSERT_TRUE(responder.waitForCalls(1));
  responder.reply("First answer");
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return persistence.hasPendingSave(); }, std::chrono::seconds(10)));
  finishSave();
  const auto& header = page->model().header;
  ASSERT_TRUE(header.showsPicker());
  EXPECT_EQ(header.pickerItems[0].title, "First question");
  EXPECT_EQ(header.selection, header.pickerItems[0].id);
  EXPECT_EQ(store->draft(), "");
  EXPECT_EQ(page->model(), Rules::page(page->inputs()));
}

}  // namespace
}  // namespace kiv
