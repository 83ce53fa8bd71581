#include "KivVeskVoice/LocalModel/VoiceConversationStore.h"

#include "KivVeskVoice/LocalModel/VoiceConversationPersistence.h"
#include "KivVeskVoice/LocalModel/tests/ConversationStoreFakes.h"
#include "KivVeskVoice/LocalModel/tests/PersistenceCalls.h"
#include "common/ManualExecutor.h"
#include "common/tests/TempFolder.h"
#include "platform/sim/SimulatedKeychain.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <memory>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using Store = VoiceConversationStore;
using testing::HeldPersistence;
using testing::HeldResponder;

const fs::path kModel = "/models/gemma-4.gguf";
const VoiceConversationDate kDate = VoiceConversationClock::fromUnixSeconds(1700000000);

const std::string kLimit = localizedDescription(VoiceConversationError::storageLimit);
const std::string kUnavailable = localizedDescription(VoiceConversationError::storageUnavailable);
const std::string kTooLong = localizedDescription(VoiceConversationError::inputTooLong);
const std::string kNotesTooLong = "Keep conversation notes within 2,000 characters.";

VoiceConversation conversationWith(std::size_t turns, std::string notes = {}) {
  VoiceConversation conversation{Uuid::random(), kDate, std::move(notes), {}};
  for (std::size_t i = 0; i < turns; ++i) {
    conversation.turns.push_back({Uuid::random(), kDate, "Question " + std::to_string(i), "Answer"});
  }
  return conversation;
}

// `selected` indexes the conversation to select; none leaves the selection absent.
VoiceConversationArchive archiveOf(std::vector<VoiceConversation> conversations,
                                   std::optional<std::size_t> selected = std::nullopt) {
  VoiceConversationArchive archive;
  archive.conversations = std::move(conversations);
  if (selected) archive.selectedID = archive.conversations.at(*selected).id;
  return archive;
}

VoiceConversationArchive manyConversations(std::size_t count) {
  std::vector<VoiceConversation> all;
  for (std::size_t i = 0; i < count; ++i) all.push_back(conversationWith(0));
  return archiveOf(std::move(all), count - 1);
}

class VoiceConversationStoreTest : public ::testing::Test {
 protected:
  VoiceConversationStoreTest() { remake(); }
  ~VoiceConversationStoreTest() override { tearDownStore(); }

  // A fresh store, persistence and responder; without `honoursStop` a stopped answer still
  // arrives, late.
  void remake(bool honoursStop = true) {
    tearDownStore();
    persistence = std::make_unique<HeldPersistence>();
    responder = std::make_unique<HeldResponder>(honoursStop);
    store = std::make_unique<Store>(main, *persistence, *responder);
    returned = 0;
  }
  void tearDownStore() {
    if (responder) responder->close();
    store.reset();
    main.runUntilIdle();
  }

  void loadWith(VoiceConversationArchive archive) {
    store->load();
    persistence->finishLoad(std::move(archive));
    ASSERT_TRUE(store->isLoaded());
  }

  // Sends `draft` and waits until the responder has been asked.
  void send(const std::string& draft) {
    store->setDraft(draft);
    const auto before = responder->calls().size();
    store->send("en-US", kModel);
    ASSERT_TRUE(store->isGenerating());
    ASSERT_TRUE(responder->waitForCalls(before + 1));
  }
  // Lets the responder's next result reach the store.
  void deliver() {
    ASSERT_TRUE(responder->waitForReturns(++returned));
    ASSERT_TRUE(main.waitForWork(std::chrono::seconds(30)));
    main.runUntilIdle();
  }
  void answer(HeldResponder::Reply reply) {
    responder->reply(std::move(reply));
    deliver();
  }

  ManualExecutor main;
  std::unique_ptr<HeldPersistence> persistence;
  std::unique_ptr<HeldResponder> responder;
  std::unique_ptr<Store> store;
  std::size_t returned = 0;
};

