#pragma once
// Reads the text selected in the front application for a Context Routine, through the
// accessibility service, in two steps: capture remembers the focused element, its process and
// its selection; consume re-reads them and hands out the selected text only while all three
// are unchanged, nothing up to the application is a password or protected field, and the text
// is at most 8 KiB. It never writes to the other application and keeps nothing but the one
// pending capture. Each operation has 0.75 s on its clock, and waits for the other
// application: it runs on the thread the accessibility service is asked on, and the program
// reaches it through ConductorSelectedTextContextOnThread.
#include "KivVeskVoice/ConductorOrchestration/ConductorSelectedTextContextError.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionAccessibility.h"
#include "common/Executor.h"
#include "platform/AccessibilityClient.h"
#include "platform/Workspace.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace kiv {

class ConductorSelectedTextContextService final {
 public:
  using Error = ConductorSelectedTextContextError;
  template <class T>
  using Result = std::expected<T, Error>;

  // A captured selection may hold at most this many UTF-16 units, and the text handed out at
  // most this many UTF-8 bytes.
  static constexpr std::int64_t maximumSelectionLength = 8192;
  static constexpr std::size_t maximumTextBytes = 8192;
  static constexpr float messagingTimeoutSeconds = 0.1f;

  // All three must outlive the service.
  ConductorSelectedTextContextService(AccessibilityClient& client, const Workspace& workspace,
                                      const Executor& executor);

  // Replaces any pending capture with the focused element, its process and its selection.
  Result<void> captureFocusedSelectionTarget();
  // Takes the pending capture (none is left behind, whatever the outcome) and returns its
  // selected text.
  Result<std::string> consumeSelectedText();
  // Forgets the pending capture, if any.
  void clearCapturedTarget() { snapshot_.reset(); }

 private:
  struct Snapshot {
    AccessibilityElement focusedElement;
    std::int32_t processIdentifier = 0;
    AccessibilityRange selectionRange;
  };

  Result<AccessibilityElement> focusedElement();
  Result<std::int32_t> elementProcess(const AccessibilityElement& element);
  Result<void> requireNonSecureTarget(const AccessibilityElement& element, const AccessibilityOperationBudget& budget);
  Result<std::optional<AccessibilityRange>> selectionRange(const AccessibilityElement& element);
  Result<void> requireExactTarget(const Snapshot& snapshot, const AccessibilityOperationBudget& budget);
  Result<std::string> selectedText(const AccessibilityElement& element);

  AccessibilityClient& client_;
  // The shared reads and walks of text insertion; their failures are translated into ours.
  TextInsertionAccessibility accessibility_;
  std::optional<Snapshot> snapshot_;
};

}  // namespace kiv
