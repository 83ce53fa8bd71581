#include "KivVeskVoice/LocalModel/VoiceConversationPageModel.h"

#include "common/TextUnits.h"
#include "textcore/SafetyText.h"
#include "textcore/VoiceL10n.h"

#include <utility>

namespace kiv {

namespace {

std::string tr(std::string_view english) { return VoiceL10n::lookup(english); }

VoiceConversationMessage message(std::string text, std::string_view title, std::string symbol) {
  return {tr(title), std::move(symbol), std::move(text)};
}
VoiceConversationMessage question(std::string text) { return message(std::move(text), "You", "person.fill"); }
VoiceConversationMessage answer(std::string text) { return message(std::move(text), "Local AI", "sparkles"); }

}  // namespace

const VoiceConversation* VoiceConversationPageInputs::selectedConversation() const {
  if (!archive || !archive->selectedID) return nullptr;
  for (const auto& conversation : archive->conversations) {
    if (conversation.id == *archive->selectedID) return &conversation;
  }
  return nullptr;
}

namespace VoiceConversationPageRules {

VoiceConversationHeader header(const VoiceConversationPageInputs& in) {
  VoiceConversationHeader h;
  const bool hasConversations = in.archive && !in.archive->conversations.empty();
  if (hasConversations) {
    const auto& all = in.archive->conversations;
    h.pickerItems.reserve(all.size());
    for (auto it = all.rbegin(); it != all.rend(); ++it) h.pickerItems.push_back({it->id, it->title()});
    h.selection = in.archive->selectedID;
  }
  h.pickerLabel = tr("Conversation");
  h.title = tr("AI Chat");
  h.newConversationTitle = tr("New conversation");
  h.newConversationSymbol = "plus";
  h.deleteMenuSymbol = "trash";
  h.deleteMenuLabel = tr("Delete conversation history?");
  h.deleteThisTitle = tr("Delete this conversation");
  h.deleteAllTitle = tr("Delete all conversations");
  h.rowEnabled = in.isLoaded && !in.isSaving;
  h.deleteMenuEnabled = h.rowEnabled && hasConversations;
  h.caption = tr(
      "Only messages you send here are saved, encrypted on this Mac. Dictation and Conductor are not "
      "automatically recorded.");
  return h;
}

VoiceConversationNotesGroup notesGroup(const VoiceConversationPageInputs& in) {
  VoiceConversationNotesGroup g;
  const VoiceConversation* selected = in.selectedConversation();
  g.isShown = selected != nullptr;
  g.isExpanded = in.locals.showsNotes;
  g.title = tr("Remember for this conversation");
  g.caption = tr(
      "Pin names, preferences and decisions here. Recent turns and relevant older excerpts are used; not every "
      "past message fits each response.");
  g.editorLabel = tr("Conversation notes");
  g.saveTitle = tr("Save notes");
  g.saveEnabled = selected && !in.isGenerating && !in.isSaving && in.locals.notes != selected->notes;
  return g;
}

VoiceConversationTranscript transcript(const VoiceConversationPageInputs& in) {
  VoiceConversationTranscript t;
  const VoiceConversation* selected = in.selectedConversation();
  if (!selected || selected->turns.empty()) {
    t.emptyState = VoiceConversationEmptyState{
        tr("Continue the conversation, not just one question."), "bubble.left.and.bubble.right",
        tr("Gemma answers locally using this conversation's history. It does not search the web or operate apps. "
           "Check important answers.")};
  }
  if (selected) {
    t.turns.reserve(selected->turns.size());
    for (const auto& turn : selected->turns) t.turns.push_back({turn.id, question(turn.question), answer(turn.answer)});
  }
  if (in.isGenerating) t.pending = question(in.pendingQuestion);
  t.thinkingText = tr("Thinking locally with conversation context…");
  return t;
}

std::optional<VoiceConversationSendBlocker> sendBlocker(const VoiceConversationPageInputs& in) {
  using B = VoiceConversationSendBlocker;
  if (!in.isLoaded) return B::notLoaded;
  if (in.isSaving) return B::saving;
  if (in.session.isBusy) return B::sessionBusy;
  if (!in.modelURL) return B::noModel;
  if (safety_text::trimWhitespaceAndNewlines(in.draft).empty()) return B::emptyDraft;
  if (scalarCount(in.draft) > maximumDraftScalars) return B::draftTooLong;
  return std::nullopt;
}

VoiceConversationComposer composer(const VoiceConversationPageInputs& in) {
  VoiceConversationComposer c;
  c.errorLine = in.errorMessage;
  c.showsRetry = in.errorMessage.has_value() && !in.isLoaded;
  c.retryTitle = tr("Retry");
  c.showsSetUp = !in.modelURL;
  c.setUpTitle = tr("Set up Gemma in Local AI");
  c.editorLabel = tr("Message to local AI");
  c.editorEnabled = in.isLoaded;
  c.counter = VoiceL10n::format("%lld / 4000", static_cast<std::int64_t>(scalarCount(in.draft)));
  c.offersLastDictation =
      in.session.interactionMode == VoiceInteractionMode::dictation && !in.session.finalTranscript.empty();
  c.lastDictationEnabled = c.offersLastDictation && in.isLoaded && !in.isGenerating && !in.isSaving;
  c.lastDictationTitle = tr("Use last dictation");
  c.showsStop = in.isGenerating;
  c.stopEnabled = in.isGenerating && !in.isSaving;
  c.stopTitle = tr("Stop");
  c.sendTitle = tr("Send");
  c.sendBlocker = sendBlocker(in);
  return c;
}

VoiceConversationDeleteConfirmation deleteConfirmation(const VoiceConversationViewLocals& locals) {
  return {locals.confirmsDelete, tr("Delete conversation history?"),
          tr("Deleted conversations and their notes cannot be restored in KivVoice."), tr("Cancel"), tr("Delete")};
}

VoiceConversationPageModel page(const VoiceConversationPageInputs& in) {
  return {header(in), notesGroup(in), transcript(in), composer(in), deleteConfirmation(in.locals)};
}

std::string appendingLastDictation(const std::string& draft, const std::string& finalTranscript) {
  if (draft.empty()) return finalTranscript;
  return draft + "\n" + finalTranscript;
}

bool sendRetriesRuntime(const GemmaRuntimeState& state) {
  return !std::holds_alternative<GemmaRuntimeState::Active>(state.value);
}

ScrollKey scrollKey(const VoiceConversationPageInputs& in) {
  const VoiceConversation* selected = in.selectedConversation();
  return {selected ? std::optional<std::size_t>(selected->turns.size()) : std::nullopt, in.isGenerating};
}

}  // namespace VoiceConversationPageRules

bool VoiceConversationScrollTracker::update(const VoiceConversationPageRules::ScrollKey& key) {
  const bool scrolls = last_ && *last_ != key;
  last_ = key;
  return scrolls;
}

// ---- The presenter --------------------------------------------------------------------------

namespace Rules = VoiceConversationPageRules;

VoiceConversationPage::VoiceConversationPage(Context context) : context_(std::move(context)) {
  auto& store = context_.store;
  inputs_.archive = &store.archive();
  inputs_.isLoaded = store.isLoaded();
  inputs_.isGenerating = store.isGenerating();
  inputs_.isSaving = store.isSaving();
  inputs_.pendingQuestion = store.pendingQuestion();
  inputs_.errorMessage = store.errorMessage();
  inputs_.draft = store.draft();
  if (context_.session) inputs_.session = context_.session();
  if (context_.modelURL) inputs_.modelURL = context_.modelURL();
  followSelection();
  model_ = Rules::page(inputs_);
  ++transcriptBuilds_;
  scroll_.update(Rules::scrollKey(inputs_));  // the first value seen never scrolls
  storeConnection_ = store.changed.connect([this](VoiceConversationStore::Property p) { storeChanged(p); });
}

void VoiceConversationPage::storeChanged(VoiceConversationStore::Property property) {
  using P = VoiceConversationStore::Property;
  auto& store = context_.store;
  std::uint8_t parts = 0;
  switch (property) {
    case P::archive:
      parts = headerPart | notesPart | transcriptPart;
      break;
    case P::isLoaded:
      inputs_.isLoaded = store.isLoaded();
      parts = headerPart | notesPart | composerPart;
      break;
    case P::isGenerating:
      inputs_.isGenerating = store.isGenerating();
      parts = notesPart | transcriptPart | composerPart;
      break;
    case P::isSaving:
      inputs_.isSaving = store.isSaving();
      parts = headerPart | notesPart | composerPart;
      break;
    case P::pendingQuestion:
      inputs_.pendingQuestion = store.pendingQuestion();
      parts = transcriptPart;
      break;
    case P::errorMessage:
      inputs_.errorMessage = store.errorMessage();
      parts = composerPart;
      break;
    case P::draft:
      if (inputs_.draft == store.draft()) return;
      inputs_.draft = store.draft();
      parts = composerPart;
      break;
  }
  if (property == P::archive || property == P::isLoaded) followSelection();
  recompute(parts);
}

void VoiceConversationPage::followSelection() {
  if (!inputs_.isLoaded) return;
  const auto selected = inputs_.archive->selectedID;
  if (sawLoad_ && selected == followedSelection_) return;
  sawLoad_ = true;
  followedSelection_ = selected;
  const VoiceConversation* conversation = inputs_.selectedConversation();
  inputs_.locals.notes = conversation ? conversation->notes : std::string();
}

void VoiceConversationPage::recompute(std::uint8_t parts) {
  if (parts & headerPart) model_.header = Rules::header(inputs_);
  if (parts & notesPart) model_.notes = Rules::notesGroup(inputs_);
  if (parts & transcriptPart) {
    model_.transcript = Rules::transcript(inputs_);
    ++transcriptBuilds_;
  }
  if (parts & composerPart) model_.composer = Rules::composer(inputs_);
  if (parts & deletePart) model_.deleteConfirmation = Rules::deleteConfirmation(inputs_.locals);
  const bool scrolls = (parts & transcriptPart) && scroll_.update(Rules::scrollKey(inputs_));
  updated.emit(parts, scrolls);
}

void VoiceConversationPage::shown() { context_.store.load(); }

void VoiceConversationPage::sessionChanged() {
  VoiceConversationSessionValues session = context_.session ? context_.session() : VoiceConversationSessionValues{};
  std::optional<std::filesystem::path> modelURL = context_.modelURL ? context_.modelURL() : std::nullopt;
  if (session == inputs_.session && modelURL == inputs_.modelURL) return;
  inputs_.session = std::move(session);
  inputs_.modelURL = std::move(modelURL);
  recompute(composerPart);
}

void VoiceConversationPage::choose(std::optional<Uuid> id) {
  if (id) context_.store.select(*id);
}

void VoiceConversationPage::newConversation() { context_.store.newConversation(); }

void VoiceConversationPage::askToDeleteSelected() { askToDelete(false); }

void VoiceConversationPage::askToDeleteAll() { askToDelete(true); }

void VoiceConversationPage::askToDelete(bool all) {
  if (!model_.header.deleteMenuEnabled) return;
  inputs_.locals.deletesAll = all;
  inputs_.locals.confirmsDelete = true;
  recompute(deletePart);
}

void VoiceConversationPage::cancelDelete() {
  inputs_.locals.confirmsDelete = false;
  recompute(deletePart);
}

void VoiceConversationPage::confirmDelete() {
  inputs_.locals.confirmsDelete = false;
  recompute(deletePart);
  // `deletesAll` is read now and left as it is.
  if (inputs_.locals.deletesAll) {
    context_.store.deleteAll();
  } else {
    context_.store.deleteSelected();
  }
}

void VoiceConversationPage::setShowsNotes(bool shows) {
  if (inputs_.locals.showsNotes == shows) return;
  inputs_.locals.showsNotes = shows;
  recompute(notesPart);
}

void VoiceConversationPage::setNotes(std::string notes) {
  notes = sanitizeUtf8(notes);
  if (inputs_.locals.notes == notes) return;
  inputs_.locals.notes = std::move(notes);
  recompute(notesPart);
}

void VoiceConversationPage::saveNotes() {
  if (!model_.notes.saveEnabled) return;
  context_.store.saveNotes(inputs_.locals.notes);
}

void VoiceConversationPage::retry() { context_.store.load(); }

void VoiceConversationPage::openModels() {
  if (context_.openModels) context_.openModels();
}

void VoiceConversationPage::setDraft(std::string draft) { context_.store.setDraft(std::move(draft)); }

void VoiceConversationPage::useLastDictation() {
  if (!model_.composer.lastDictationEnabled) return;
  const std::string transcript = context_.session ? context_.session().finalTranscript : std::string();
  context_.store.setDraft(Rules::appendingLastDictation(context_.store.draft(), transcript));
}

void VoiceConversationPage::stop() {
  if (!model_.composer.stopEnabled) return;
  context_.store.stop();
}

void VoiceConversationPage::send() {
  if (model_.composer.showsStop || !model_.composer.sendEnabled()) return;
  // The runtime state, the language and the model file are read at the moment of sending.
  if (context_.session && Rules::sendRetriesRuntime(context_.session().gemmaRuntimeState) &&
      context_.retryGemmaRuntime) {
    context_.retryGemmaRuntime();
  }
  const std::string language = context_.session ? context_.session().selectedLanguageIdentifier : std::string();
  context_.store.send(language, context_.modelURL ? context_.modelURL() : std::nullopt);
}

}  // namespace kiv