TEST_F(VoiceConversationStoreTest, BeforeALoadSucceedsEveryOperationDoesNothing) {
  const auto stored = archiveOf({conversationWith(1)}, 0);
  const std::vector<std::pair<std::string, std::function<void()>>> operations = {
      {"send", [&] { store->send("en-US", kModel); }},
      {"select", [&] { store->select(stored.conversations[0].id); }},
      {"newConversation", [&] { store->newConversation(); }},
      {"saveNotes", [&] { store->saveNotes("notes"); }},
      {"deleteSelected", [&] { store->deleteSelected(); }},
      {"deleteAll", [&] { store->deleteAll(); }},
  };
  store->setDraft("What is on Friday?");
  auto expectNothing = [&](const std::string& when, const std::optional<std::string>& message) {
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(when + ": " + name);
      operation();
      EXPECT_FALSE(store->isGenerating());
      EXPECT_FALSE(store->isSaving());
      EXPECT_EQ(store->errorMessage(), message);
      EXPECT_EQ(store->draft(), "What is on Friday?");
      EXPECT_EQ(store->archive(), VoiceConversationArchive{});
    }
    EXPECT_TRUE(persistence->saved.empty());
  };

  expectNothing("never loaded", std::nullopt);
  store->load();
  expectNothing("loading", std::nullopt);
  persistence->finishLoad(std::unexpected(VoiceConversationError::storageUnavailable));
  expectNothing("load failed", kUnavailable);
  main.runUntilIdle();
  EXPECT_TRUE(responder->calls().empty());
}

TEST_F(VoiceConversationStoreTest, AFailedLoadShowsUnavailableAndALaterLoadTriesAgain) {
  store->load();
  store->load();  // one load at a time
  EXPECT_EQ(persistence->loadCount, 1);
  // Whatever the persistence says, the user is told the history could not be opened.
  persistence->finishLoad(std::unexpected(VoiceConversationError::storageLimit));
  EXPECT_FALSE(store->isLoaded());
  EXPECT_EQ(store->errorMessage(), kUnavailable);

  store->load();
  EXPECT_EQ(persistence->loadCount, 2);
  const auto stored = archiveOf({conversationWith(2)}, 0);
  persistence->finishLoad(stored);
  EXPECT_TRUE(store->isLoaded());
  EXPECT_EQ(store->errorMessage(), std::nullopt);
  EXPECT_EQ(store->archive(), stored);
  ASSERT_NE(store->selectedConversation(), nullptr);
  EXPECT_EQ(*store->selectedConversation(), stored.conversations[0]);

  store->load();  // once loaded, never again
  EXPECT_EQ(persistence->loadCount, 2);
  EXPECT_TRUE(persistence->saved.empty());
}

TEST_F(VoiceConversationStoreTest, ALoadedArchiveOverALimitIsUnavailableAndTheStoreStaysUnloaded) {
  auto versionTwo = archiveOf({conversationWith(1)}, 0);
  versionTwo.version = 2;
  const std::vector<std::pair<std::string, VoiceConversationArchive>> cases = {
      {"version 2", versionTwo},
      {"101 conversations", manyConversations(101)},
      {"notes of 2001 scalars", archiveOf({conversationWith(0, std::string(2001, 'n'))}, 0)},
  };
  for (const auto& [name, archive] : cases) {
    SCOPED_TRACE(name);
    remake();
    store->load();
    persistence->finishLoad(archive);
    EXPECT_FALSE(store->isLoaded());
    EXPECT_EQ(store->errorMessage(), kUnavailable);  // not the limit's message
    EXPECT_EQ(store->archive(), VoiceConversationArchive{});
    store->newConversation();
    EXPECT_TRUE(persistence->saved.empty());
  }
}

TEST_F(VoiceConversationStoreTest, ADanglingSelectionIsRepairedOnLoadAndSavedOnlyWithTheNextChange) {
  const auto three = archiveOf({conversationWith(1), conversationWith(0), conversationWith(2)});
  auto deleted = three;
  deleted.selectedID = Uuid::random();
  const std::vector<std::pair<std::string, VoiceConversationArchive>> cases = {
      {"absent", three}, {"names a deleted conversation", deleted}, {"empty archive", VoiceConversationArchive{}}};
  for (const auto& [name, stored] : cases) {
    SCOPED_TRACE(name);
    remake();
    std::vector<Store::Property> published;
    auto connection = store->changed.connect([&](Store::Property p) { published.push_back(p); });
    loadWith(stored);
    EXPECT_NE(std::ranges::find(published, Store::Property::archive), published.end());
    EXPECT_TRUE(persistence->saved.empty());
    if (stored.conversations.empty()) {
      EXPECT_EQ(store->archive().selectedID, std::nullopt);
      EXPECT_EQ(store->selectedConversation(), nullptr);
      continue;
    }
    EXPECT_EQ(store->archive().selectedID, stored.conversations[2].id);
    EXPECT_EQ(store->selectedConversation(), &store->archive().conversations[2]);

    store->saveNotes("Keep answers short.");
    ASSERT_EQ(persistence->saved.size(), 1u);
    EXPECT_EQ(persistence->saved[0].selectedID, stored.conversations[2].id);
    EXPECT_EQ(persistence->saved[0].conversations[2].notes, "Keep answers short.");
  }
}

