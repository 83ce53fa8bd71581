#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"

#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceSteps.h"
#include "common/TextUnits.h"
#include "inputbridge/KivVoiceInputMethodClient.h"

#include <limits>

namespace kiv {

using namespace insertion_steps;
namespace attr = AccessibilityAttribute;
using Snapshot = TextInsertionService::FocusedTargetSnapshot;
using Strategy = TextInsertionService::TextInsertionStrategy;
using InsertionResult = TextInsertionService::InsertionResult;

namespace {

// Written, but not proven to have arrived.
constexpr InsertionResult unconfirmed{false, false};

}  // namespace

std::optional<TextInsertionService::InputMethodBridge::Submit> TextInsertionService::InputMethodBridge::clientFor(
    const std::optional<Bundle>& bundle) {
  if (!bundle) return std::nullopt;
  auto client = KivVoiceInputMethodClient::make(bundle->bundleURL(), bundle->infoDictionary());
  if (!client) return std::nullopt;
  return Submit([client = std::move(*client)](const KivVoiceInputMethodInsertRequest& request, BridgeDate now) {
    return client.submit(request, now);
  });
}

std::optional<TextInsertionService::InputMethodBridge::Submit>
TextInsertionService::InputMethodBridge::clientForMainBundle() {
  return clientFor(Bundle::main());
}

bool TextInsertionService::InputMethodBridge::helperAnswersMainBundle() {
  auto bundle = Bundle::main();
  if (!bundle) return false;
  auto client = KivVoiceInputMethodClient::make(bundle->bundleURL(), bundle->infoDictionary());
  return client && client->reachesHelper();
}

TextInsertionService::TextInsertionService(Environment environment)
    : env_(std::move(environment)),
      accessibility_(env_.accessibility, env_.workspace, [&executor = env_.mainExecutor] { return executor.now(); }),
      self_(std::make_shared<TextInsertionService*>(this)) {
  accessibility_.configureAccessibilityMessagingTimeout();
}

TextInsertionService::~TextInsertionService() = default;

Executor::Task TextInsertionService::whileAlive(std::function<void(TextInsertionService&)> work) {
  return [weak = std::weak_ptr<TextInsertionService*>(self_), work = std::move(work)] {
    if (auto self = weak.lock()) work(**self);
  };
}

TextInsertionService::AccessibilityPermissionStatus TextInsertionService::accessibilityPermissionStatus(
    AccessibilityClient& accessibility) {
  return accessibility.isProcessTrusted() ? AccessibilityPermissionStatus::granted
                                          : AccessibilityPermissionStatus::notGranted;
}

TextInsertionService::AccessibilityPermissionStatus TextInsertionService::requestAccessibilityPermission(
    AccessibilityClient& accessibility) {
  return accessibility.requestTrust() ? AccessibilityPermissionStatus::granted
                                      : AccessibilityPermissionStatus::notGranted;
}

// ---- insert ----

void TextInsertionService::insert(std::string text, FocusedTargetSnapshot snapshot, InsertionCompletion completion) {
  const Executor::TimePoint start = env_.mainExecutor.now();
  auto checked = [&]() -> Result<void> {
    if (text.empty()) return fail(Error::InvalidText{});
    if (utf16CountUpTo(text, maximumTextUTF16Length) > maximumTextUTF16Length) return fail(Error::TextTooLarge{});
    if (!env_.accessibility.isProcessTrusted()) return fail(Error::AccessibilityPermissionRequired{});
    if (snapshot.permit->wasConsumed()) return changed();
    return {};
  }();
  if (!checked) return complete(std::move(completion), std::unexpected(checked.error()));

  // Whatever happens next, the previous insertion can no longer be undone.
  undoRecord_.reset();
  if (snapshot.inProcessRegistration != 0) return complete(std::move(completion), insertInProcess(text, snapshot));
  const auto budget = accessibility_.makeBudget(start);
  switch (snapshot.strategy) {
    case Strategy::compatibilityPaste:
    case Strategy::frontmostApplicationPaste:
      return insertUsingCompatibilityPaste(text, snapshot, budget, std::move(completion));
    case Strategy::authenticatedInputMethod:
      return insertUsingInputMethod(text, snapshot, budget, std::move(completion));
    case Strategy::accessibilitySelectedText:
      break;
  }
  auto element = validateCurrentTarget(snapshot, budget);
  if (!element) return complete(std::move(completion), std::unexpected(element.error()));
  if (auto secure = accessibility_.requireNonSecureTarget(*element, budget); !secure) {
    return complete(std::move(completion), std::unexpected(secure.error()));
  }
  auto direct = insertUsingSelectedText(text, snapshot, *element, budget);
  // An error after the permit was used is the write itself failing: the checks before it passed.
  if (!direct && snapshot.permit->wasConsumed()) {
    return pasteAfterRefusedWrite(text, snapshot, direct.error(), std::move(completion));
  }
  complete(std::move(completion), std::move(direct));
}

void TextInsertionService::complete(InsertionCompletion completion, Result<InsertionResult> result) {
  env_.mainExecutor.post([completion = std::move(completion), result = std::move(result)]() mutable {
    completion(std::move(result));
  });
}

// ---- copy ----

TextInsertionService::Result<void> TextInsertionService::copyToClipboard(const std::string& text) {
  if (text.empty()) return fail(Error::InvalidText{});
  if (utf16CountUpTo(text, maximumTextUTF16Length) > maximumTextUTF16Length) return fail(Error::TextTooLarge{});
  // A pending restoration would otherwise put the old contents back over the copy.
  finishOutstandingCompatibilityPaste();
  undoRecord_.reset();
  PasteboardWriteItem item;
  item.setString(PasteboardTypes::plainText, text);
  // The user asked for this copy, so it may go wherever their clipboard goes.
  env_.pasteboard.prepareForNewContents(false);
  if (!env_.pasteboard.writeObjects({item})) return fail(Error::ClipboardWriteFailed{});
  return {};
}

// ---- The direct route ----

TextInsertionService::Result<InsertionResult> TextInsertionService::insertUsingSelectedText(
    const std::string& text, const Snapshot& snapshot, const AccessibilityElement& currentElement,
    const AccessibilityOperationBudget& budget) {
  // Phase one decides whether to write; its errors mean nothing was inserted.
  KIV_STEP(budget.check());
  auto settable = accessibility_.isAttributeSettable(currentElement, attr::selectedText);
  if (!settable) return std::unexpected(settable.error());
  if (!*settable) return fail(Error::SelectedTextInsertionUnsupported{});
  auto candidate = captureUndoCandidate(currentElement);
  if (!candidate) return std::unexpected(candidate.error());

  const auto textLength = static_cast<std::int64_t>(utf16Count(text));
  if (!snapshot.selectionRange || snapshot.selectionRange->location < 0 ||
      snapshot.selectionRange->location > std::numeric_limits<std::int64_t>::max() - textLength) {
    return fail(Error::SelectedTextInsertionUnsupported{});
  }
  for (int pass = 0; pass < 2; ++pass) {
    auto again = validateCurrentTarget(snapshot, budget);
    if (!again) return std::unexpected(again.error());
    if (!same(*again, currentElement)) return changed();
    if (pass == 0) KIV_STEP(accessibility_.requireNonSecureTarget(currentElement, budget));
  }
  KIV_STEP(budget.check());
  auto focused = currentFocusedTarget();
  if (!focused) return std::unexpected(focused.error());
  if (focused->processIdentifier != snapshot.processIdentifier) return changed();
  // The element passed the re-validations, so it is the snapshot's insertion element.
  KIV_STEP(requireFocusRule(focused->element, snapshot));
  KIV_STEP(requireSameSelection(currentElement, *snapshot.selectionRange));
  if (*candidate) {
    // The selection must still hold exactly the text the undo would put back.
    auto selected = accessibility_.optionalAttribute(currentElement, attr::selectedText, false);
    if (!selected) return std::unexpected(selected.error());
    auto* selectedText = *selected ? std::get_if<std::string>(&**selected) : nullptr;
    if (!selectedText || *selectedText != (*candidate)->selectedText) return changed();
  }

  // Phase two writes.
  snapshot.permit->consume();
  if (std::int32_t code = env_.accessibility.setAttribute(currentElement, attr::selectedText, text); code != 0) {
    if (writeIsUnsupported(code)) return fail(Error::SelectedTextInsertionUnsupported{});
    return operationFailed("insert selected text", code);
  }

  // Phase three: the text may be in the field now, so nothing is raised from here on.
  return proveDelivery(text, snapshot, currentElement, *candidate, budget);
}

InsertionResult TextInsertionService::proveDelivery(const std::string& text, const Snapshot& snapshot,
                                                    const AccessibilityElement& element,
                                                    const std::optional<UndoCandidate>& candidate,
                                                    const AccessibilityOperationBudget& budget) {
  if (!budget.check()) return unconfirmed;
  if (!requireFocusOnDirectElement(snapshot.processIdentifier, element, snapshot.focusedElement,
                                   snapshot.allowsFocusedProxyReplacement, budget)) {
    return unconfirmed;
  }
  const AccessibilityRange inserted{snapshot.selectionRange->location, static_cast<std::int64_t>(utf16Count(text))};
  auto readBack = string(inserted, element);
  if (!readBack || !*readBack || **readBack != text) return unconfirmed;
  if (!candidate) return {true, false};

  auto selection = accessibility_.optionalRangeAttribute(element, attr::selectedTextRange);
  if (!selection || !*selection) return {true, false};
  undoRecord_ = UndoRecord{element,
                           snapshot.focusedElement,
                           snapshot.allowsFocusedProxyReplacement,
                           snapshot.processIdentifier,
                           inserted,
                           **selection,
                           text,
                           candidate->selectedText};
  return {true, true};
}

}  // namespace kiv
