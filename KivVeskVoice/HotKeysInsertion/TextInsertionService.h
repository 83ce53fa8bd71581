#pragma once
// The one way finalized text reaches another application's field. Dictated text goes only into
// the field that had keyboard focus when the user started speaking, and only while that field
// is still the same, still editable and not secure: the field is captured once as a snapshot,
// which also fixes the route, and every later step reads the live tree again before it acts.
//
// The direct route writes the text as the field's selected text, then reads it back; an
// insertion proven that way can be undone exactly, once, while the field is still exactly as
// the insertion left it. The input-method route hands the text to our helper over the bridge;
// the paste routes put it on the pasteboard, press Command-V in the verified target and put
// the user's own pasteboard back afterwards. Neither can be read back, so neither is verified.
//
// This application's own fields are refused, with one exception: the field registered in
// InProcessTextTargets, while it has the keyboard focus, takes the text directly through its
// own editing interface, with the same one-time permit, read-back and exact undo.
#include "KivVeskVoice/HotKeysInsertion/CompatibilityPasteboardTransaction.h"
#include "KivVeskVoice/HotKeysInsertion/InProcessTextTarget.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionAccessibility.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceError.h"
#include "common/Executor.h"
#include "common/SerialQueue.h"
#include "inputbridge/KivVoiceInputMethodInsertRequest.h"
#include "inputbridge/KivVoiceInputMethodResponse.h"
#include "platform/AccessibilityClient.h"
#include "platform/Bundle.h"
#include "platform/EventPostingAccess.h"
#include "platform/KeyEventPoster.h"
#include "platform/KeyboardLayout.h"
#include "platform/Pasteboard.h"
#include "platform/SecureEventInput.h"
#include "platform/Workspace.h"
#include "textcore/VoiceTextInsertionStrategyPolicy.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv {

class TextInsertionService {
 public:
  using ServiceError = TextInsertionServiceError;
  template <class T>
  using Result = std::expected<T, ServiceError>;
  // A snapshot holds the route chosen at capture; it is the policy's own vocabulary.
  using TextInsertionStrategy = VoiceTextInsertionStrategy;

  static constexpr std::size_t maximumTextUTF16Length = 100000;

  enum class AccessibilityPermissionStatus { granted, notGranted };

  struct InsertionResult {
    // The text was read back from the field after insertion and matched.
    bool deliveryVerified = false;
    // An undo record was stored for this insertion.
    bool exactUndoAvailable = false;
    // The field refused the direct write, so the text went in by the guarded paste instead.
    bool pastedAfterRefusedWrite = false;
    // The route lost the text on its way (the input-method helper stopped answering after it was
    // sent): it may be in the field, or nothing may have arrived.
    bool mayNotHaveArrived = false;
    friend bool operator==(const InsertionResult&, const InsertionResult&) = default;
  };

  // One insertion per captured target. A route consumes the permit as soon as the text may
  // reach the field; every copy of the snapshot shares it, so no copy can insert again.
  class TextInsertionPermit {
   public:
    bool wasConsumed() const { return wasConsumed_; }
    void consume() { wasConsumed_ = true; }

   private:
    bool wasConsumed_ = false;
  };

  struct FocusedTargetSnapshot {
    // The target application's process: at least 1, never this application's except for its
    // registered in-process field; 0 only for a frontmost paste into a window whose process the
    // desktop cannot name.
    std::int32_t processIdentifier = 0;
    // The element that had keyboard focus; the application element for a frontmost paste.
    AccessibilityElement focusedElement;
    // The element that receives the text: the focused element or a verified editable ancestor.
    AccessibilityElement insertionElement;
    // The insertion element's selection at capture, in UTF-16 units.
    std::optional<AccessibilityRange> selectionRange;
    // Focus sits on a proxy inside a verified editable ancestor.
    bool allowsFocusedProxyReplacement = false;
    // Present only for the input-method route.
    std::optional<std::string> inputMethodBundleIdentifier;
    TextInsertionStrategy strategy = TextInsertionStrategy::accessibilitySelectedText;
    std::shared_ptr<TextInsertionPermit> permit = std::make_shared<TextInsertionPermit>();
    // For that window, the desktop's identifier of it: the paste is pinned to the window, as it
    // is to the process otherwise. 0 when the process is known.
    std::uint64_t targetWindow = 0;
    // The insertion element is a terminal's screen (the focused element itself): it takes typed
    // text but shows no editable field and no selection, so only the input-method route reaches
    // it, and the re-checks compare the element alone.
    bool terminal = false;
    // Set only for this application's registered field (its registration's identifier): the
    // text then goes through the field itself, never through the accessibility service, and
    // the elements above are empty.
    std::uint64_t inProcessRegistration = 0;
  };