TEST_F(VoiceConversationStoreTest, ADraftOfOnlySpacesAndLineBreaksDoesNothing) {
  loadWith(archiveOf({conversationWith(1)}, 0));
  store->setDraft(" \n\t \r\n\u2028 ");
  store->send("en-US", kModel);
  EXPECT_FALSE(store->isGenerating());
  EXPECT_EQ(store->pendingQuestion(), "");
  EXPECT_EQ(store->errorMessage(), std::nullopt);
  EXPECT_EQ(store->draft(), " \n\t \r\n\u2028 ");
  main.runUntilIdle();
  EXPECT_TRUE(responder->calls().empty());
}

TEST_F(VoiceConversationStoreTest, AQuestionThatCannotBeAskedShowsItsMessageAndMakesNoRequest) {
  struct Case {
    std::string name;
    std::string draft;
    std::optional<fs::path> model;
    VoiceConversation conversation;
    std::string message;
  };
  // "é" as a letter and a combining accent is two scalars.
  const std::string fourThousandOne = std::string(3999, 'a') + "e\u0301";
  const std::vector<Case> cases = {
      {"4001 scalars after trimming", "  " + fourThousandOne + "\n", kModel, conversationWith(1), kTooLong},
      {"no model file", "Hello?", std::nullopt, conversationWith(1),
       localizedDescription(Gemma4InferenceError::modelUnavailable)},
      {"a conversation of 2000 turns", "Hello?", kModel, conversationWith(2000), kLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remake();
    loadWith(archiveOf({c.conversation}, 0));
    store->setDraft(c.draft);
    store->send("en-US", c.model);
    EXPECT_EQ(store->errorMessage(), c.message);
    EXPECT_FALSE(store->isGenerating());
    EXPECT_EQ(store->pendingQuestion(), "");
    EXPECT_EQ(store->draft(), c.draft);
    main.runUntilIdle();
    EXPECT_TRUE(responder->calls().empty());
    EXPECT_TRUE(persistence->saved.empty());
  }
}

TEST_F(VoiceConversationStoreTest, AQuestionOf4000ScalarsIsSentTrimmedAndA1999TurnConversationStoresThe2000th) {
  const auto conversation = conversationWith(1999, "Be brief.");
  loadWith(archiveOf({conversationWith(0), conversation}, 1));
  const std::string question = std::string(3999, 'q') + "\u00e9";
  send("\n  " + question + " \t\n");
  const auto call = responder->calls().at(0);
  EXPECT_EQ(call.question, question);
  EXPECT_EQ(call.conversation, conversation);  // as it was before this question
  EXPECT_EQ(call.localeIdentifier, "en-US");
  EXPECT_EQ(call.modelURL, kModel);

  answer("The answer.");
  ASSERT_EQ(persistence->saved.size(), 1u);
  persistence->finishSave();
  const auto& turns = store->archive().conversations[1].turns;
  ASSERT_EQ(turns.size(), 2000u);
  EXPECT_EQ(turns.back().question, question);
  EXPECT_EQ(turns.back().answer, "The answer.");

  // Now full: refused before the model is asked.
  store->setDraft("One more?");
  store->send("en-US", kModel);
  EXPECT_EQ(store->errorMessage(), kLimit);
  EXPECT_FALSE(store->isGenerating());
  EXPECT_EQ(responder->calls().size(), 1u);
}

TEST_F(VoiceConversationStoreTest, TheFirstSendCreatesAndSelectsAConversationOnlyOnceItsSaveSucceeded) {
  loadWith(VoiceConversationArchive{});
  send("  What is on Friday?\n");
  EXPECT_EQ(store->pendingQuestion(), "What is on Friday?");
  EXPECT_EQ(store->errorMessage(), std::nullopt);
  const auto call = responder->calls().at(0);
  EXPECT_TRUE(call.conversation.turns.empty());

  answer("\n The review with the Zürich team.  ");
  ASSERT_EQ(persistence->saved.size(), 1u);
  const auto& saved = persistence->saved[0];
  ASSERT_EQ(saved.conversations.size(), 1u);
  EXPECT_EQ(saved.conversations[0].id, call.conversation.id);
  EXPECT_EQ(saved.selectedID, call.conversation.id);
  ASSERT_EQ(saved.conversations[0].turns.size(), 1u);
  EXPECT_EQ(saved.conversations[0].turns[0].question, "What is on Friday?");
  EXPECT_EQ(saved.conversations[0].turns[0].answer, "The review with the Zürich team.");
  // Nothing shows before the save has succeeded.
  EXPECT_TRUE(store->isSaving());
  EXPECT_TRUE(store->isGenerating());
  EXPECT_EQ(store->archive(), VoiceConversationArchive{});

  persistence->finishSave();
  EXPECT_EQ(store->archive(), saved);
  EXPECT_EQ(store->selectedConversation(), &store->archive().conversations[0]);
  EXPECT_EQ(store->draft(), "");
  EXPECT_FALSE(store->isSaving());
  EXPECT_FALSE(store->isGenerating());
  EXPECT_EQ(store->pendingQuestion(), "");
  EXPECT_EQ(store->errorMessage(), std::nullopt);
}

TEST_F(VoiceConversationStoreTest, WhenTheAnswersSaveFailsNoConversationIsAddedAndTheDraftStays) {
  loadWith(VoiceConversationArchive{});
  send("What is on Friday?");
  answer("The review.");
  persistence->finishSave(std::unexpected(VoiceConversationError::storageUnavailable));
  EXPECT_EQ(store->archive(), VoiceConversationArchive{});
  EXPECT_EQ(store->errorMessage(), kUnavailable);
  EXPECT_EQ(store->draft(), "What is on Friday?");
  EXPECT_FALSE(store->isSaving());
  EXPECT_FALSE(store->isGenerating());
  EXPECT_EQ(store->pendingQuestion(), "");
}

TEST_F(VoiceConversationStoreTest, AnAnswerThatCannotBeStoredShowsItsMessageAndStoresNothing) {
  const std::vector<std::pair<HeldResponder::Reply, std::optional<std::string>>> cases = {
      {"", localizedDescription(Gemma4InferenceError::emptyResponse)},
      {" \n\t ", localizedDescription(Gemma4InferenceError::emptyResponse)},
      {std::unexpected(Gemma4InferenceError::inputTooLong), kTooLong},
      {std::unexpected(Gemma4InferenceError::decodeFailed), localizedDescription(Gemma4InferenceError::decodeFailed)},
      {std::unexpected(Gemma4InferenceError::modelLoadFailed),
       localizedDescription(Gemma4InferenceError::modelLoadFailed)},
      {std::unexpected(Gemma4InferenceError::cancelled), std::nullopt},  // a quiet stop
      // Validation before the save refuses an answer over 16000 scalars.
      {std::string(16001, 'a'), kLimit},
  };
  for (const auto& [reply, message] : cases) {
    SCOPED_TRACE(reply ? "answer of " + std::to_string(reply->size()) + " bytes"
                       : localizedDescription(reply.error()));
    remake();
    const auto stored = archiveOf({conversationWith(1)}, 0);
    loadWith(stored);
    send("What is on Friday?");
    answer(reply);
    EXPECT_EQ(store->errorMessage(), message);
    EXPECT_TRUE(persistence->saved.empty());
    EXPECT_EQ(store->archive(), stored);
    EXPECT_EQ(store->draft(), "What is on Friday?");
    EXPECT_FALSE(store->isGenerating());
    EXPECT_FALSE(store->isSaving());
    EXPECT_EQ(store->pendingQuestion(), "");
  }
}

TEST_F(VoiceConversationStoreTest, TheDraftIsEmptiedOnlyWhenUnchangedSinceTheSend) {
  loadWith(archiveOf({conversationWith(0)}, 0));
  send("First question");
  store->setDraft("Second question, typed while waiting");
  answer("First answer");
  persistence->finishSave();
  EXPECT_EQ(store->archive().conversations[0].turns.size(), 1u);
  EXPECT_EQ(store->draft(), "Second question, typed while waiting");
}

TEST_F(VoiceConversationStoreTest, StopDuringAnAnswerClearsThePendingStateAtOnceAndTheLateResultChangesNothing) {
  for (const bool honoursStop : {true, false}) {
    SCOPED_TRACE(honoursStop ? "the responder stops" : "the answer arrives anyway");
    remake(honoursStop);
    const auto stored = archiveOf({conversationWith(1)}, 0);
    loadWith(stored);
    send("What is on Friday?");
    store->stop();
    EXPECT_FALSE(store->isGenerating());
    EXPECT_EQ(store->pendingQuestion(), "");
    EXPECT_EQ(store->draft(), "What is on Friday?");
    EXPECT_TRUE(responder->calls().at(0).stop.stop_requested());

    std::vector<Store::Property> published;
    auto connection = store->changed.connect([&](Store::Property p) { published.push_back(p); });
    if (honoursStop) {
      deliver();  // ends as cancelled
    } else {
      answer("A late answer");
    }
    EXPECT_TRUE(published.empty());
    EXPECT_TRUE(persistence->saved.empty());
    EXPECT_EQ(store->archive(), stored);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
  }
}

TEST_F(VoiceConversationStoreTest, StopDuringTheAnswersSaveDoesNothingAndTheTurnIsStored) {
  loadWith(archiveOf({conversationWith(0)}, 0));
  send("What is on Friday?");
  answer("The review.");
  ASSERT_TRUE(store->isSaving());
  store->stop();
  EXPECT_TRUE(store->isGenerating());
  EXPECT_EQ(store->pendingQuestion(), "What is on Friday?");
  persistence->finishSave();
  ASSERT_EQ(store->archive().conversations[0].turns.size(), 1u);
  EXPECT_EQ(store->archive().conversations[0].turns[0].answer, "The review.");
  EXPECT_FALSE(store->isGenerating());
  EXPECT_EQ(store->pendingQuestion(), "");
}

TEST_F(VoiceConversationStoreTest, SelectingAnotherConversationDuringAnAnswerStoresNoTurn) {
  remake(false);
  const auto stored = archiveOf({conversationWith(1), conversationWith(2)}, 0);
  loadWith(stored);
  send("What is on Friday?");
  store->select(stored.conversations[1].id);
  EXPECT_FALSE(store->isGenerating());
  EXPECT_TRUE(responder->calls().at(0).stop.stop_requested());
  ASSERT_EQ(persistence->saved.size(), 1u);
  persistence->finishSave();
  EXPECT_EQ(store->archive().selectedID, stored.conversations[1].id);
  EXPECT_EQ(store->draft(), "");  // emptied by the saved selection

  answer("A late answer");
  EXPECT_EQ(persistence->saved.size(), 1u);
  EXPECT_EQ(store->archive().conversations, stored.conversations);
}

TEST_F(VoiceConversationStoreTest, AStoppedRequestsLateResultDoesNotTouchTheNextRequest) {
  loadWith(archiveOf({conversationWith(0)}, 0));
  send("First question");
  store->stop();
  send("Second question");  // the draft stayed; asked once the first has returned
  deliver();                // the first ends, cancelled
  EXPECT_TRUE(store->isGenerating());
  EXPECT_EQ(store->pendingQuestion(), "Second question");

  answer("Second answer");
  persistence->finishSave();
  const auto& turns = store->archive().conversations[0].turns;
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].question, "Second question");
  EXPECT_FALSE(store->isGenerating());
}

