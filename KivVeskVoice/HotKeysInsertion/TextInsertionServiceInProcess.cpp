// This application's registered field. It is written through its own editing interface on the
// main thread, never through the accessibility service, whose questions our own process could
// only answer from the thread that waits for them. The rules are those of the direct route:
// one write per captured target, only while the field still has the focus and the selection
// captured with it, proven by reading the text back, undone only while the field is unchanged.
#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceSteps.h"

#include "common/TextUnits.h"

namespace kiv {

using namespace insertion_steps;
using Snapshot = TextInsertionService::FocusedTargetSnapshot;
using InsertionResult = TextInsertionService::InsertionResult;

std::optional<Snapshot> TextInsertionService::captureInProcessTarget() {
  if (!env_.inProcessTargets) return std::nullopt;
  auto registered = env_.inProcessTargets->current();
  if (!registered || !registered->target->hasKeyboardFocus()) return std::nullopt;
  const AccessibilityRange selection = registered->target->selection();
  if (!TextInsertionAccessibility::isUsableRange(selection)) return std::nullopt;
  Snapshot snapshot;
  snapshot.processIdentifier = env_.workspace.currentProcessIdentifier();
  snapshot.selectionRange = selection;
  snapshot.strategy = TextInsertionStrategy::accessibilitySelectedText;
  snapshot.inProcessRegistration = registered->identifier;
  TextInsertionAccessibility::logger().info("Captured the registered in-process text field");
  return snapshot;
}

TextInsertionService::Result<InProcessTextTarget*> TextInsertionService::validateInProcessTarget(
    const Snapshot& snapshot) {
  InProcessTextTarget* target =
      env_.inProcessTargets ? env_.inProcessTargets->target(snapshot.inProcessRegistration) : nullptr;
  if (!target || !target->hasKeyboardFocus() || !snapshot.selectionRange ||
      target->selection() != *snapshot.selectionRange) {
    return changed();
  }
  return target;
}

TextInsertionService::Result<InsertionResult> TextInsertionService::insertInProcess(const std::string& text,
                                                                                    const Snapshot& snapshot) {
  auto target = validateInProcessTarget(snapshot);
  if (!target) return std::unexpected(target.error());
  const AccessibilityRange selection = *snapshot.selectionRange;
  auto replaced = (*target)->string(selection);
  if (!replaced) return changed();

  snapshot.permit->consume();
  (*target)->replaceSelection(text);

  // The text is in the field now, so nothing is raised from here on. The field's own change
  // handlers have run meanwhile: it is looked up again rather than trusted.
  const AccessibilityRange inserted{selection.location, static_cast<std::int64_t>(utf16Count(text))};
  InProcessTextTarget* field = env_.inProcessTargets->target(snapshot.inProcessRegistration);
  if (!field || !field->hasKeyboardFocus() || field->string(inserted) != text) return InsertionResult{false, false};
  undoRecord_ = UndoRecord{{},
                           {},
                           false,
                           snapshot.processIdentifier,
                           inserted,
                           field->selection(),
                           text,
                           std::move(*replaced),
                           snapshot.inProcessRegistration,
                           field->text()};
  return InsertionResult{true, true};
}

TextInsertionService::Result<void> TextInsertionService::undoInProcess(const UndoRecord& record) {
  InProcessTextTarget* target =
      env_.inProcessTargets ? env_.inProcessTargets->target(record.inProcessRegistration) : nullptr;
  if (!target || !target->hasKeyboardFocus()) return changed();
  if (target->selection() != record.expectedSelectionRange || target->text() != record.fieldText) {
    return fail(Error::NoSafeUndoAvailable{});
  }
  target->select(record.insertedRange);
  target->replaceSelection(record.replacedText);
  return {};
}

}  // namespace kiv