  // The input-method helper as the service sees it: whether it may be offered at capture, and
  // the bridge client that submits one request.
  struct InputMethodBridge {
    // Sends one request and returns the helper's answer; blocks, so never on the main thread.
    using Submit =
        std::function<KivVoiceInputMethodResponse(const KivVoiceInputMethodInsertRequest& request, BridgeDate now)>;

    // The helper's registered input source is ready (enabled, and listed by the daemon while the
    // helper runs).
    std::function<bool()> helperIsEnabled = [] { return false; };
    // A client made now, or none when the application cannot vouch for itself.
    std::function<std::optional<Submit>()> makeClient = [] { return std::nullopt; };
    // The wall clock a request is dated by; called on the main thread and the submitting one.
    std::function<BridgeDate()> now = bridgeDateNow;
    // The running helper takes a connection from this application and passes its check; blocks
    // for at most the bridge's time-outs.
    std::function<bool()> helperAnswers = [] { return false; };

    // This program can vouch for its own code, so the user could enable the helper (the
    // settings offer it): a field only the helper could reach then says to enable it.
    std::function<bool()> helperCanBeSetUp = [] { return false; };
    bool bridgeClientCanBeMade() const { return makeClient().has_value(); }
    // A client of the bridge from the main bundle and its information properties.
    static std::optional<Submit> clientForMainBundle();
    // Whether the helper answers a client of the main bundle.
    static bool helperAnswersMainBundle();
    // The same for a given bundle; none gives none.
    static std::optional<Submit> clientFor(const std::optional<Bundle>& bundle);
  };

  // The services the insertion service reads; all must outlive it.
  // The waits between the keys of a paste; the defaults are the figures for key events that
  // need time between them. The first key follows the confirmed clipboard write with no wait.
  struct PasteTiming {
    // After a modifier goes down, after the paste key goes down, after it comes up (and between
    // two modifiers coming up).
    std::chrono::milliseconds afterModifierDown{12};
    std::chrono::milliseconds afterKeyDown{25};
    std::chrono::milliseconds afterKeyUp{12};
    friend bool operator==(const PasteTiming&, const PasteTiming&) = default;
  };

  struct Environment {
    AccessibilityClient& accessibility;
    const Workspace& workspace;
    const SecureEventInput& secureEventInput;
    const EventPostingAccess& eventPosting;
    // The main executor: its clock times every budget and every wait of a paste, and `insert`
    // completes on it.
    Executor& mainExecutor;
    Pasteboard& pasteboard;
    KeyEventPoster& keyEvents;
    // Says which key types "v".
    const KeyboardLayout& keyboardLayout;
    InputMethodBridge inputMethod;
    // The one field of this application that may take dictated text; none refuses them all.
    const InProcessTextTargets* inProcessTargets = nullptr;
    // X11's PRIMARY selection, which terminals of the xterm family paste with Shift+Insert;
    // none where the desktop has no such selection (those terminals then get no paste).
    Pasteboard* selection = nullptr;
    // Every desktop keeps the default waits (see the paste's notes); tests shorten them.
    PasteTiming pasteTiming{};
    // Where the paste reads the user's clipboard before writing over it, so that no thread the
    // desktop needs waits on the clipboard's owner; none: a task of the main executor (tests).
    Executor* clipboardReads = nullptr;
  };

  using InsertionCompletion = std::function<void(Result<InsertionResult>)>;