TEST_F(VoiceConversationStoreTest, SaveNotesKeepsTheTextAsGivenWithinTheLimit) {
  const std::string atLimit = "  " + std::string(1995, 'n') + "e\u0301\n";  // 2000 scalars, untrimmed
  const std::string overLimit = atLimit + "!";
  const auto stored = archiveOf({conversationWith(1, "old"), conversationWith(0, "other")}, 0);
  loadWith(stored);

  store->saveNotes(overLimit);
  EXPECT_EQ(store->errorMessage(), kNotesTooLong);
  EXPECT_TRUE(persistence->saved.empty());

  store->saveNotes(atLimit);
  ASSERT_EQ(persistence->saved.size(), 1u);
  persistence->finishSave();
  EXPECT_EQ(store->errorMessage(), std::nullopt);
  EXPECT_EQ(store->archive().conversations[0].notes, atLimit);
  EXPECT_EQ(store->archive().conversations[1].notes, "other");

  send("What is on Friday?");
  store->saveNotes("while generating");
  EXPECT_EQ(persistence->saved.size(), 1u);

  remake();
  loadWith(VoiceConversationArchive{});
  store->saveNotes("nothing selected");
  EXPECT_TRUE(persistence->saved.empty());
  EXPECT_EQ(store->errorMessage(), std::nullopt);
}

