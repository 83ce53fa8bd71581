#pragma once
// The accessibility building blocks of capture, re-validation, insertion and undo: a time
// budget per operation, attribute reads that treat a missing value alike everywhere, the
// ancestor walks that prove an element safe and editable without leaving its process, the
// editability tests and the bundle-identifier lookup. Nothing is kept between calls.
//
// The walks refuse rather than guess: an ancestry that cannot be read, that leaves the
// target's process, that loops or that is deeper than 64 elements is unverifiable.
#include "KivVeskVoice/HotKeysInsertion/AccessibilityFocusedElementResolver.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceError.h"
#include "common/Executor.h"
#include "common/Logger.h"
#include "platform/AccessibilityClient.h"
#include "platform/Workspace.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

using MonotonicNow = std::function<Executor::TimePoint()>;

// One deadline, 0.75 s after the operation starts, on the caller's monotonic clock.
class AccessibilityOperationBudget {
 public:
  static constexpr std::chrono::milliseconds length{750};

  explicit AccessibilityOperationBudget(MonotonicNow now) : now_(std::move(now)), deadline_(now_() + length) {}
  // For an operation that noted its start before its first checks.
  AccessibilityOperationBudget(MonotonicNow now, Executor::TimePoint start)
      : now_(std::move(now)), deadline_(start + length) {}
  // Fails with -25204 once the current time is past the deadline.
  std::expected<void, TextInsertionServiceError> check() const;

 private:
  MonotonicNow now_;
  Executor::TimePoint deadline_;
};

// While it lives, every question to the accessibility service shares one real deadline, the
// budget's length from now on the steady clock (the one the service waits on): a stopped
// application costs that once, not a messaging time-out per question.
class AccessibilityQuestionBound {
 public:
  explicit AccessibilityQuestionBound(AccessibilityClient& client) : client_(client) {
    client_.setQuestionDeadline(std::chrono::steady_clock::now() + AccessibilityOperationBudget::length);
  }
  ~AccessibilityQuestionBound() { client_.setQuestionDeadline(std::nullopt); }
  AccessibilityQuestionBound(const AccessibilityQuestionBound&) = delete;
  AccessibilityQuestionBound& operator=(const AccessibilityQuestionBound&) = delete;

 private:
  AccessibilityClient& client_;
};

class TextInsertionAccessibility {
 public:
  template <class T>
  using Result = std::expected<T, TextInsertionServiceError>;

  static constexpr std::string_view editableAncestorAttribute = AccessibilityAttribute::editableAncestor;
  static constexpr float messagingTimeoutSeconds = 0.1f;
  static constexpr std::int64_t maximumSelectionLength = 100000;
  static constexpr int maximumWalkLength = 64;
  static constexpr std::size_t maximumBundleIdentifierBytes = 255;

  // The operation names carried by accessibilityOperationFailed.
  static constexpr std::string_view budgetOperation = "Accessibility operation budget";
  static constexpr std::string_view readProcessOperation = "read focused process";
  static constexpr std::string_view readAttributeOperation = "read text-field attribute";
  static constexpr std::string_view inspectCapabilitiesOperation = "inspect text-field capabilities";

  TextInsertionAccessibility(AccessibilityClient& client, const Workspace& workspace, MonotonicNow now);

  static const Logger& logger();
  // The error of a failed accessibility step. The service's code goes to the log here: the
  // user's sentence names none.
  static std::unexpected<TextInsertionServiceError> operationFailed(std::string_view operation, std::int32_t code);

  AccessibilityOperationBudget makeBudget() const { return AccessibilityOperationBudget(now_); }
  AccessibilityOperationBudget makeBudget(Executor::TimePoint start) const {
    return AccessibilityOperationBudget(now_, start);
  }

  // Sets the 0.1 s messaging time-out on the system-wide element; a refusal is logged only.
  void configureAccessibilityMessagingTimeout();
  std::expected<AccessibilityElement, AccessibilityFocusedElementResolver::ResolutionError> focusedElement();

  Result<void> requireNonSecureTarget(const AccessibilityElement& element, const AccessibilityOperationBudget& budget);
  // The same walk for a caller that has already read the element's process and made that
  // process's application element.
  Result<void> requireNonSecureTarget(const AccessibilityElement& element, std::int32_t processIdentifier,
                                      const AccessibilityElement& application,
                                      const AccessibilityOperationBudget& budget);
  Result<std::optional<AccessibilityElement>> directInsertionElement(const AccessibilityElement& focused,
                                                                     std::int32_t processIdentifier,
                                                                     const AccessibilityOperationBudget& budget);
  Result<bool> isWebBackedTarget(const AccessibilityElement& element, std::int32_t processIdentifier,
                                 const AccessibilityOperationBudget& budget);
  Result<std::optional<AccessibilityElement>> compatibilityInsertionElement(const AccessibilityElement& focused,
                                                                            std::int32_t processIdentifier);
  Result<bool> isVerifiedEditableAncestor(const AccessibilityElement& candidate, const AccessibilityElement& focused);
  Result<bool> isProvenEditable(const AccessibilityElement& element);
  Result<bool> isEligibleCompatibilityTarget(const AccessibilityElement& element, std::int32_t processIdentifier);
  Result<std::optional<AccessibilityElement>> explicitEditableAncestor(const AccessibilityElement& element);
  std::optional<std::string> targetBundleIdentifier(std::int32_t processIdentifier) const;

  Result<bool> isAttributeSettable(const AccessibilityElement& element, std::string_view attribute);
  Result<std::optional<AccessibilityValue>> optionalAttribute(const AccessibilityElement& element,
                                                              std::string_view attribute, bool securitySensitive);
  Result<std::optional<bool>> optionalBooleanAttribute(const AccessibilityElement& element,
                                                       std::string_view attribute, bool securitySensitive);
  Result<std::optional<AccessibilityRange>> optionalRangeAttribute(const AccessibilityElement& element,
                                                                   std::string_view attribute);

  // Present, location at least 0, length 0 to 100000.
  static bool isUsableRange(const std::optional<AccessibilityRange>& range);

  // The element's process: a failed read, or a number below 1, is "read focused process".
  Result<std::int32_t> elementProcess(const AccessibilityElement& element);

 private:
  // How a walk ends when it reaches the application element or finds no parent.
  template <class T>
  struct WalkEnds {
    Result<T> atApplication;
    Result<T> parentMissing;
  };
  template <class T>
  using OwnTest = std::function<Result<std::optional<T>>(const AccessibilityElement&)>;

  template <class T>
  Result<T> walk(AccessibilityElement start, std::int32_t processIdentifier, const AccessibilityElement& application,
                 const AccessibilityOperationBudget* budget,
                 std::vector<AccessibilityElement> visited, const OwnTest<T>& ownTest, WalkEnds<T> ends);

  // Reads inside a walk, where anything but a value of the expected type or no value is unverifiable.
  Result<std::optional<std::string>> walkString(const AccessibilityElement& element, std::string_view attribute);
  Result<std::optional<AccessibilityElement>> walkElement(const AccessibilityElement& element,
                                                          std::string_view attribute);

  AccessibilityClient& client_;
  const Workspace& workspace_;
  MonotonicNow now_;
};

}  // namespace kiv