  // Sets the 0.1 s messaging time-out that bounds every message to another application.
  explicit TextInsertionService(Environment environment);
  // Neither runs nor cancels a pending pasteboard restoration; a submission under way finishes
  // on its own thread, and its answer is dropped.
  ~TextInsertionService();
  TextInsertionService(const TextInsertionService&) = delete;
  TextInsertionService& operator=(const TextInsertionService&) = delete;

  // Never prompts.
  static AccessibilityPermissionStatus accessibilityPermissionStatus(AccessibilityClient& accessibility);
  // Shows the system's prompt when the process is not yet trusted.
  static AccessibilityPermissionStatus requestAccessibilityPermission(AccessibilityClient& accessibility);

  // The field that has keyboard focus now, with its route.
  Result<FocusedTargetSnapshot> captureFocusedTarget();
  // Whether the captured field is still safe to use; changes nothing.
  Result<void> verifyFocusedTarget(const FocusedTargetSnapshot& snapshot);

  // Inserts `text` (1 to 100000 UTF-16 units) into the captured field. The checks and the
  // direct route run now; `completion` runs later on the main executor, exactly once. When the
  // field refuses the direct write itself, the guarded paste is tried once, with all of its
  // checks; the result then says so.
  void insert(std::string text, FocusedTargetSnapshot snapshot, InsertionCompletion completion);

  // The explicit copy of a ready result (1 to 100000 UTF-16 units). A pending paste restoration
  // happens first, so it cannot overwrite the copy; the undo record is dropped.
  Result<void> copyToClipboard(const std::string& text);

  // Restores the user's pasteboard now if a paste's restoration is pending and the pasteboard
  // still holds exactly what the paste wrote. With an identifier, only for that paste, and the
  // pending restoration is left alone otherwise. Without one, a paste whose keys have not gone
  // out yet gets the user's contents back too, and so fails before its keys (the program may be
  // about to end, and whatever holds the clipboard then is what the desktop keeps).
  void finishOutstandingCompatibilityPaste(std::optional<Uuid> expectedIdentifier = std::nullopt);
  bool hasOutstandingCompatibilityPaste() const {
    return outstandingPasteTransaction_.has_value() || outstandingSelectionTransaction_.has_value();
  }

  bool canUndoLastInsertion() const { return undoRecord_.has_value(); }
  // Puts back the text the last direct insertion replaced. Consumes the record, also on failure,
  // except with `keepWhileNothingHasFocus` while no element has the keyboard focus at all: that
  // answers noFocusedElement, touches nothing and keeps the record for another try (some
  // toolkits drop their focus for a moment while the undo key's grab is held).
  Result<void> undoLastInsertion(bool keepWhileNothingHasFocus = false);
  // Drops the undo record and finishes any outstanding paste.
  void discardUndo();

  static constexpr std::chrono::milliseconds pasteRestoreDelay{1200};
  // How long a bridge request stays valid.
  static constexpr std::chrono::seconds inputMethodRequestLifetime{5};

 private:
  struct UndoRecord {
    AccessibilityElement element;
    AccessibilityElement focusedElement;
    bool allowsFocusedProxyReplacement = false;
    std::int32_t processIdentifier = 0;
    AccessibilityRange insertedRange;
    AccessibilityRange expectedSelectionRange;
    std::string insertedText;
    std::string replacedText;
    // For this application's registered field: its registration, and its whole text right
    // after the insertion, which must be unchanged for the undo.
    std::uint64_t inProcessRegistration = 0;
    std::string fieldText;
  };
  struct UndoCandidate {
    AccessibilityRange range;
    std::string selectedText;
  };
  enum class FocusRule { accepted, acceptedThroughProxy, refused };
  struct FocusedTarget {
    AccessibilityElement element;
    std::int32_t processIdentifier = 0;
  };

