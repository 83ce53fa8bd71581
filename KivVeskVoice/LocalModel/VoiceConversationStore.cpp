#include "KivVeskVoice/LocalModel/VoiceConversationStore.h"

#include "common/TextUnits.h"
#include "textcore/SafetyText.h"
#include "textcore/VoiceL10n.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace kiv {
namespace {

std::string notesTooLongMessage() { return VoiceL10n::format("Keep conversation notes within 2,000 characters."); }

bool isOverScalars(std::string_view text, std::size_t limit) {
  return safety_text::scalarCountUpTo(text, limit) > limit;
}

// A selection that names no conversation points at the last one instead, or at none.
void repairSelection(VoiceConversationArchive& archive) {
  const bool names = archive.selectedID && std::ranges::any_of(archive.conversations, [&](const auto& c) {
                       return c.id == *archive.selectedID;
                     });
  if (names) return;
  archive.selectedID.reset();
  if (!archive.conversations.empty()) archive.selectedID = archive.conversations.back().id;
}

}  // namespace

VoiceConversationStore::VoiceConversationStore(Executor& main, VoiceConversationPersisting& persistence,
                                               VoiceConversationResponding& responder)
    : main_(main), persistence_(persistence), responder_(responder) {}

VoiceConversationStore::~VoiceConversationStore() {
  // The answer queue drains before the members go; a stopped responder returns at its next check.
  if (generation_) generation_->request_stop();
}

void VoiceConversationStore::setDraft(std::string text) { assign(draft_, sanitizeUtf8(text), Property::draft); }
void VoiceConversationStore::setArchive(VoiceConversationArchive value) {
  assign(archive_, std::move(value), Property::archive);
}
void VoiceConversationStore::setIsLoaded(bool value) { assign(isLoaded_, value, Property::isLoaded); }
void VoiceConversationStore::setIsGenerating(bool value) { assign(isGenerating_, value, Property::isGenerating); }
void VoiceConversationStore::setIsSaving(bool value) { assign(isSaving_, value, Property::isSaving); }
void VoiceConversationStore::setPendingQuestion(std::string value) {
  assign(pendingQuestion_, std::move(value), Property::pendingQuestion);
}
void VoiceConversationStore::setErrorMessage(std::optional<std::string> value) {
  assign(errorMessage_, std::move(value), Property::errorMessage);
}

const VoiceConversation* VoiceConversationStore::selectedConversation() const {
  if (!archive_.selectedID) return nullptr;
  auto it = std::ranges::find(archive_.conversations, *archive_.selectedID, &VoiceConversation::id);
  return it == archive_.conversations.end() ? nullptr : &*it;
}

void VoiceConversationStore::commit(VoiceConversationArchive next, CommitDone done) {
  setIsSaving(true);
  if (auto valid = next.validate(); !valid) {
    setErrorMessage(localizedDescription(valid.error()));
    setIsSaving(false);
    done(false);
    return;
  }
  // One copy is published after the save, the other goes to the persistence's queue.
  auto saved = whileAlive([this, next, done = std::move(done)](VoiceConversationPersisting::SaveResult result) mutable {
    if (!result) {
      // The archive keeps its old value: the page shows what is on disk.
      setErrorMessage(localizedDescription(result.error()));
      setIsSaving(false);
      done(false);
      return;
    }
    setArchive(std::move(next));
    setErrorMessage(std::nullopt);
    setIsSaving(false);
    done(true);
  });
  persistence_.save(std::move(next), std::move(saved));
}

VoiceConversationStore::CommitDone VoiceConversationStore::clearDraftWhenSaved() {
  return [this](bool saved) {
    if (saved) setDraft({});
  };
}

void VoiceConversationStore::load() {
  if (isLoaded_ || isLoading_) return;
  isLoading_ = true;
  persistence_.load(whileAlive([this](VoiceConversationPersisting::LoadResult result) {
    // Whatever went wrong, the user is told the history could not be opened; a loaded archive
    // over its limits is not one this store may save over.
    if (!result || !result->validate()) {
      setErrorMessage(localizedDescription(VoiceConversationError::storageUnavailable));
    } else {
      repairSelection(*result);
      setArchive(std::move(*result));
      setIsLoaded(true);
      setErrorMessage(std::nullopt);
    }
    isLoading_ = false;
  }));
}

void VoiceConversationStore::select(const Uuid& id) {
  if (!isLoaded_ || isSaving_) return;
  if (std::ranges::find(archive_.conversations, id, &VoiceConversation::id) == archive_.conversations.end()) return;
  stop();
  auto next = archive_;
  next.selectedID = id;
  commit(std::move(next), clearDraftWhenSaved());
}

void VoiceConversationStore::newConversation() {
  if (!isLoaded_ || isSaving_) return;
  stop();
  auto next = archive_;
  // No limit is tested here: validation before the save refuses a 101st conversation.
  next.conversations.push_back(VoiceConversation{});
  next.selectedID = next.conversations.back().id;
  commit(std::move(next), clearDraftWhenSaved());
}

void VoiceConversationStore::saveNotes(std::string notes) {
  if (!isLoaded_ || isSaving_ || isGenerating_ || !selectedConversation()) return;
  if (isOverScalars(notes, VoiceConversationArchive::maximumNotesScalars)) {
    setErrorMessage(notesTooLongMessage());
    return;
  }
  auto next = archive_;
  for (auto& conversation : next.conversations) {
    if (conversation.id == *next.selectedID) conversation.notes = sanitizeUtf8(notes);
  }
  commit(std::move(next), [](bool) {});
}

