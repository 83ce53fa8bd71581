#include "KivVeskVoice/ConductorOrchestration/SelectedText/ConductorSelectedTextContextService.h"

#include "common/TextUnits.h"

#include <utility>

namespace kiv {

namespace {

using Error = ConductorSelectedTextContextError;
namespace attr = AccessibilityAttribute;

bool isNoValue(std::int32_t code) {
  return code == AccessibilityResult::noValue || code == AccessibilityResult::attributeUnsupported;
}

// The shared reads and walks speak text insertion's errors; each has exactly one counterpart
// here. Anything else would be a walk answer this service does not know, and refuses.
Error translated(const TextInsertionServiceError& error) {
  using Insertion = TextInsertionServiceError;
  if (auto* failed = std::get_if<Insertion::AccessibilityOperationFailed>(&error.value)) {
    return Error::AccessibilityFailure{failed->code};
  }
  if (error.is<Insertion::SecureOrProtectedField>()) return Error::ProtectedContent{};
  return Error::UnsupportedTarget{};
}

template <class T>
std::expected<T, Error> translated(std::expected<T, TextInsertionServiceError> result) {
  if (!result) return std::unexpected(translated(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace

ConductorSelectedTextContextService::ConductorSelectedTextContextService(AccessibilityClient& client,
                                                                         const Workspace& workspace,
                                                                         const Executor& executor)
    : client_(client), accessibility_(client, workspace, [&executor] { return executor.now(); }) {}

ConductorSelectedTextContextService::Result<void> ConductorSelectedTextContextService::captureFocusedSelectionTarget() {
  snapshot_.reset();
  // Every question of the operation shares its bound, so a stopped application holds the
  // operation no longer than that.
  const AccessibilityQuestionBound bounded(client_);
  const AccessibilityOperationBudget budget = accessibility_.makeBudget();
  if (!client_.isProcessTrusted()) return std::unexpected(Error::AccessibilityPermissionRequired{});

  auto element = focusedElement();
  if (!element) return std::unexpected(element.error());
  auto process = elementProcess(*element);
  if (!process) return std::unexpected(process.error());
  if (auto safe = requireNonSecureTarget(*element, budget); !safe) return safe;

  auto range = selectionRange(*element);
  if (!range) return std::unexpected(range.error());
  if (!*range || (*range)->location < 0 || (*range)->length < 1) return std::unexpected(Error::NoSelection{});
  if ((*range)->length > maximumSelectionLength) return std::unexpected(Error::TextTooLarge{});

  if (auto inTime = translated(budget.check()); !inTime) return inTime;
  snapshot_ = Snapshot{*element, *process, **range};
  return {};
}

ConductorSelectedTextContextService::Result<std::string> ConductorSelectedTextContextService::consumeSelectedText() {
  if (!snapshot_) return std::unexpected(Error::NoSelection{});
  const Snapshot snapshot = *std::exchange(snapshot_, std::nullopt);
  const AccessibilityQuestionBound bounded(client_);
  const AccessibilityOperationBudget budget = accessibility_.makeBudget();
  if (!client_.isProcessTrusted()) return std::unexpected(Error::AccessibilityPermissionRequired{});

  // The target is proven unchanged and safe around the read of its text, so a field that
  // changed or turned secure in between is caught on either side.
  if (auto same = requireExactTarget(snapshot, budget); !same) return std::unexpected(same.error());
  if (auto safe = requireNonSecureTarget(snapshot.focusedElement, budget); !safe) return std::unexpected(safe.error());
  if (auto same = requireExactTarget(snapshot, budget); !same) return std::unexpected(same.error());
  auto text = selectedText(snapshot.focusedElement);
  if (!text) return text;
  if (auto same = requireExactTarget(snapshot, budget); !same) return std::unexpected(same.error());
  if (auto safe = requireNonSecureTarget(snapshot.focusedElement, budget); !safe) return std::unexpected(safe.error());

  if (static_cast<std::int64_t>(utf16Count(*text)) != snapshot.selectionRange.length) {
    return std::unexpected(Error::TargetChanged{});
  }
  if (text->size() > maximumTextBytes) return std::unexpected(Error::TextTooLarge{});
  return text;
}

ConductorSelectedTextContextService::Result<AccessibilityElement> ConductorSelectedTextContextService::focusedElement() {
  using Resolution = AccessibilityFocusedElementResolver::ResolutionError;
  auto element = accessibility_.focusedElement();
  if (!element) {
    if (auto* failed = std::get_if<Resolution::OperationFailed>(&element.error().value)) {
      return std::unexpected(Error::AccessibilityFailure{failed->code});
    }
    return std::unexpected(Error::NoSelection{});
  }
  // A refused time-out leaves the resolver's longer one in place; nothing to report.
  client_.setMessagingTimeout(*element, messagingTimeoutSeconds);
  return *element;
}

ConductorSelectedTextContextService::Result<std::int32_t> ConductorSelectedTextContextService::elementProcess(
    const AccessibilityElement& element) {
  return translated(accessibility_.elementProcess(element));
}

ConductorSelectedTextContextService::Result<void> ConductorSelectedTextContextService::requireNonSecureTarget(
    const AccessibilityElement& element, const AccessibilityOperationBudget& budget) {
  auto process = elementProcess(element);
  if (!process) return std::unexpected(process.error());
  const AccessibilityElement application = client_.applicationElement(*process);
  client_.setMessagingTimeout(application, messagingTimeoutSeconds);
  return translated(accessibility_.requireNonSecureTarget(element, *process, application, budget));
}

ConductorSelectedTextContextService::Result<std::optional<AccessibilityRange>>
ConductorSelectedTextContextService::selectionRange(const AccessibilityElement& element) {
  AccessibilityRead read = client_.copyAttribute(element, attr::selectedTextRange);
  if (!read) {
    if (isNoValue(read.error())) return std::optional<AccessibilityRange>();
    return std::unexpected(Error::AccessibilityFailure{read.error()});
  }
  if (auto* range = std::get_if<AccessibilityRange>(&*read)) return std::optional(*range);
  return std::unexpected(Error::UnsupportedTarget{});
}

ConductorSelectedTextContextService::Result<void> ConductorSelectedTextContextService::requireExactTarget(
    const Snapshot& snapshot, const AccessibilityOperationBudget& budget) {
  if (auto inTime = translated(budget.check()); !inTime) return inTime;
  auto element = focusedElement();
  if (!element) return std::unexpected(element.error());
  if (!client_.isEqual(*element, snapshot.focusedElement)) return std::unexpected(Error::TargetChanged{});
  auto process = elementProcess(*element);
  if (!process) return std::unexpected(process.error());
  if (*process != snapshot.processIdentifier) return std::unexpected(Error::TargetChanged{});
  auto range = selectionRange(*element);
  if (!range) return std::unexpected(range.error());
  if (!*range || **range != snapshot.selectionRange) return std::unexpected(Error::TargetChanged{});
  return {};
}

ConductorSelectedTextContextService::Result<std::string> ConductorSelectedTextContextService::selectedText(
    const AccessibilityElement& element) {
  AccessibilityRead read = client_.copyAttribute(element, attr::selectedText);
  if (!read) {
    if (isNoValue(read.error())) return std::unexpected(Error::UnsupportedTarget{});
    return std::unexpected(Error::AccessibilityFailure{read.error()});
  }
  auto* text = std::get_if<std::string>(&*read);
  if (!text || text->empty()) return std::unexpected(Error::NoSelection{});
  return std::move(*text);
}

}  // namespace kiv
