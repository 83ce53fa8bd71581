#pragma once
// The one way finalized text reaches another application's field. Dictated text goes only into
// the field that had keyboard focus when the user started speaking, and only while that field
// is still the same, still editable and not secure: the field is captured once as a snapshot,
// which also fixes the route, and every later step reads the live tree again before it acts.
//
// The direct route writes the text as the field's selected text, then reads it back; an
// insertion proven that way can be undone exactly, once, while the field is still exactly as
// the insertion left it. The input-method and paste routes are dispatched from one place,
// `insertThroughUnbuiltRoute`.
#include "KivVeskVoice/HotKeysInsertion/TextInsertionAccessibility.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceError.h"
#include "common/Executor.h"
#include "platform/AccessibilityClient.h"
#include "platform/Bundle.h"
#include "platform/EventPostingAccess.h"
#include "platform/SecureEventInput.h"
#include "platform/Workspace.h"
#include "textcore/VoiceTextInsertionStrategyPolicy.h"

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
    // The target application's process: at least 1, never this application's.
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
  };

  // Whether the input-method route may be offered at capture.
  struct InputMethodEligibility {
    // The helper is enabled in this process, or its registered input source is ready.
    std::function<bool()> helperIsEnabled = [] { return false; };
    // A bridge client can be made for this application (the client is not kept).
    std::function<bool()> bridgeClientCanBeMade = [] { return false; };

    // Asks the bridge for a client from the main bundle and its information properties.
    static bool bridgeClientCanBeMadeForMainBundle();
    // The same for a given bundle; none gives false.
    static bool bridgeClientCanBeMadeFor(const std::optional<Bundle>& bundle);
  };

  // The services the insertion service reads; all must outlive it.
  struct Environment {
    AccessibilityClient& accessibility;
    const Workspace& workspace;
    const SecureEventInput& secureEventInput;
    const EventPostingAccess& eventPosting;
    // The main executor: its clock times every budget, and `insert` completes on it.
    Executor& mainExecutor;
    InputMethodEligibility inputMethod;
  };

  using InsertionCompletion = std::function<void(Result<InsertionResult>)>;

  // Sets the 0.1 s messaging time-out that bounds every message to another application.
  explicit TextInsertionService(Environment environment);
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
  // direct route run now; `completion` runs later on the main executor, exactly once.
  void insert(std::string text, FocusedTargetSnapshot snapshot, InsertionCompletion completion);

  bool canUndoLastInsertion() const { return undoRecord_.has_value(); }
  // Puts back the text the last direct insertion replaced. Consumes the record, also on failure.
  Result<void> undoLastInsertion();
  void discardUndo();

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
  // The input-method and paste routes, which come with the bridge submission and the pasteboard.
  void insertThroughUnbuiltRoute(const std::string& text, const FocusedTargetSnapshot& snapshot,
                                 const AccessibilityOperationBudget& budget, InsertionCompletion completion);
  void complete(InsertionCompletion completion, Result<InsertionResult> result);

  // Undo (TextInsertionServiceUndo.cpp).
  Result<std::optional<UndoCandidate>> captureUndoCandidate(const AccessibilityElement& element);
  Result<std::optional<std::string>> string(const AccessibilityRange& range, const AccessibilityElement& element);
  Result<void> undo(const UndoRecord& record, Executor::TimePoint start);

  AccessibilityClient& client_;
  const Workspace& workspace_;
  const SecureEventInput& secureEventInput_;
  const EventPostingAccess& eventPosting_;
  Executor& executor_;
  InputMethodEligibility inputMethod_;
  TextInsertionAccessibility accessibility_;
  std::optional<UndoRecord> undoRecord_;
};

}  // namespace kiv