TEST_F(VoiceConversationStoreTest, NewConversationIsAppendedAndSelectedAndRefusedAt100) {
  loadWith(archiveOf({conversationWith(2)}, 0));
  store->setDraft("unsent");
  store->newConversation();
  ASSERT_EQ(persistence->saved.size(), 1u);
  EXPECT_EQ(store->archive().conversations.size(), 1u);  // not before its save
  persistence->finishSave();
  ASSERT_EQ(store->archive().conversations.size(), 2u);
  const auto& made = store->archive().conversations[1];
  EXPECT_TRUE(made.turns.empty());
  EXPECT_EQ(made.notes, "");
  EXPECT_EQ(store->archive().selectedID, made.id);
  EXPECT_EQ(store->draft(), "");

  remake();
  const auto full = manyConversations(100);
  loadWith(full);
  store->setDraft("unsent");
  store->newConversation();
  EXPECT_EQ(store->errorMessage(), kLimit);
  EXPECT_TRUE(persistence->saved.empty());
  EXPECT_EQ(store->archive(), full);
  EXPECT_EQ(store->draft(), "unsent");
  EXPECT_FALSE(store->isSaving());
}

TEST_F(VoiceConversationStoreTest, DeleteSelectedRemovesItAndSelectsTheLastAndStillSavesWithNothingSelected) {
  const auto stored = archiveOf({conversationWith(1), conversationWith(2), conversationWith(3)}, 1);
  loadWith(stored);
  store->deleteSelected();
  persistence->finishSave();
  ASSERT_EQ(store->archive().conversations.size(), 2u);
  EXPECT_EQ(store->archive().conversations[0], stored.conversations[0]);
  EXPECT_EQ(store->archive().conversations[1], stored.conversations[2]);
  EXPECT_EQ(store->archive().selectedID, stored.conversations[2].id);

  remake();
  loadWith(VoiceConversationArchive{});
  store->deleteSelected();
  ASSERT_EQ(persistence->saved.size(), 1u);
  EXPECT_EQ(persistence->saved[0], VoiceConversationArchive{});
}