  // Capture (TextInsertionServiceCapture.cpp).
  Result<FocusedTargetSnapshot> captureFrontmostApplicationPasteTarget();
  // The capture's walk of the tree, which captureFocusedTarget answers for.
  Result<FocusedTargetSnapshot> captureFocusedTargetInTree();
  // A focused terminal where the desktop lets no program paste: the input-method route while the
  // helper is ready; none (nothing to say) where the element is no terminal or a paste is possible.
  std::optional<Result<FocusedTargetSnapshot>> captureTerminalTarget(const AccessibilityElement& focused,
                                                                     std::int32_t process);
  // The desktop lets no program post the paste keys, whatever it is granted.
  bool pasteIsImpossible() const;
  Result<void> requireCompatibilityPastePreflight(const FocusedTargetSnapshot& snapshot);
  // The chosen element is the focused one or its verified editable ancestor, else unverifiable.
  Result<void> requireFocusedOrVerifiedAncestor(const AccessibilityElement& element,
                                                const AccessibilityElement& focused);
  Result<AccessibilityElement> validateCurrentTarget(const FocusedTargetSnapshot& snapshot,
                                                     const AccessibilityOperationBudget& budget);
  Result<AccessibilityElement> validateCurrentInputMethodTarget(const FocusedTargetSnapshot& snapshot,
                                                                const AccessibilityOperationBudget& budget);
  Result<AccessibilityElement> validateCurrentCompatibilityTarget(const FocusedTargetSnapshot& snapshot,
                                                                  const AccessibilityOperationBudget& budget);
  // The focused element, with the resolver's failures as the service's errors.
  Result<AccessibilityElement> currentFocusedElement();
  Result<FocusedTarget> currentFocusedTarget();
  // Whether `focused` may stand for `insertion`, given the focused element and proxy flag that
  // were recorded with it.
  Result<FocusRule> applyFocusRule(const AccessibilityElement& focused, const AccessibilityElement& insertion,
                                   const AccessibilityElement& recordedFocused, bool allowsFocusedProxyReplacement);
  // The focus rule for the snapshot's insertion element; a refusal is focusedTargetChanged.
  Result<FocusRule> requireFocusRule(const AccessibilityElement& focused, const FocusedTargetSnapshot& snapshot);
  // The element's selection is still usable and exactly `expected`, else focusedTargetChanged.
  Result<void> requireSameSelection(const AccessibilityElement& element, const AccessibilityRange& expected);
  // Focus is still in `processIdentifier`, on a safe element whose direct insertion element is
  // `element`, and the focus rule accepts it; else focusedTargetChanged or the walks' errors.
  Result<void> requireFocusOnDirectElement(std::int32_t processIdentifier, const AccessibilityElement& element,
                                           const AccessibilityElement& recordedFocused,
                                           bool allowsFocusedProxyReplacement,
                                           const AccessibilityOperationBudget& budget);
  bool same(const AccessibilityElement& a, const AccessibilityElement& b) const;

  // Insertion (TextInsertionService.cpp).
  Result<InsertionResult> insertNow(const std::string& text, const FocusedTargetSnapshot& snapshot,
                                    Executor::TimePoint start);
  Result<InsertionResult> insertUsingSelectedText(const std::string& text, const FocusedTargetSnapshot& snapshot,
                                                  const AccessibilityElement& currentElement,
                                                  const AccessibilityOperationBudget& budget);
  // After the write: proves delivery and stores the undo record, never failing.
  InsertionResult proveDelivery(const std::string& text, const FocusedTargetSnapshot& snapshot,
                                const AccessibilityElement& element, const std::optional<UndoCandidate>& candidate,
                                const AccessibilityOperationBudget& budget);
  void complete(InsertionCompletion completion, Result<InsertionResult> result);
  // Work for the executor that runs only while this service exists.
  Executor::Task whileAlive(std::function<void(TextInsertionService&)> work);

  // The input-method route (TextInsertionServiceInputMethod.cpp).
  void insertUsingInputMethod(const std::string& text, const FocusedTargetSnapshot& snapshot,
                              const AccessibilityOperationBudget& budget, InsertionCompletion completion);
  Result<KivVoiceInputMethodInsertRequest> prepareInputMethodRequest(const std::string& text,
                                                                     const FocusedTargetSnapshot& snapshot,
                                                                     const AccessibilityOperationBudget& budget);
  void submitToInputMethod(InputMethodBridge::Submit submit, KivVoiceInputMethodInsertRequest request,
                           FocusedTargetSnapshot snapshot, InsertionCompletion completion);