void VoiceConversationStore::deleteSelected() {
  if (!isLoaded_ || isSaving_) return;
  stop();
  auto next = archive_;
  if (next.selectedID) std::erase_if(next.conversations, [&](const auto& c) { return c.id == *next.selectedID; });
  next.selectedID.reset();
  if (!next.conversations.empty()) next.selectedID = next.conversations.back().id;
  commit(std::move(next), clearDraftWhenSaved());
}

void VoiceConversationStore::deleteAll() {
  if (!isLoaded_ || isSaving_) return;
  stop();
  // The file is rewritten with the empty archive, never removed.
  commit(VoiceConversationArchive{}, clearDraftWhenSaved());
}

void VoiceConversationStore::stop() {
  if (isSaving_) return;
  requestID_.reset();
  if (generation_) {
    generation_->request_stop();
    generation_.reset();
  }
  setIsGenerating(false);
  setPendingQuestion({});
}

void VoiceConversationStore::send(std::string localeIdentifier, std::optional<std::filesystem::path> modelURL) {
  if (!isLoaded_ || isGenerating_ || isSaving_) return;
  std::string question(safety_text::trimWhitespaceAndNewlines(draft_));
  if (question.empty()) return;
  if (isOverScalars(question, VoiceConversationArchive::maximumQuestionScalars)) {
    setErrorMessage(localizedDescription(VoiceConversationError::inputTooLong));
    return;
  }
  if (!modelURL) {
    setErrorMessage(localizedDescription(Gemma4InferenceError::modelUnavailable));
    return;
  }
  const VoiceConversation* selected = selectedConversation();
  // Read by the worker and, once the answer is back, extended on the main executor.
  auto conversation = std::make_shared<const VoiceConversation>(selected ? *selected : VoiceConversation{});
  if (conversation->turns.size() >= VoiceConversationArchive::maximumTurns ||
      (!selected && archive_.conversations.size() >= VoiceConversationArchive::maximumConversations)) {
    setErrorMessage(localizedDescription(VoiceConversationError::storageLimit));
    return;
  }

  const Uuid request = Uuid::random();
  std::string sentDraft = draft_;
  requestID_ = request;
  std::stop_source stopper;
  generation_ = stopper;
  setIsGenerating(true);
  setPendingQuestion(question);
  setErrorMessage(std::nullopt);

  auto deliver = whileAlive([this, request, conversation, question, sentDraft = std::move(sentDraft)](
                                AnswerResult result) mutable {
    receiveAnswer(request, *conversation, question, sentDraft, std::move(result));
  });
  answers_.async([this, question, conversation, localeIdentifier = std::move(localeIdentifier),
                  modelURL = std::move(*modelURL), stop = stopper.get_token(), deliver = std::move(deliver)]() mutable {
    AnswerResult result = stop.stop_requested()
                              ? AnswerResult(std::unexpected(Gemma4InferenceError::cancelled))
                              : responder_.respond(question, *conversation, localeIdentifier, modelURL, stop);
    main_.post([deliver = std::move(deliver), result = std::move(result)]() mutable { deliver(std::move(result)); });
  });
}

void VoiceConversationStore::receiveAnswer(const Uuid& request, const VoiceConversation& asked,
                                           const std::string& question, const std::string& sentDraft,
                                           AnswerResult result) {
  if (!result) {
    reportAnswerFailure(request, result.error());
    return;
  }
  // A stopped or replaced request touches nothing.
  if (requestID_ != request) return;
  std::string answer(safety_text::trimWhitespaceAndNewlines(sanitizeUtf8(*result)));
  if (answer.empty()) {
    reportAnswerFailure(request, Gemma4InferenceError::emptyResponse);
    return;
  }
  VoiceConversation conversation = asked;
  conversation.turns.push_back(VoiceConversationTurn{.question = question, .answer = std::move(answer)});
  // The archive as it is now, not as it was when the question was sent.
  auto next = archive_;
  auto it = std::ranges::find(next.conversations, conversation.id, &VoiceConversation::id);
  const Uuid conversationID = conversation.id;
  if (it != next.conversations.end()) {
    *it = std::move(conversation);
  } else {
    next.conversations.push_back(std::move(conversation));
  }
  next.selectedID = conversationID;
  commit(std::move(next), [this, request, sentDraft](bool saved) {
    // A draft edited while the answer was being made stays.
    if (saved && draft_ == sentDraft) setDraft({});
    finishRequest(request);
  });
}

void VoiceConversationStore::reportAnswerFailure(const Uuid& request, Gemma4InferenceError error) {
  // A cancellation is a quiet stop; a failure of an earlier request is not this one's to show.
  if (error != Gemma4InferenceError::cancelled && requestID_ == request) {
    setErrorMessage(error == Gemma4InferenceError::inputTooLong
                        ? localizedDescription(VoiceConversationError::inputTooLong)
                        : localizedDescription(error));
  }
  finishRequest(request);
}

void VoiceConversationStore::finishRequest(const Uuid& request) {
  if (requestID_ != request) return;
  requestID_.reset();
  generation_.reset();
  setIsGenerating(false);
  setPendingQuestion({});
}

}  // namespace kiv