TEST_F(VoiceConversationStoreTest, DeleteAllSavesAndShowsAnEmptyArchive) {
  loadWith(archiveOf({conversationWith(1), conversationWith(2)}, 1));
  store->setDraft("unsent");
  store->deleteAll();
  ASSERT_EQ(persistence->saved.size(), 1u);
  EXPECT_EQ(persistence->saved[0], VoiceConversationArchive{});
  persistence->finishSave();
  EXPECT_EQ(store->archive(), VoiceConversationArchive{});
  EXPECT_EQ(store->selectedConversation(), nullptr);
  EXPECT_EQ(store->draft(), "");
}

TEST_F(VoiceConversationStoreTest, WhileASaveRunsEveryOtherOperationIsRefusedAndAFailedSaveChangesNothing) {
  const auto stored = archiveOf({conversationWith(1), conversationWith(2)}, 0);
  loadWith(stored);
  store->setDraft("unsent");
  store->select(stored.conversations[1].id);
  ASSERT_TRUE(store->isSaving());
  store->select(stored.conversations[0].id);
  store->newConversation();
  store->saveNotes("notes");
  store->deleteSelected();
  store->deleteAll();
  store->send("en-US", kModel);
  EXPECT_FALSE(store->isGenerating());
  EXPECT_EQ(persistence->saved.size(), 1u);

  persistence->finishSave(std::unexpected(VoiceConversationError::storageUnavailable));
  EXPECT_EQ(store->errorMessage(), kUnavailable);
  EXPECT_EQ(store->archive(), stored);
  EXPECT_EQ(store->draft(), "unsent");
  EXPECT_FALSE(store->isSaving());
  // An unknown id is not selected at all.
  store->select(Uuid::random());
  EXPECT_EQ(persistence->saved.size(), 1u);
}

