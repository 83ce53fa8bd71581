#pragma once
// The one reader of the element that has keyboard focus. The system-wide element answers for
// native applications; browsers and Electron applications often expose nothing until an
// assistive client asks them to build their tree, so on a recoverable failure the resolver
// switches on the frontmost application's web accessibility and asks again.
#include "common/Logger.h"
#include "platform/AccessibilityClient.h"
#include "platform/Workspace.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

namespace kiv {

class AccessibilityFocusedElementResolver {
 public:
  static constexpr std::string_view manualAccessibilityAttribute = AccessibilityAttribute::manualAccessibility;
  static constexpr std::string_view enhancedUserInterfaceAttribute = AccessibilityAttribute::enhancedUserInterface;
  static constexpr float messagingTimeoutSeconds = 0.2f;
  static const Logger& logger();

  struct ElementRead {
    struct Element {
      AccessibilityElement element;
      friend bool operator==(const Element&, const Element&) = default;
    };
    struct Unavailable {
      std::int32_t code = 0;
      friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    struct InvalidType {
      friend bool operator==(const InvalidType&, const InvalidType&) = default;
    };
    std::variant<Element, Unavailable, InvalidType> value;
    friend bool operator==(const ElementRead&, const ElementRead&) = default;
  };

  struct ResolutionError {
    struct OperationFailed {
      std::int32_t code = 0;
      friend bool operator==(const OperationFailed&, const OperationFailed&) = default;
    };
    struct NoFocusedElement {
      friend bool operator==(const NoFocusedElement&, const NoFocusedElement&) = default;
    };
    std::variant<OperationFailed, NoFocusedElement> value;
    friend bool operator==(const ResolutionError&, const ResolutionError&) = default;
  };

  // The resolver's view of the platform, so that its logic can be driven by any stand-in.
  struct Dependencies {
    std::function<AccessibilityElement()> makeSystemWideElement;
    std::function<AccessibilityElement(std::int32_t)> makeApplicationElement;
    std::function<std::optional<std::int32_t>()> frontmostProcessIdentifier;
    std::function<std::int32_t()> currentProcessIdentifier;
    std::function<ElementRead(const AccessibilityElement&, std::string_view)> readElement;
    // Returns the platform's result code, 0 for success.
    std::function<std::int32_t(const AccessibilityElement&, std::string_view, bool)> setBoolean;
    std::function<void(const AccessibilityElement&, float)> configureTimeout;

    // Calls the platform services directly; both must outlive the value.
    static Dependencies live(AccessibilityClient& client, const Workspace& workspace);
  };

  static std::expected<AccessibilityElement, ResolutionError> resolve(const Dependencies& dependencies);

 private:
  struct Activation {
    std::int32_t manualCode = 0;
    std::int32_t enhancedCode = 0;
    std::optional<AccessibilityElement> window;
  };
  static std::expected<ElementRead, ResolutionError> requireRecoverable(ElementRead read);
  static Activation activateWebAccessibility(const AccessibilityElement& applicationElement,
                                             const Dependencies& dependencies);
};

}  // namespace kiv
