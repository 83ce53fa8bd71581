// Exact undo: no undo command is sent to the other application. The replaced text is put back,
// and only while the field still holds exactly what was inserted with the selection exactly
// where the insertion left it; anything else refuses and leaves the field untouched.
#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceSteps.h"

#include "common/TextUnits.h"

namespace kiv {

using namespace insertion_steps;
namespace attr = AccessibilityAttribute;

namespace {

std::unexpected<Error> refuse() { return fail(Error::NoSafeUndoAvailable{}); }

}  // namespace

TextInsertionService::Result<std::optional<TextInsertionService::UndoCandidate>>
TextInsertionService::captureUndoCandidate(const AccessibilityElement& element) {
  using Candidate = std::optional<UndoCandidate>;
  auto settable = accessibility_.isAttributeSettable(element, attr::selectedTextRange);
  if (!settable) return std::unexpected(settable.error());
  if (!*settable) return Candidate();
  auto range = accessibility_.optionalRangeAttribute(element, attr::selectedTextRange);
  if (!range) return std::unexpected(range.error());
  if (!*range || (*range)->location < 0 || (*range)->length > TextInsertionAccessibility::maximumSelectionLength) {
    return Candidate();
  }
  auto selected = accessibility_.optionalAttribute(element, attr::selectedText, false);
  if (!selected) return std::unexpected(selected.error());
  // A field that reports no selected text is taken as selecting nothing: a caret.
  std::string text;
  if (*selected) {
    if (auto* string = std::get_if<std::string>(&**selected)) text = *string;
  }
  const auto length = utf16CountUpTo(text, TextInsertionAccessibility::maximumSelectionLength);
  if (length > TextInsertionAccessibility::maximumSelectionLength ||
      static_cast<std::int64_t>(length) != (*range)->length) {
    return Candidate();
  }
  return Candidate(UndoCandidate{**range, std::move(text)});
}

TextInsertionService::Result<std::optional<std::string>> TextInsertionService::string(
    const AccessibilityRange& range, const AccessibilityElement& element) {
  using Text = std::optional<std::string>;
  if (range.location < 0 || range.length < 0) return Text();
  AccessibilityRead read = env_.accessibility.copyParameterizedAttribute(element, attr::stringForRange, range);
  if (!read) {
    if (read.error() == AccessibilityResult::noValue || read.error() == AccessibilityResult::attributeUnsupported) {
      return Text();
    }
    return operationFailed("verify inserted text", read.error());
  }
  if (auto* text = std::get_if<std::string>(&*read)) return Text(*text);
  return Text();
}

void TextInsertionService::discardUndo() {
  undoRecord_.reset();
  finishOutstandingCompatibilityPaste();
}

TextInsertionService::Result<void> TextInsertionService::undoLastInsertion(bool keepWhileNothingHasFocus) {
  const Executor::TimePoint start = env_.mainExecutor.now();
  if (!undoRecord_) return refuse();
  // Our own field is not read through the accessibility service, so its focus is checked later.
  if (keepWhileNothingHasFocus && undoRecord_->inProcessRegistration == 0 && env_.accessibility.isProcessTrusted()) {
    auto focused = currentFocusedElement();
    if (!focused && focused.error().is<Error::NoFocusedElement>()) return std::unexpected(focused.error());
  }
  // Taken out first: a failed undo never brings the record back, so nothing is retried blindly.
  const UndoRecord record = std::move(*undoRecord_);
  undoRecord_.reset();
  return undo(record, start);
}

TextInsertionService::Result<void> TextInsertionService::undo(const UndoRecord& record, Executor::TimePoint start) {
  if (!env_.accessibility.isProcessTrusted()) return fail(Error::AccessibilityPermissionRequired{});
  if (record.inProcessRegistration != 0) return undoInProcess(record);
  const auto budget = accessibility_.makeBudget(start);
  KIV_STEP(budget.check());

  // The field is still the one that received the text, and still exactly as the insertion left it.
  KIV_STEP(requireFocusOnDirectElement(record.processIdentifier, record.element, record.focusedElement,
                                       record.allowsFocusedProxyReplacement, budget));
  KIV_STEP(accessibility_.requireNonSecureTarget(record.element, budget));
  KIV_STEP(budget.check());
  auto selection = accessibility_.optionalRangeAttribute(record.element, attr::selectedTextRange);
  if (!selection) return std::unexpected(selection.error());
  if (!*selection || **selection != record.expectedSelectionRange) return refuse();
  auto inserted = string(record.insertedRange, record.element);
  if (!inserted) return std::unexpected(inserted.error());
  if (!*inserted || **inserted != record.insertedText) return refuse();
  for (std::string_view attribute : {attr::selectedTextRange, attr::selectedText}) {
    auto settable = accessibility_.isAttributeSettable(record.element, attribute);
    if (!settable) return std::unexpected(settable.error());
    if (!*settable) return refuse();
  }
  if (record.insertedRange.location < 0 || record.insertedRange.length < 0) return refuse();

  auto done = replaceSelectedInsertion(record, budget);
  if (!done) {
    // Given up with the inserted text selected by us (a field may select it and still report
    // the write as failed): the caret goes back where the insertion left it, so that the next
    // keystroke does not replace the text. A selection someone else moved meanwhile stays.
    auto selected = accessibility_.optionalRangeAttribute(record.element, attr::selectedTextRange);
    if (selected && *selected && **selected == record.insertedRange && record.insertedRange.length > 0)
      env_.accessibility.setAttribute(record.element, attr::selectedTextRange, record.expectedSelectionRange);
  }
  return done;
}

TextInsertionService::Result<void> TextInsertionService::replaceSelectedInsertion(
    const UndoRecord& record, const AccessibilityOperationBudget& budget) {
  // Select the inserted text. From here on the field's selection may have moved.
  if (std::int32_t code = env_.accessibility.setAttribute(record.element, attr::selectedTextRange, record.insertedRange);
      code != AccessibilityResult::success) {
    if (writeIsUnsupported(code)) return fail(Error::SelectedTextInsertionUnsupported{});
    return operationFailed("select inserted text for undo", code);
  }
  KIV_STEP(budget.check());
  KIV_STEP(requireFocusOnDirectElement(record.processIdentifier, record.element, record.focusedElement,
                                       record.allowsFocusedProxyReplacement, budget));
  KIV_STEP(accessibility_.requireNonSecureTarget(record.element, budget));
  KIV_STEP(budget.check());
  auto focused = currentFocusedTarget();
  if (!focused) return std::unexpected(focused.error());
  if (focused->processIdentifier != record.processIdentifier) return refuse();
  auto rule = applyFocusRule(focused->element, record.element, record.focusedElement,
                             record.allowsFocusedProxyReplacement);
  if (!rule) return std::unexpected(rule.error());
  if (*rule == FocusRule::refused) return refuse();
  auto selected = accessibility_.optionalRangeAttribute(record.element, attr::selectedTextRange);
  if (!selected) return std::unexpected(selected.error());
  if (!TextInsertionAccessibility::isUsableRange(*selected) || **selected != record.insertedRange) return refuse();
  auto selectedText = accessibility_.optionalAttribute(record.element, attr::selectedText, false);
  if (!selectedText) return std::unexpected(selectedText.error());
  auto* text = *selectedText ? std::get_if<std::string>(&**selectedText) : nullptr;
  if (!text || *text != record.insertedText) return refuse();

  if (std::int32_t code = env_.accessibility.setAttribute(record.element, attr::selectedText, record.replacedText);
      code != AccessibilityResult::success) {
    if (writeIsUnsupported(code)) return fail(Error::SelectedTextInsertionUnsupported{});
    return operationFailed("restore replaced text", code);
  }
  return {};
}

}  // namespace kiv
