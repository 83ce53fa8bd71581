#pragma once
// The AI Chat page without Qt: what its header, notes group, transcript, composer and delete
// confirmation show and which of their controls are enabled, as pure functions of the
// conversation store's published state, the session controller's values, the local model
// file and the page's own fields. `VoiceConversationPage` holds the page's own fields, forwards
// the user's actions to the store and recomputes only the parts an announced change touches,
// so that a keystroke in the composer never rebuilds a long transcript.
#include "KivVeskVoice/LocalModel/GemmaRuntimeState.h"
#include "KivVeskVoice/LocalModel/VoiceConversation.h"
#include "KivVeskVoice/LocalModel/VoiceConversationStore.h"
#include "KivVeskVoice/SessionState/VoiceInteractionMode.h"
#include "common/Signal.h"
#include "common/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

// What the page reads of the session controller.
struct VoiceConversationSessionValues {
  bool isBusy = false;
  VoiceInteractionMode interactionMode = VoiceInteractionMode::dictation;
  std::string finalTranscript;
  std::string selectedLanguageIdentifier;
  GemmaRuntimeState gemmaRuntimeState;
  friend bool operator==(const VoiceConversationSessionValues&, const VoiceConversationSessionValues&) = default;
};

// The page's own fields; they start empty or false each time the page is made.
struct VoiceConversationViewLocals {
  std::string notes;
  bool showsNotes = false;
  bool confirmsDelete = false;
  bool deletesAll = false;
  friend bool operator==(const VoiceConversationViewLocals&, const VoiceConversationViewLocals&) = default;
};

// One reading of everything the page's rules look at. `archive` points at the store's archive
// (or a test's) and must stay valid while the inputs are used.
struct VoiceConversationPageInputs {
  const VoiceConversationArchive* archive = nullptr;
  bool isLoaded = false;
  bool isGenerating = false;
  bool isSaving = false;
  std::string pendingQuestion;
  std::optional<std::string> errorMessage;
  std::string draft;
  VoiceConversationSessionValues session;
  std::optional<std::filesystem::path> modelURL;
  VoiceConversationViewLocals locals;

  // The conversation the archive's selection names; null when none.
  const VoiceConversation* selectedConversation() const;
};

struct VoiceConversationPickerItem {
  Uuid id;
  std::string title;
  friend bool operator==(const VoiceConversationPickerItem&, const VoiceConversationPickerItem&) = default;
};

struct VoiceConversationHeader {
  // Newest first. Empty while the archive holds no conversation: `title` is shown instead.
  std::vector<VoiceConversationPickerItem> pickerItems;
  std::optional<Uuid> selection;
  std::string pickerLabel;  // "Conversation", hidden but read out
  std::string title;        // "AI Chat"
  std::string newConversationTitle;
  std::string newConversationSymbol;
  std::string deleteMenuSymbol;
  std::string deleteMenuLabel;
  std::string deleteThisTitle;
  std::string deleteAllTitle;
  bool rowEnabled = false;
  bool deleteMenuEnabled = false;
  std::string caption;

  bool showsPicker() const { return !pickerItems.empty(); }
  friend bool operator==(const VoiceConversationHeader&, const VoiceConversationHeader&) = default;
};

struct VoiceConversationNotesGroup {
  bool isShown = false;  // only while a conversation is selected
  bool isExpanded = false;
  std::string title;
  std::string caption;
  std::string editorLabel;
  std::string saveTitle;
  bool saveEnabled = false;
  friend bool operator==(const VoiceConversationNotesGroup&, const VoiceConversationNotesGroup&) = default;
};

struct VoiceConversationMessage {
  std::string title;
  std::string symbol;
  std::string text;
  friend bool operator==(const VoiceConversationMessage&, const VoiceConversationMessage&) = default;
};

struct VoiceConversationTurnBlock {
  Uuid id;
  VoiceConversationMessage question;
  VoiceConversationMessage answer;
  friend bool operator==(const VoiceConversationTurnBlock&, const VoiceConversationTurnBlock&) = default;
};

struct VoiceConversationEmptyState {
  std::string title;
  std::string symbol;
  std::string body;
  friend bool operator==(const VoiceConversationEmptyState&, const VoiceConversationEmptyState&) = default;
};

struct VoiceConversationTranscript {
  // While nothing is selected or the selection has no turns.
  std::optional<VoiceConversationEmptyState> emptyState;
  std::vector<VoiceConversationTurnBlock> turns;  // stored order
  // While the store generates: the question being answered and the thinking row.
  std::optional<VoiceConversationMessage> pending;
  std::string thinkingText;
  friend bool operator==(const VoiceConversationTranscript&, const VoiceConversationTranscript&) = default;
};

// The Send conditions, in the order they are tested.
enum class VoiceConversationSendBlocker { notLoaded, saving, sessionBusy, noModel, emptyDraft, draftTooLong };

struct VoiceConversationComposer {
  std::optional<std::string> errorLine;
  bool showsRetry = false;  // only after a failed load
  std::string retryTitle;
  bool showsSetUp = false;  // while no verified model file is installed
  std::string setUpTitle;
  std::string editorLabel;
  bool editorEnabled = false;
  std::string counter;  // "%lld / 4000"
  bool offersLastDictation = false;
  bool lastDictationEnabled = false;
  std::string lastDictationTitle;
  bool showsStop = false;  // instead of Send, while generating
  bool stopEnabled = false;
  std::string stopTitle;
  std::string sendTitle;
  std::optional<VoiceConversationSendBlocker> sendBlocker;  // the first condition that fails