  // The paste routes (TextInsertionServicePaste.cpp).
  struct PasteAttempt;
  void insertUsingCompatibilityPaste(const std::string& text, const FocusedTargetSnapshot& snapshot,
                                     const AccessibilityOperationBudget& budget, InsertionCompletion completion);
  // The one paste after the field refused the direct write of `directSnapshot`; when the paste
  // is refused too, the completion gets `writeError`, since nothing reached the field.
  void pasteAfterRefusedWrite(const std::string& text, const FocusedTargetSnapshot& directSnapshot,
                              ServiceError writeError, InsertionCompletion completion);
  // The checks and the keys; then the user's contents are saved off the main executor.
  Result<std::shared_ptr<PasteAttempt>> prepareCompatibilityPaste(const std::string& text,
                                                                 const FocusedTargetSnapshot& snapshot,
                                                                 const AccessibilityOperationBudget& budget);
  void saveUserContents(std::shared_ptr<PasteAttempt> attempt);
  // Back on the main executor with what the save read: the target checked again, the write.
  struct SavedContents;
  Result<void> writePaste(PasteAttempt& attempt, SavedContents saved);
  // A pinned frontmost application that shows a focused password field now is refused.
  Result<void> requireNoSecureFieldFocusedNow(const FocusedTargetSnapshot& snapshot,
                                              const AccessibilityOperationBudget& budget);
  // The target re-validation (for a pinned frontmost application, only the check above) and the
  // preflight.
  Result<void> revalidatePasteTarget(const FocusedTargetSnapshot& snapshot,
                                     const AccessibilityOperationBudget& budget);
  // Right after the write: the last checks that ask no other application, then the first key.
  void startPasteKeys(std::shared_ptr<PasteAttempt> attempt);
  // Whether the clipboard (and the selection, when the paste uses it) still hold what it wrote.
  bool pasteContentsOwned(const PasteAttempt& attempt) const;
  // The same, while the paste is still the outstanding one.
  bool pasteStillOwned(const PasteAttempt& attempt) const;
  void postPasteKeys(std::shared_ptr<PasteAttempt> attempt, std::size_t next);
  void scheduleCompatibilityPasteRestore(const CompatibilityPasteboardTransaction::ActiveTransaction& transaction);

  // This application's registered field (TextInsertionServiceInProcess.cpp).
  std::optional<FocusedTargetSnapshot> captureInProcessTarget();
  // The registered field of the snapshot, still registered, focused and with the same
  // selection; else focusedTargetChanged.
  Result<InProcessTextTarget*> validateInProcessTarget(const FocusedTargetSnapshot& snapshot);
  Result<InsertionResult> insertInProcess(const std::string& text, const FocusedTargetSnapshot& snapshot);
  Result<void> undoInProcess(const UndoRecord& record);

  // Undo (TextInsertionServiceUndo.cpp).
  Result<std::optional<UndoCandidate>> captureUndoCandidate(const AccessibilityElement& element);
  Result<std::optional<std::string>> string(const AccessibilityRange& range, const AccessibilityElement& element);
  Result<void> undo(const UndoRecord& record, Executor::TimePoint start);
  // The end of an undo: the inserted text selected, checked again, then replaced.
  Result<void> replaceSelectedInsertion(const UndoRecord& record, const AccessibilityOperationBudget& budget);

  Environment env_;
  TextInsertionAccessibility accessibility_;
  std::optional<UndoRecord> undoRecord_;
  std::optional<CompatibilityPasteboardTransaction::ActiveTransaction> outstandingPasteTransaction_;
  // The same paste's text on the selection, for a terminal that pastes from there.
  std::optional<CompatibilityPasteboardTransaction::ActiveTransaction> outstandingSelectionTransaction_;
  TaskHandle pasteRestoreTask_;
  // A paste's keys are still going out; a second paste waits until its modifiers are up.
  bool pasteKeysInFlight_ = false;
  // A paste is saving the user's contents; a second one would save the first one's text.
  bool pasteSaveInFlight_ = false;
  // Bridge submissions block, so they run here, one at a time; made on first use.
  std::unique_ptr<SerialQueue> inputMethodQueue_;
  // What delayed work holds instead of the service itself.
  std::shared_ptr<TextInsertionService*> self_;
};

}  // namespace kiv