TEST_F(VoiceConversationStoreTest, EachChangeIsPublishedAfterItIsMade) {
  loadWith(archiveOf({conversationWith(0)}, 0));
  std::vector<std::pair<Store::Property, bool>> seen;
  auto connection = store->changed.connect([&](Store::Property p) {
    if (p == Store::Property::isGenerating) seen.emplace_back(p, store->isGenerating());
    if (p == Store::Property::pendingQuestion) seen.emplace_back(p, !store->pendingQuestion().empty());
  });
  send("What is on Friday?");
  store->stop();
  const std::vector<std::pair<Store::Property, bool>> expected = {{Store::Property::isGenerating, true},
                                                                  {Store::Property::pendingQuestion, true},
                                                                  {Store::Property::isGenerating, false},
                                                                  {Store::Property::pendingQuestion, false}};
  EXPECT_EQ(seen, expected);
}

TEST_F(VoiceConversationStoreTest, AStoreDestroyedDuringAnAnswerStopsItAndDropsItsResult) {
  loadWith(archiveOf({conversationWith(0)}, 0));
  send("What is on Friday?");
  const auto stop = responder->calls().at(0).stop;
  store.reset();  // waits for the responder, which stops
  EXPECT_TRUE(stop.stop_requested());
  main.runUntilIdle();
  EXPECT_TRUE(persistence->saved.empty());
}

// The store over the real persistence, a simulated keychain and a file in a temporary folder.
class VoiceConversationStoreOnDiskTest : public ::testing::Test {
 protected:
  struct Instance {
    Instance(ManualExecutor& main, SimulatedKeychain& keychain, const fs::path& file, HeldResponder& responder)
        : persistence(main, keychain, file), store(main, persistence, responder) {}
    VoiceConversationPersistence persistence;
    Store store;
  };
  std::unique_ptr<Instance> open() {
    auto instance = std::make_unique<Instance>(main, keychain, file, responder);
    instance->store.load();
    EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return instance->store.isLoaded(); }, std::chrono::seconds(30)));
    return instance;
  }
  bool settle(Store& store) {
    return testsupport::pumpUntil(main, [&] { return !store.isSaving() && !store.isGenerating(); },
                                  std::chrono::seconds(30));
  }

  testing::TempFolder tmp;
  fs::path file = tmp / "history.v1.encrypted";
  ManualExecutor main;
  SimulatedKeychain keychain;
  HeldResponder responder;
};

TEST_F(VoiceConversationStoreOnDiskTest, ASentQuestionSurvivesANewStoresLoadAndDeleteAllLeavesAnEmptyFile) {
  {
    auto first = open();
    first->store.setDraft("What is on Friday?");
    responder.reply("The review with the Zürich team.");
    first->store.send("en-US", kModel);
    ASSERT_TRUE(settle(first->store));
    EXPECT_EQ(first->store.errorMessage(), std::nullopt);
    EXPECT_TRUE(fs::exists(file));
  }
  auto second = open();
  const auto* conversation = second->store.selectedConversation();
  ASSERT_NE(conversation, nullptr);
  ASSERT_EQ(conversation->turns.size(), 1u);
  EXPECT_EQ(conversation->turns[0].question, "What is on Friday?");
  EXPECT_EQ(conversation->turns[0].answer, "The review with the Zürich team.");

  second->store.deleteAll();
  ASSERT_TRUE(settle(second->store));
  EXPECT_EQ(second->store.archive(), VoiceConversationArchive{});
  second.reset();
  EXPECT_TRUE(fs::exists(file));
  VoiceConversationPersistence reader(main, keychain, file);
  EXPECT_EQ(testing::loadNow(main, reader), VoiceConversationArchive{});
}

TEST_F(VoiceConversationStoreOnDiskTest, AHistoryThatCannotBeOpenedIsNeverWritten) {
  {
    auto first = open();
    first->store.newConversation();
    ASSERT_TRUE(settle(first->store));
  }
  keychain.removeItem(VoiceConversationPersistence::keychainItemName());
  const auto before = fs::last_write_time(file);
  const auto size = fs::file_size(file);

  Instance second(main, keychain, file, responder);
  second.store.load();
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return second.store.errorMessage().has_value(); },
                                     std::chrono::seconds(30)));
  EXPECT_EQ(second.store.errorMessage(), kUnavailable);
  second.store.newConversation();
  second.store.deleteAll();
  main.runUntilIdle();
  EXPECT_EQ(fs::last_write_time(file), before);
  EXPECT_EQ(fs::file_size(file), size);
  EXPECT_EQ(keychain.itemCount(), 0u);
}

}  // namespace
}  // namespace kiv