  bool sendEnabled() const { return !sendBlocker; }
  friend bool operator==(const VoiceConversationComposer&, const VoiceConversationComposer&) = default;
};

struct VoiceConversationDeleteConfirmation {
  bool isPresented = false;
  std::string title;
  std::string message;
  std::string cancelTitle;
  std::string deleteTitle;
  friend bool operator==(const VoiceConversationDeleteConfirmation&,
                         const VoiceConversationDeleteConfirmation&) = default;
};

struct VoiceConversationPageModel {
  VoiceConversationHeader header;
  VoiceConversationNotesGroup notes;
  VoiceConversationTranscript transcript;
  VoiceConversationComposer composer;
  VoiceConversationDeleteConfirmation deleteConfirmation;
  friend bool operator==(const VoiceConversationPageModel&, const VoiceConversationPageModel&) = default;
};

namespace VoiceConversationPageRules {

inline constexpr std::size_t maximumDraftScalars = 4000;
inline constexpr const char* bottomAnchor = "conversation-bottom";
inline constexpr const char* rootIdentifier = "voice.conversation.root";
inline constexpr const char* selectorIdentifier = "voice.conversation.selector";
inline constexpr const char* composerIdentifier = "voice.conversation.composer";

VoiceConversationHeader header(const VoiceConversationPageInputs& in);
VoiceConversationNotesGroup notesGroup(const VoiceConversationPageInputs& in);
VoiceConversationTranscript transcript(const VoiceConversationPageInputs& in);
VoiceConversationComposer composer(const VoiceConversationPageInputs& in);
VoiceConversationDeleteConfirmation deleteConfirmation(const VoiceConversationViewLocals& locals);
VoiceConversationPageModel page(const VoiceConversationPageInputs& in);

std::optional<VoiceConversationSendBlocker> sendBlocker(const VoiceConversationPageInputs& in);
// The draft after "Use last dictation": the transcript, after one line feed when the draft is
// not empty. Nothing is trimmed or cut.
std::string appendingLastDictation(const std::string& draft, const std::string& finalTranscript);
// Send asks for the model to be loaded first unless it is active.
bool sendRetriesRuntime(const GemmaRuntimeState& state);

// What decides a scroll to the bottom: the selected conversation's turn count (none when
// nothing is selected) and the generating flag.
struct ScrollKey {
  std::optional<std::size_t> turnCount;
  bool isGenerating = false;
  friend bool operator==(const ScrollKey&, const ScrollKey&) = default;
};
ScrollKey scrollKey(const VoiceConversationPageInputs& in);

}  // namespace VoiceConversationPageRules

// Says when to scroll: on every change of the key, never for the first one seen.
class VoiceConversationScrollTracker {
 public:
  bool update(const VoiceConversationPageRules::ScrollKey& key);

 private:
  std::optional<VoiceConversationPageRules::ScrollKey> last_;
};

// The page's presenter: the view-local fields, the actions, and the page model kept current
// part by part. Lives on the main executor with the store.
class VoiceConversationPage final {
 public:
  struct Context {
    VoiceConversationStore& store;
    std::function<VoiceConversationSessionValues()> session;
    std::function<void()> retryGemmaRuntime;
    // The installed, verified model file; none while there is none.
    std::function<std::optional<std::filesystem::path>()> modelURL;
    std::function<void()> openModels;
  };
  // Which parts a change touched; the view redraws only those.
  enum Part : std::uint8_t {
    headerPart = 1 << 0,
    notesPart = 1 << 1,
    transcriptPart = 1 << 2,
    composerPart = 1 << 3,
    deletePart = 1 << 4,
    allParts = 0x1f,
  };

  explicit VoiceConversationPage(Context context);
  VoiceConversationPage(const VoiceConversationPage&) = delete;
  VoiceConversationPage& operator=(const VoiceConversationPage&) = delete;

  const VoiceConversationPageModel& model() const { return model_; }
  const VoiceConversationViewLocals& locals() const { return inputs_.locals; }
  const VoiceConversationPageInputs& inputs() const { return inputs_; }
  // How often the transcript was rebuilt.
  std::uint64_t transcriptBuilds() const { return transcriptBuilds_; }

  // The page appeared: loads the store (which ignores it once loaded).
  void shown();
  // The session controller or the model file announced a change.
  void sessionChanged();

  // The user's actions.
  void choose(std::optional<Uuid> id);  // a picker choice; none is ignored
  void newConversation();
  void askToDeleteSelected();
  void askToDeleteAll();
  void cancelDelete();
  void confirmDelete();
  void setShowsNotes(bool shows);
  void setNotes(std::string notes);
  void saveNotes();
  void retry();
  void openModels();
  void setDraft(std::string draft);
  void useLastDictation();
  void stop();
  void send();

  // After each recomputation: the parts that changed, and whether to scroll to the bottom.
  Signal<std::uint8_t, bool> updated;

 private:
  void askToDelete(bool all);
  void storeChanged(VoiceConversationStore::Property property);
  void followSelection();
  void recompute(std::uint8_t parts);

  Context context_;
  VoiceConversationPageInputs inputs_;
  VoiceConversationPageModel model_;
  VoiceConversationScrollTracker scroll_;
  bool sawLoad_ = false;
  std::optional<Uuid> followedSelection_;
  std::uint64_t transcriptBuilds_ = 0;
  Connection storeConnection_;
};

}  // namespace kiv
