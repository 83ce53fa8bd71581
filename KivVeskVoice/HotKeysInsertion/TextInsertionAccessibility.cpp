#include "KivVeskVoice/HotKeysInsertion/TextInsertionAccessibility.h"

#include <algorithm>
#include <array>

namespace kiv {

namespace {

using InsertionError = TextInsertionServiceError;
namespace attr = AccessibilityAttribute;

const InsertionError unverifiable{InsertionError::SecurityStatusUnavailable{}};

// A field whose security cannot be told is refused; which read or walk step said so is in the
// debug log, since the refusal itself names none.
std::unexpected<InsertionError> unverifiableBecause(std::string_view what, std::int32_t code = 0) {
  TextInsertionAccessibility::logger().debug("event=security_unverifiable step=%.*s read_error=%d", int(what.size()),
                                             what.data(), static_cast<int>(code));
  return std::unexpected(unverifiable);
}

std::unexpected<InsertionError> accessibilityOperationFailed(std::string_view operation, std::int32_t code) {
  return TextInsertionAccessibility::operationFailed(operation, code);
}

bool isNoValue(std::int32_t code) {
  return code == AccessibilityResult::noValue || code == AccessibilityResult::attributeUnsupported;
}

}  // namespace

std::expected<void, TextInsertionServiceError> AccessibilityOperationBudget::check() const {
  if (now_() > deadline_) {
    return accessibilityOperationFailed(TextInsertionAccessibility::budgetOperation,
                                        AccessibilityResult::cannotComplete);
  }
  return {};
}

TextInsertionAccessibility::TextInsertionAccessibility(AccessibilityClient& client, const Workspace& workspace,
                                                       MonotonicNow now)
    : client_(client), workspace_(workspace), now_(std::move(now)) {}

const Logger& TextInsertionAccessibility::logger() {
  static const Logger instance("TextInsertion");
  return instance;
}

std::unexpected<TextInsertionServiceError> TextInsertionAccessibility::operationFailed(std::string_view operation,
                                                                                      std::int32_t code) {
  logger().notice("event=accessibility_operation_failed operation=\"%.*s\" code=%d", int(operation.size()),
                  operation.data(), static_cast<int>(code));
  return std::unexpected(InsertionError{InsertionError::AccessibilityOperationFailed{std::string(operation), code}});
}

void TextInsertionAccessibility::configureAccessibilityMessagingTimeout() {
  std::int32_t code = client_.setMessagingTimeout(client_.systemWideElement(), messagingTimeoutSeconds);
  if (code != AccessibilityResult::success) {
    logger().error("Could not configure Accessibility messaging timeout code=%d", code);
  }
}

std::expected<AccessibilityElement, AccessibilityFocusedElementResolver::ResolutionError>
TextInsertionAccessibility::focusedElement() {
  return AccessibilityFocusedElementResolver::resolve(
      AccessibilityFocusedElementResolver::Dependencies::live(client_, workspace_));
}

// ---- Reads ----

TextInsertionAccessibility::Result<bool> TextInsertionAccessibility::isAttributeSettable(
    const AccessibilityElement& element, std::string_view attribute) {
  auto settable = client_.isAttributeSettable(element, attribute);
  if (settable) return *settable;
  if (isNoValue(settable.error())) return false;
  return accessibilityOperationFailed(inspectCapabilitiesOperation, settable.error());
}

TextInsertionAccessibility::Result<std::optional<AccessibilityValue>> TextInsertionAccessibility::optionalAttribute(
    const AccessibilityElement& element, std::string_view attribute, bool securitySensitive) {
  AccessibilityRead read = client_.copyAttribute(element, attribute);
  if (read) return std::optional(*read);
  if (isNoValue(read.error())) return std::optional<AccessibilityValue>();
  if (securitySensitive) return unverifiableBecause(attribute, read.error());
  return accessibilityOperationFailed(readAttributeOperation, read.error());
}

TextInsertionAccessibility::Result<std::optional<bool>> TextInsertionAccessibility::optionalBooleanAttribute(
    const AccessibilityElement& element, std::string_view attribute, bool securitySensitive) {
  auto value = optionalAttribute(element, attribute, securitySensitive);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<bool>();
  if (auto* flag = std::get_if<bool>(&**value)) return std::optional(*flag);
  if (auto* number = std::get_if<double>(&**value)) return std::optional(*number != 0);
  if (securitySensitive) return unverifiableBecause(attribute);
  return std::optional<bool>();
}

TextInsertionAccessibility::Result<std::optional<AccessibilityRange>> TextInsertionAccessibility::optionalRangeAttribute(
    const AccessibilityElement& element, std::string_view attribute) {
  auto value = optionalAttribute(element, attribute, false);
  if (!value) return std::unexpected(value.error());
  if (*value) {
    if (auto* range = std::get_if<AccessibilityRange>(&**value)) return std::optional(*range);
  }
  return std::optional<AccessibilityRange>();
}

bool TextInsertionAccessibility::isUsableRange(const std::optional<AccessibilityRange>& range) {
  return range && range->location >= 0 && range->length >= 0 && range->length <= maximumSelectionLength;
}

TextInsertionAccessibility::Result<std::int32_t> TextInsertionAccessibility::elementProcess(
    const AccessibilityElement& element) {
  auto process = client_.processIdentifier(element);
  if (!process) return accessibilityOperationFailed(readProcessOperation, process.error());
  if (*process < 1) return accessibilityOperationFailed(readProcessOperation, 0);
  return *process;
}

TextInsertionAccessibility::Result<std::optional<std::string>> TextInsertionAccessibility::walkString(
    const AccessibilityElement& element, std::string_view attribute) {
  AccessibilityRead read = client_.copyAttribute(element, attribute);
  if (!read) {
    if (isNoValue(read.error())) return std::optional<std::string>();
    return unverifiableBecause(attribute, read.error());
  }
  if (auto* text = std::get_if<std::string>(&*read)) return std::optional(*text);
  return unverifiableBecause(attribute);
}

TextInsertionAccessibility::Result<std::optional<AccessibilityElement>> TextInsertionAccessibility::walkElement(
    const AccessibilityElement& element, std::string_view attribute) {
  AccessibilityRead read = client_.copyAttribute(element, attribute);
  if (!read) {
    if (isNoValue(read.error())) return std::optional<AccessibilityElement>();
    return unverifiableBecause(attribute, read.error());
  }
  if (auto* found = std::get_if<AccessibilityElement>(&*read)) return std::optional(*found);
  return unverifiableBecause(attribute);
}

// ---- Editability ----

TextInsertionAccessibility::Result<bool> TextInsertionAccessibility::isProvenEditable(
    const AccessibilityElement& element) {
  static constexpr std::array editableRoles{AccessibilityRole::textField, AccessibilityRole::textArea,
                                            AccessibilityRole::comboBox, AccessibilityRole::dateField,
                                            AccessibilityRole::timeField};
  auto role = walkString(element, attr::role);
  if (!role) return std::unexpected(role.error());
  if (*role && std::ranges::find(editableRoles, **role) != editableRoles.end()) return true;
  auto editable = optionalBooleanAttribute(element, attr::isEditable, true);
  if (!editable) return std::unexpected(editable.error());
  return editable->value_or(false);
}

TextInsertionAccessibility::Result<bool> TextInsertionAccessibility::isEligibleCompatibilityTarget(
    const AccessibilityElement& element, std::int32_t processIdentifier) {
  auto process = elementProcess(element);
  if (!process) return std::unexpected(process.error());
  if (*process != processIdentifier) return false;
  auto editable = isProvenEditable(element);
  if (!editable || !*editable) return editable;
  auto enabled = optionalBooleanAttribute(element, attr::enabled, true);
  if (!enabled) return std::unexpected(enabled.error());
  return enabled->value_or(true);
}

TextInsertionAccessibility::Result<std::optional<AccessibilityElement>>
TextInsertionAccessibility::explicitEditableAncestor(const AccessibilityElement& element) {
  return walkElement(element, editableAncestorAttribute);
}

std::optional<std::string> TextInsertionAccessibility::targetBundleIdentifier(std::int32_t processIdentifier) const {
  auto application = workspace_.runningApplication(processIdentifier);
  if (!application || !application->bundleIdentifier) return std::nullopt;
  const std::string& identifier = *application->bundleIdentifier;
  if (identifier.empty() || identifier.size() > maximumBundleIdentifierBytes) return std::nullopt;
  return identifier;
}

// ---- Walks ----

template <class T>
TextInsertionAccessibility::Result<T> TextInsertionAccessibility::walk(AccessibilityElement start,
                                                                       std::int32_t processIdentifier,
                                                                       const AccessibilityElement& application,
                                                                       const AccessibilityOperationBudget* budget,
                                                                       std::vector<AccessibilityElement> visited,
                                                                       const OwnTest<T>& ownTest, WalkEnds<T> ends) {
  AccessibilityElement current = start;
  for (int examined = 1;; ++examined) {
    if (budget) {
      if (auto ok = budget->check(); !ok) return std::unexpected(ok.error());
    }
    for (const AccessibilityElement& seen : visited) {
      if (client_.isEqual(seen, current)) return unverifiableBecause("walk_cycle");
    }
    visited.push_back(current);
    auto process = elementProcess(current);
    if (!process) return std::unexpected(process.error());
    if (*process != processIdentifier) return unverifiableBecause("walk_other_process");
    auto decided = ownTest(current);
    if (!decided) return std::unexpected(decided.error());
    if (*decided) return std::move(**decided);
    if (client_.isEqual(current, application)) return ends.atApplication;
    if (examined >= maximumWalkLength) return unverifiableBecause("walk_length");
    auto parent = walkElement(current, attr::parent);
    if (!parent) return std::unexpected(parent.error());
    if (!*parent) {
      if (!ends.parentMissing) unverifiableBecause("walk_parent_missing");
      return ends.parentMissing;
    }
    current = **parent;
  }
}

TextInsertionAccessibility::Result<void> TextInsertionAccessibility::requireNonSecureTarget(
    const AccessibilityElement& element, const AccessibilityOperationBudget& budget) {
  auto process = elementProcess(element);
  if (!process) return std::unexpected(process.error());
  return requireNonSecureTarget(element, *process, client_.applicationElement(*process), budget);
}

TextInsertionAccessibility::Result<void> TextInsertionAccessibility::requireNonSecureTarget(
    const AccessibilityElement& element, std::int32_t processIdentifier, const AccessibilityElement& application,
    const AccessibilityOperationBudget& budget) {
  // A walk over a placeholder type: the own test only ever fails or goes on.
  OwnTest<bool> secure = [this](const AccessibilityElement& current) -> Result<std::optional<bool>> {
    auto subrole = walkString(current, attr::subrole);
    if (!subrole) return std::unexpected(subrole.error());
    if (*subrole == AccessibilityRole::secureTextFieldSubrole) {
      return std::unexpected(InsertionError{InsertionError::SecureOrProtectedField{}});
    }
    auto protectedContent = optionalBooleanAttribute(current, attr::containsProtectedContent, true);
    if (!protectedContent) return std::unexpected(protectedContent.error());
    if (protectedContent->value_or(false)) {
      return std::unexpected(InsertionError{InsertionError::SecureOrProtectedField{}});
    }
    return std::optional<bool>();
  };
  auto result = walk<bool>(element, processIdentifier, application, &budget, {}, secure,
                           {true, std::unexpected(unverifiable)});
  if (!result) return std::unexpected(result.error());
  return {};
}

TextInsertionAccessibility::Result<std::optional<AccessibilityElement>>
TextInsertionAccessibility::directInsertionElement(const AccessibilityElement& focused, std::int32_t processIdentifier,
                                                   const AccessibilityOperationBudget& budget) {
  using Found = std::optional<AccessibilityElement>;
  OwnTest<Found> settableSelection = [this](const AccessibilityElement& current) -> Result<std::optional<Found>> {
    auto settable = isAttributeSettable(current, attr::selectedText);
    if (!settable) return std::unexpected(settable.error());
    if (!*settable) return std::optional<Found>();
    auto editable = isProvenEditable(current);
    if (!editable) return std::unexpected(editable.error());
    if (!*editable) return unverifiableBecause("not_proven_editable");
    auto enabled = optionalBooleanAttribute(current, attr::enabled, true);
    if (!enabled) return std::unexpected(enabled.error());
    if (*enabled == false) return std::optional<Found>(Found());
    return std::optional<Found>(Found(current));
  };
  return walk<Found>(focused, processIdentifier, client_.applicationElement(processIdentifier), &budget, {},
                     settableSelection,
                     {Found(), std::unexpected(unverifiable)});
}

TextInsertionAccessibility::Result<bool> TextInsertionAccessibility::isWebBackedTarget(
    const AccessibilityElement& element, std::int32_t processIdentifier, const AccessibilityOperationBudget& budget) {
  OwnTest<bool> webArea = [this](const AccessibilityElement& current) -> Result<std::optional<bool>> {
    auto role = walkString(current, attr::role);
    if (!role) return std::unexpected(role.error());
    if (*role == AccessibilityRole::webArea) return std::optional(true);
    return std::optional<bool>();
  };
  return walk<bool>(element, processIdentifier, client_.applicationElement(processIdentifier), &budget, {}, webArea,
                    {false, std::unexpected(unverifiable)});
}

TextInsertionAccessibility::Result<bool> TextInsertionAccessibility::isVerifiedEditableAncestor(
    const AccessibilityElement& candidate, const AccessibilityElement& focused) {
  auto process = elementProcess(focused);
  if (!process) return std::unexpected(process.error());
  auto eligible = isEligibleCompatibilityTarget(candidate, *process);
  if (!eligible || !*eligible) return eligible;
  OwnTest<bool> isCandidate = [this, &candidate](const AccessibilityElement& current) -> Result<std::optional<bool>> {
    if (client_.isEqual(current, candidate)) return std::optional(true);
    return std::optional<bool>();
  };
  return walk<bool>(focused, *process, client_.applicationElement(*process), nullptr, {}, isCandidate,
                    {false, false});
}

TextInsertionAccessibility::Result<std::optional<AccessibilityElement>>
TextInsertionAccessibility::compatibilityInsertionElement(const AccessibilityElement& focused,
                                                          std::int32_t processIdentifier) {
  using Found = std::optional<AccessibilityElement>;
  auto focusedEligible = isEligibleCompatibilityTarget(focused, processIdentifier);
  if (!focusedEligible) return std::unexpected(focusedEligible.error());
  if (*focusedEligible) return Found(focused);

  auto named = explicitEditableAncestor(focused);
  if (!named) return std::unexpected(named.error());
  if (*named) {
    auto namedEligible = isEligibleCompatibilityTarget(**named, processIdentifier);
    if (!namedEligible) return std::unexpected(namedEligible.error());
    if (*namedEligible) return *named;
  }

  auto parent = walkElement(focused, attr::parent);
  if (!parent) return std::unexpected(parent.error());
  if (!*parent) return Found();
  OwnTest<Found> eligibleHere = [this, processIdentifier](const AccessibilityElement& current)
      -> Result<std::optional<Found>> {
    auto eligible = isEligibleCompatibilityTarget(current, processIdentifier);
    if (!eligible) return std::unexpected(eligible.error());
    if (*eligible) return std::optional<Found>(Found(current));
    return std::optional<Found>();
  };
  // The focused element counts as visited but not towards the 64.
  return walk<Found>(**parent, processIdentifier, client_.applicationElement(processIdentifier), nullptr, {focused},
                     eligibleHere, {Found(), Found()});
}

}  // namespace kiv
