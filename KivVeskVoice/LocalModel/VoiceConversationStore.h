#pragma once
// The one live owner of the AI Chat history and of the chat's working state. It loads the
// archive once, answers one question at a time through the responder, and saves the whole
// archive after every accepted change. Two rules hold throughout: `archive()` is always the
// archive last loaded or saved (a change shows only once its save succeeded; the one exception
// is the repair of a dangling selection at load, which is saved with the next change), and
// after a failed load nothing writes the history file.
//
// Lives on the main executor: every operation, completion and emission runs there. The
// persistence runs on its own queue; the responder runs on the store's answer queue, and its
// result comes back to the main executor. Operations return at once; their guards are tested
// when they start, and each step after a wait reads the state as it is then. Nothing the user
// wrote (question, answer, notes, draft) is logged.
#include "KivVeskVoice/LocalModel/VoiceConversation.h"
#include "KivVeskVoice/LocalModel/VoiceConversationPersisting.h"
#include "KivVeskVoice/LocalModel/VoiceConversationResponding.h"
#include "common/Executor.h"
#include "common/Generation.h"
#include "common/SerialQueue.h"
#include "common/Signal.h"
#include "common/Uuid.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace kiv {

class VoiceConversationStore final {
 public:
  // The published state, named in the emission that follows each assignment.
  enum class Property { archive, isLoaded, isGenerating, isSaving, pendingQuestion, errorMessage, draft };

  // `main`, `persistence` and `responder` must outlive the store; the persistence's completions
  // must run on `main`.
  VoiceConversationStore(Executor& main, VoiceConversationPersisting& persistence,
                         VoiceConversationResponding& responder);
  // Stops an answer in progress and waits for the responder to return; results still on their
  // way are dropped.
  ~VoiceConversationStore();
  VoiceConversationStore(const VoiceConversationStore&) = delete;
  VoiceConversationStore& operator=(const VoiceConversationStore&) = delete;

  const VoiceConversationArchive& archive() const { return archive_; }
  bool isLoaded() const { return isLoaded_; }
  bool isGenerating() const { return isGenerating_; }
  bool isSaving() const { return isSaving_; }
  const std::string& pendingQuestion() const { return pendingQuestion_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  const std::string& draft() const { return draft_; }
  // The composer's text, written by the chat view. Invalid UTF-8 is repaired here.
  void setDraft(std::string text);

  // The conversation that `archive().selectedID` names; null when none. Valid until the next
  // change of the archive.
  const VoiceConversation* selectedConversation() const;

  // Each returns at once, doing nothing and showing nothing, when a guard fails.
  void load();  // not loaded, not loading
  void select(const Uuid& id);  // loaded, not saving, `id` names a conversation
  void newConversation();  // loaded, not saving
  void saveNotes(std::string notes);  // loaded, not saving, not generating, a selection
  void deleteSelected();  // loaded, not saving
  void deleteAll();  // loaded, not saving
  // Loaded, not generating, not saving, and a draft that is not empty once trimmed. The model
  // file is absent while none is installed.
  void send(std::string localeIdentifier, std::optional<std::filesystem::path> modelURL);
  // Stops the answer in progress (it then ends as a quiet cancellation) and clears the pending
  // state at once, keeping the draft. Does nothing while a save runs: an answer that is being
  // stored is not interrupted.
  void stop();

  // Emitted after each assignment of a published property, also of an unchanged value; read
  // the state again when it fires.
  Signal<Property> changed;

 private:
  using CommitDone = std::function<void(bool saved)>;
  using AnswerResult = std::expected<std::string, Gemma4InferenceError>;

  // The one path by which the archive changes: validate, save, then publish.
  void commit(VoiceConversationArchive next, CommitDone done);
  // `asked` is the conversation as it was when the question was sent.
  void receiveAnswer(const Uuid& request, const VoiceConversation& asked, const std::string& question,
                     const std::string& sentDraft, AnswerResult result);
  void reportAnswerFailure(const Uuid& request, Gemma4InferenceError error);
  void finishRequest(const Uuid& request);
  // Empties the draft once a change that leaves the conversation has been saved.
  CommitDone clearDraftWhenSaved();
  // Wraps a completion so that it does nothing once the store has gone.
  template <class Fn>
  auto whileAlive(Fn fn) const {
    return lifetime_.guard(lifetime_.current(), std::move(fn));
  }

  void setArchive(VoiceConversationArchive value);
  void setIsLoaded(bool value);
  void setIsGenerating(bool value);
  void setIsSaving(bool value);
  void setPendingQuestion(std::string value);
  void setErrorMessage(std::optional<std::string> value);
  template <class T>
  void assign(T& field, T value, Property name) {
    field = std::move(value);
    changed.emit(name);
  }

  Executor& main_;
  VoiceConversationPersisting& persistence_;
  VoiceConversationResponding& responder_;

  VoiceConversationArchive archive_;
  bool isLoaded_ = false;
  bool isGenerating_ = false;
  bool isSaving_ = false;
  std::string pendingQuestion_;
  std::optional<std::string> errorMessage_;
  std::string draft_;

  bool isLoading_ = false;
  std::optional<Uuid> requestID_;           // the question being answered
  std::optional<std::stop_source> generation_;  // stops the answer being made

  Generation lifetime_;
  SerialQueue answers_{"com.kivvoice.conversations.answer"};  // last: it drains before the rest goes
};

}  // namespace kiv
