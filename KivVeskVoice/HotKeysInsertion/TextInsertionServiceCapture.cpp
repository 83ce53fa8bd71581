// Capture of the focused field and its re-validation. Capture walks the ranking of routes step by
// step against the live tree, so a later route's checks are never made once an earlier route
// applies; anything that makes the target unsafe ends it with an error instead.
#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceSteps.h"

namespace kiv {

using namespace insertion_steps;
namespace attr = AccessibilityAttribute;
using Snapshot = TextInsertionService::FocusedTargetSnapshot;
using Strategy = TextInsertionService::TextInsertionStrategy;

bool TextInsertionService::same(const AccessibilityElement& a, const AccessibilityElement& b) const {
  return env_.accessibility.isEqual(a, b);
}

TextInsertionService::Result<AccessibilityElement> TextInsertionService::currentFocusedElement() {
  auto focused = accessibility_.focusedElement();
  if (focused) return *focused;
  using Resolution = AccessibilityFocusedElementResolver::ResolutionError;
  if (auto* failed = std::get_if<Resolution::OperationFailed>(&focused.error().value)) {
    return operationFailed("read focused element", failed->code);
  }
  return fail(Error::NoFocusedElement{});
}

TextInsertionService::Result<TextInsertionService::FocusedTarget> TextInsertionService::currentFocusedTarget() {
  auto focused = currentFocusedElement();
  if (!focused) return std::unexpected(focused.error());
  auto process = accessibility_.elementProcess(*focused);
  if (!process) return std::unexpected(process.error());
  return FocusedTarget{*focused, *process};
}

// ---- Capture ----

TextInsertionService::Result<void> TextInsertionService::requireFocusedOrVerifiedAncestor(
    const AccessibilityElement& element, const AccessibilityElement& focused) {
  if (same(element, focused)) return {};
  auto verified = accessibility_.isVerifiedEditableAncestor(element, focused);
  if (!verified) return std::unexpected(verified.error());
  if (!*verified) {
    TextInsertionAccessibility::logger().debug("event=security_unverifiable step=not_focused_ancestor");
    return fail(Error::SecurityStatusUnavailable{});
  }
  return {};
}

TextInsertionService::Result<Snapshot> TextInsertionService::captureFocusedTarget() {
  auto captured = captureFocusedTargetInTree();
  // LibreOffice with its KDE look answers accessibility questions late or not at all, and takes
  // every paste twice: the failed question says nothing the user can act on, the paste's refusal
  // does.
  if (!captured && captured.error().is<Error::AccessibilityOperationFailed>()) {
    const auto frontmost = env_.workspace.frontmostApplication();
    if (frontmost && env_.eventPosting.pasteArrivesTwice(frontmost->processIdentifier))
      return fail(Error::PasteTakenTwice{});
  }
  return captured;
}

TextInsertionService::Result<Snapshot> TextInsertionService::captureFocusedTargetInTree() {
  const AccessibilityQuestionBound bounded(env_.accessibility);
  const auto budget = accessibility_.makeBudget();
  KIV_STEP(budget.check());
  if (!env_.accessibility.isProcessTrusted()) return fail(Error::AccessibilityPermissionRequired{});
  // Our own registered field, before the accessibility service, which never answers for this
  // process, and before the refusal of every other field of it.
  if (auto own = captureInProcessTarget()) return std::move(*own);

  auto focusedRead = currentFocusedElement();
  if (!focusedRead) {
    if (focusedRead.error().is<Error::NoFocusedElement>()) return captureFrontmostApplicationPasteTarget();
    return std::unexpected(focusedRead.error());
  }
  const AccessibilityElement focused = *focusedRead;
  auto processRead = accessibility_.elementProcess(focused);
  if (!processRead) return std::unexpected(processRead.error());
  const std::int32_t process = *processRead;
  if (process == env_.workspace.currentProcessIdentifier()) return fail(Error::NoFocusedElement{});
  KIV_STEP(accessibility_.requireNonSecureTarget(focused, budget));

  // The direct route.
  auto direct = accessibility_.directInsertionElement(focused, process, budget);
  if (!direct) return std::unexpected(direct.error());
  if (*direct) {
    const AccessibilityElement element = **direct;
    KIV_STEP(accessibility_.requireNonSecureTarget(element, budget));
    KIV_STEP(budget.check());
    auto range = accessibility_.optionalRangeAttribute(element, attr::selectedTextRange);
    if (!range) return std::unexpected(range.error());
    if (TextInsertionAccessibility::isUsableRange(*range)) {
      KIV_STEP(requireFocusedOrVerifiedAncestor(element, focused));
      auto settable = accessibility_.isAttributeSettable(element, attr::selectedText);
      if (!settable) return std::unexpected(settable.error());
      auto webBacked = accessibility_.isWebBackedTarget(element, process, budget);
      if (!webBacked) return std::unexpected(webBacked.error());
      if (VoiceTextInsertionStrategyPolicy::choose(*settable, !*webBacked, false, false, false) ==
          Strategy::accessibilitySelectedText) {
        TextInsertionAccessibility::logger().info("Captured verified direct Accessibility target");
        return Snapshot{process, focused, element, *range, !same(element, focused), std::nullopt,
                        Strategy::accessibilitySelectedText, std::make_shared<TextInsertionPermit>()};
      }
      if (*settable) {
        TextInsertionAccessibility::logger().info("Skipped unreliable Accessibility write for web-backed target");
      }
    }
  }

  // The input-method and paste routes.
  if (env_.secureEventInput.isEnabled()) return secureInputRefusal(env_.secureEventInput);
  auto compatibility = accessibility_.compatibilityInsertionElement(focused, process);
  if (!compatibility) return std::unexpected(compatibility.error());
  if (!*compatibility) {
    if (auto terminal = captureTerminalTarget(focused, process)) return std::move(*terminal);
    return captureFrontmostApplicationPasteTarget();
  }
  const AccessibilityElement element = **compatibility;
  KIV_STEP(accessibility_.requireNonSecureTarget(element, budget));
  KIV_STEP(requireFocusedOrVerifiedAncestor(element, focused));
  auto range = accessibility_.optionalRangeAttribute(element, attr::selectedTextRange);
  if (!range) return std::unexpected(range.error());
  const bool usable = TextInsertionAccessibility::isUsableRange(*range);

  std::optional<std::string> bundleIdentifier;
  bool inputMethodEligible = false;
  if (usable) {
    // Cheapest first: making a bridge client checks this application's own code.
    bundleIdentifier = accessibility_.targetBundleIdentifier(process);
    inputMethodEligible =
        bundleIdentifier && env_.inputMethod.helperIsEnabled() && env_.inputMethod.bridgeClientCanBeMade();
  }
  Snapshot snapshot{process,
                    focused,
                    element,
                    usable ? *range : std::nullopt,
                    !same(element, focused),
                    std::nullopt,
                    Strategy::compatibilityPaste,
                    std::make_shared<TextInsertionPermit>()};
  if (VoiceTextInsertionStrategyPolicy::choose(false, false, inputMethodEligible, true, false) ==
      Strategy::authenticatedInputMethod) {
    snapshot.inputMethodBundleIdentifier = std::move(bundleIdentifier);
    snapshot.strategy = Strategy::authenticatedInputMethod;
    TextInsertionAccessibility::logger().info("Captured verified authenticated input-method target");
    return snapshot;
  }
  if (auto preflight = requireCompatibilityPastePreflight(snapshot); !preflight) {
    // A field the helper would reach, where nothing can paste: say what would make it work.
    if (preflight.error().is<Error::SelectedTextInsertionUnsupported>() && bundleIdentifier &&
        env_.inputMethod.helperCanBeSetUp()) {
      TextInsertionAccessibility::logger().info("No route to the field while the input-method helper is not enabled");
      return fail(Error::InputMethodHelperNotEnabled{});
    }
    return std::unexpected(preflight.error());
  }
  TextInsertionAccessibility::logger().info("Captured verified compatibility insertion target");
  return snapshot;
}

bool TextInsertionService::pasteIsImpossible() const {
  return !env_.eventPosting.mayPostEvents() && !env_.eventPosting.isAvailable() &&
         !env_.eventPosting.awaitsDesktopEntryGrant();
}

std::optional<TextInsertionService::Result<Snapshot>> TextInsertionService::captureTerminalTarget(
    const AccessibilityElement& focused, std::int32_t process) {
  // Where a paste can reach the terminal (X11, KWin), it keeps the paste with the terminal's own
  // key, as the frontmost application.
  if (!pasteIsImpossible()) return std::nullopt;
  auto role = accessibility_.optionalAttribute(focused, attr::role, false);
  if (!role) return std::unexpected(role.error());
  const auto* name = *role ? std::get_if<std::string>(&**role) : nullptr;
  if (!name || *name != AccessibilityRole::terminal) return std::nullopt;
  auto enabled = accessibility_.optionalBooleanAttribute(focused, attr::enabled, true);
  if (!enabled) return std::unexpected(enabled.error());
  if (enabled->value_or(true) == false) return std::nullopt;
  auto bundleIdentifier = accessibility_.targetBundleIdentifier(process);
  if (!bundleIdentifier) return std::nullopt;
  if (!env_.inputMethod.helperIsEnabled() || !env_.inputMethod.bridgeClientCanBeMade()) {
    if (!env_.inputMethod.helperCanBeSetUp()) return std::nullopt;
    TextInsertionAccessibility::logger().info("No route to the terminal while the input-method helper is not enabled");
    return fail(Error::InputMethodHelperNotEnabled{});
  }
  Snapshot snapshot{process,
                    focused,
                    focused,
                    std::nullopt,
                    false,
                    std::move(bundleIdentifier),
                    Strategy::authenticatedInputMethod,
                    std::make_shared<TextInsertionPermit>()};
  snapshot.terminal = true;
  TextInsertionAccessibility::logger().info("Captured verified terminal input-method target");
  return snapshot;
}

TextInsertionService::Result<Snapshot> TextInsertionService::captureFrontmostApplicationPasteTarget() {
  if (!env_.accessibility.isProcessTrusted()) return fail(Error::AccessibilityPermissionRequired{});
  auto frontmost = env_.workspace.frontmostApplication();
  // The paste is the only route left, and it cannot work there: that is the answer, whatever
  // else is unknown of the program.
  if (frontmost && env_.eventPosting.pasteArrivesTwice(frontmost->processIdentifier)) {
    return fail(Error::PasteTakenTwice{});
  }
  if (env_.secureEventInput.isEnabled()) return secureInputRefusal(env_.secureEventInput);
  // A window whose process nobody can name is still the one the user is typing in (many older
  // X11 programs name none); the paste is pinned to that window instead.
  const bool windowOnly = frontmost && frontmost->processIdentifier == 0 && frontmost->window != 0;
  if (!frontmost || !frontmost->isActive || frontmost->isTerminated ||
      (frontmost->processIdentifier < 1 && !windowOnly) ||
      frontmost->processIdentifier == env_.workspace.currentProcessIdentifier()) {
    return fail(Error::NoFocusedElement{});
  }
  const AccessibilityElement application =
      windowOnly ? AccessibilityElement{} : env_.accessibility.applicationElement(frontmost->processIdentifier);
  Snapshot snapshot{frontmost->processIdentifier,
                    application,
                    application,
                    std::nullopt,
                    false,
                    std::nullopt,
                    Strategy::frontmostApplicationPaste,
                    std::make_shared<TextInsertionPermit>(),
                    windowOnly ? frontmost->window : 0};
  KIV_STEP(requireCompatibilityPastePreflight(snapshot));
  TextInsertionAccessibility::logger().info("Captured pinned frontmost application paste target without AX focus");
  return snapshot;
}

TextInsertionService::Result<void> TextInsertionService::requireCompatibilityPastePreflight(const Snapshot& snapshot) {
  if (!env_.accessibility.isProcessTrusted()) return fail(Error::AccessibilityPermissionRequired{});
  auto frontmost = env_.workspace.frontmostApplication();
  if (!frontmost || frontmost->processIdentifier != snapshot.processIdentifier || !frontmost->isActive ||
      (snapshot.processIdentifier == 0 && frontmost->window != snapshot.targetWindow)) {
    return changed();
  }
  if (!env_.eventPosting.mayPostEvents()) {
    // Where no permission could allow a paste, the field simply has no route of ours.
    if (env_.eventPosting.awaitsDesktopEntryGrant()) return fail(Error::PasteKeystrokeNotGranted{});
    if (!env_.eventPosting.isAvailable()) return fail(Error::SelectedTextInsertionUnsupported{});
    return fail(Error::AccessibilityPermissionRequired{});
  }
  if (env_.secureEventInput.isEnabled()) return secureInputRefusal(env_.secureEventInput);
  if (env_.eventPosting.pasteArrivesTwice(snapshot.processIdentifier)) return fail(Error::PasteTakenTwice{});
  return {};
}

// ---- Re-validation ----

TextInsertionService::Result<TextInsertionService::FocusRule> TextInsertionService::applyFocusRule(
    const AccessibilityElement& focused, const AccessibilityElement& insertion,
    const AccessibilityElement& recordedFocused, bool allowsFocusedProxyReplacement) {
  if (same(focused, recordedFocused)) {
    if (same(focused, insertion)) return FocusRule::accepted;
    if (!allowsFocusedProxyReplacement) return FocusRule::refused;
    auto verified = accessibility_.isVerifiedEditableAncestor(insertion, focused);
    if (!verified) return std::unexpected(verified.error());
    return *verified ? FocusRule::accepted : FocusRule::refused;
  }
  if (!allowsFocusedProxyReplacement) return FocusRule::refused;
  auto named = accessibility_.explicitEditableAncestor(focused);
  if (!named) return std::unexpected(named.error());
  return *named && same(**named, insertion) ? FocusRule::acceptedThroughProxy : FocusRule::refused;
}

TextInsertionService::Result<TextInsertionService::FocusRule> TextInsertionService::requireFocusRule(
    const AccessibilityElement& focused, const Snapshot& snapshot) {
  auto rule = applyFocusRule(focused, snapshot.insertionElement, snapshot.focusedElement,
                             snapshot.allowsFocusedProxyReplacement);
  if (rule && *rule == FocusRule::refused) return changed();
  return rule;
}

TextInsertionService::Result<void> TextInsertionService::requireSameSelection(const AccessibilityElement& element,
                                                                              const AccessibilityRange& expected) {
  auto range = accessibility_.optionalRangeAttribute(element, attr::selectedTextRange);
  if (!range) return std::unexpected(range.error());
  if (!TextInsertionAccessibility::isUsableRange(*range) || **range != expected) return changed();
  return {};
}

TextInsertionService::Result<void> TextInsertionService::requireFocusOnDirectElement(
    std::int32_t processIdentifier, const AccessibilityElement& element, const AccessibilityElement& recordedFocused,
    bool allowsFocusedProxyReplacement, const AccessibilityOperationBudget& budget) {
  auto focused = currentFocusedTarget();
  if (!focused) return std::unexpected(focused.error());
  if (focused->processIdentifier != processIdentifier) return changed();
  KIV_STEP(accessibility_.requireNonSecureTarget(focused->element, budget));
  auto direct = accessibility_.directInsertionElement(focused->element, processIdentifier, budget);
  if (!direct) return std::unexpected(direct.error());
  if (!*direct) return changed();
  KIV_STEP(accessibility_.requireNonSecureTarget(**direct, budget));
  if (!same(**direct, element)) return changed();
  auto rule = applyFocusRule(focused->element, element, recordedFocused, allowsFocusedProxyReplacement);
  if (!rule) return std::unexpected(rule.error());
  if (*rule == FocusRule::refused) return changed();
  return {};
}

TextInsertionService::Result<AccessibilityElement> TextInsertionService::validateCurrentTarget(
    const Snapshot& snapshot, const AccessibilityOperationBudget& budget) {
  KIV_STEP(budget.check());
  auto focused = currentFocusedTarget();
  if (!focused) return std::unexpected(focused.error());
  if (focused->processIdentifier != snapshot.processIdentifier) return changed();
  KIV_STEP(accessibility_.requireNonSecureTarget(focused->element, budget));
  auto direct = accessibility_.directInsertionElement(focused->element, snapshot.processIdentifier, budget);
  if (!direct) return std::unexpected(direct.error());
  if (!*direct || !same(**direct, snapshot.insertionElement)) return changed();
  if (!snapshot.selectionRange) return changed();
  KIV_STEP(requireSameSelection(snapshot.insertionElement, *snapshot.selectionRange));
  auto rule = requireFocusRule(focused->element, snapshot);
  if (!rule) return std::unexpected(rule.error());
  if (*rule == FocusRule::acceptedThroughProxy) {
    TextInsertionAccessibility::logger().debug("Verified an explicit editable-focus proxy replacement");
  }
  KIV_STEP(accessibility_.requireNonSecureTarget(snapshot.insertionElement, budget));
  return snapshot.insertionElement;
}

TextInsertionService::Result<AccessibilityElement> TextInsertionService::validateCurrentInputMethodTarget(
    const Snapshot& snapshot, const AccessibilityOperationBudget& budget) {
  KIV_STEP(budget.check());
  if (!snapshot.inputMethodBundleIdentifier || (!snapshot.selectionRange && !snapshot.terminal) ||
      env_.secureEventInput.isEnabled()) {
    return fail(Error::SecureOrProtectedField{});
  }
  auto focused = currentFocusedTarget();
  if (!focused) return std::unexpected(focused.error());
  if (focused->processIdentifier != snapshot.processIdentifier) return changed();
  if (accessibility_.targetBundleIdentifier(snapshot.processIdentifier) != snapshot.inputMethodBundleIdentifier) {
    return changed();
  }
  KIV_STEP(accessibility_.requireNonSecureTarget(focused->element, budget));
  if (snapshot.terminal) {
    // The same terminal still has the focus; it has no field or selection to compare.
    if (!same(focused->element, snapshot.insertionElement)) return changed();
    return snapshot.insertionElement;
  }
  auto element = accessibility_.compatibilityInsertionElement(focused->element, snapshot.processIdentifier);
  if (!element) return std::unexpected(element.error());
  if (!*element || !same(**element, snapshot.insertionElement)) return changed();
  KIV_STEP(requireSameSelection(snapshot.insertionElement, *snapshot.selectionRange));
  KIV_STEP(requireFocusRule(focused->element, snapshot));
  KIV_STEP(accessibility_.requireNonSecureTarget(snapshot.insertionElement, budget));
  return snapshot.insertionElement;
}

TextInsertionService::Result<AccessibilityElement> TextInsertionService::validateCurrentCompatibilityTarget(
    const Snapshot& snapshot, const AccessibilityOperationBudget& budget) {
  KIV_STEP(budget.check());
  if (env_.secureEventInput.isEnabled()) return secureInputRefusal(env_.secureEventInput);
  auto focused = currentFocusedTarget();
  if (!focused) return std::unexpected(focused.error());
  if (focused->processIdentifier != snapshot.processIdentifier) return changed();
  KIV_STEP(accessibility_.requireNonSecureTarget(focused->element, budget));
  auto element = accessibility_.compatibilityInsertionElement(focused->element, snapshot.processIdentifier);
  if (!element) return std::unexpected(element.error());
  if (!*element || !same(**element, snapshot.insertionElement)) return changed();
  KIV_STEP(requireFocusRule(focused->element, snapshot));
  if (snapshot.selectionRange) {
    KIV_STEP(requireSameSelection(snapshot.insertionElement, *snapshot.selectionRange));
  }
  KIV_STEP(accessibility_.requireNonSecureTarget(snapshot.insertionElement, budget));
  return snapshot.insertionElement;
}

TextInsertionService::Result<void> TextInsertionService::verifyFocusedTarget(const Snapshot& snapshot) {
  // A check only reads, so a stopped application costs its bound once, as at the capture.
  const AccessibilityQuestionBound bounded(env_.accessibility);
  const auto budget = accessibility_.makeBudget();
  if (!env_.accessibility.isProcessTrusted()) return fail(Error::AccessibilityPermissionRequired{});
  if (snapshot.inProcessRegistration != 0) {
    KIV_STEP(validateInProcessTarget(snapshot));
    return {};
  }
  switch (snapshot.strategy) {
    case Strategy::accessibilitySelectedText: {
      auto element = validateCurrentTarget(snapshot, budget);
      if (!element) return std::unexpected(element.error());
      KIV_STEP(accessibility_.requireNonSecureTarget(*element, budget));
      auto settable = accessibility_.isAttributeSettable(*element, attr::selectedText);
      if (!settable) return std::unexpected(settable.error());
      if (!*settable) return fail(Error::SelectedTextInsertionUnsupported{});
      return {};
    }
    case Strategy::authenticatedInputMethod:
      KIV_STEP(validateCurrentInputMethodTarget(snapshot, budget));
      return {};
    case Strategy::compatibilityPaste:
      KIV_STEP(validateCurrentCompatibilityTarget(snapshot, budget));
      return requireCompatibilityPastePreflight(snapshot);
    case Strategy::frontmostApplicationPaste:
      KIV_STEP(requireNoSecureFieldFocusedNow(snapshot, budget));
      return requireCompatibilityPastePreflight(snapshot);
  }
  return fail(Error::SelectedTextInsertionUnsupported{});
}

}  // namespace kiv
