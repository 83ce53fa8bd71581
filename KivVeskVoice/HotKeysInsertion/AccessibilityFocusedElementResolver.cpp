#include "KivVeskVoice/HotKeysInsertion/AccessibilityFocusedElementResolver.h"

namespace kiv {

namespace {

using Resolver = AccessibilityFocusedElementResolver;

std::optional<AccessibilityElement> elementOf(const Resolver::ElementRead& read) {
  if (auto* element = std::get_if<Resolver::ElementRead::Element>(&read.value)) return element->element;
  return std::nullopt;
}

}  // namespace

const Logger& AccessibilityFocusedElementResolver::logger() {
  static const Logger instance("AccessibilityFocus");
  return instance;
}

AccessibilityFocusedElementResolver::Dependencies AccessibilityFocusedElementResolver::Dependencies::live(
    AccessibilityClient& client, const Workspace& workspace) {
  Dependencies d;
  d.makeSystemWideElement = [&client] { return client.systemWideElement(); };
  d.makeApplicationElement = [&client](std::int32_t process) { return client.applicationElement(process); };
  d.frontmostProcessIdentifier = [&workspace]() -> std::optional<std::int32_t> {
    auto application = workspace.frontmostApplication();
    if (!application) return std::nullopt;
    return application->processIdentifier;
  };
  d.currentProcessIdentifier = [&workspace] { return workspace.currentProcessIdentifier(); };
  d.readElement = [&client](const AccessibilityElement& element, std::string_view attribute) -> ElementRead {
    AccessibilityRead read = client.copyAttribute(element, attribute);
    if (!read) return {ElementRead::Unavailable{read.error()}};
    if (auto* found = std::get_if<AccessibilityElement>(&*read)) return {ElementRead::Element{*found}};
    return {ElementRead::InvalidType{}};
  };
  d.setBoolean = [&client](const AccessibilityElement& element, std::string_view attribute, bool value) {
    return client.setAttribute(element, attribute, AccessibilityValue(value));
  };
  d.configureTimeout = [&client](const AccessibilityElement& element, float seconds) {
    client.setMessagingTimeout(element, seconds);
  };
  return d;
}

std::expected<AccessibilityFocusedElementResolver::ElementRead, AccessibilityFocusedElementResolver::ResolutionError>
AccessibilityFocusedElementResolver::requireRecoverable(ElementRead read) {
  if (auto* unavailable = std::get_if<ElementRead::Unavailable>(&read.value)) {
    switch (unavailable->code) {
      case AccessibilityResult::noValue:
      case AccessibilityResult::attributeUnsupported:
      case AccessibilityResult::cannotComplete:
        return read;
      default:
        return std::unexpected(ResolutionError{ResolutionError::OperationFailed{unavailable->code}});
    }
  }
  if (std::holds_alternative<ElementRead::InvalidType>(read.value)) {
    return std::unexpected(ResolutionError{ResolutionError::OperationFailed{AccessibilityResult::illegalArgument}});
  }
  return read;
}

AccessibilityFocusedElementResolver::Activation AccessibilityFocusedElementResolver::activateWebAccessibility(
    const AccessibilityElement& applicationElement, const Dependencies& dependencies) {
  Activation activation;
  activation.manualCode = dependencies.setBoolean(applicationElement, manualAccessibilityAttribute, true);
  activation.window = elementOf(dependencies.readElement(applicationElement, AccessibilityAttribute::focusedWindow));
  if (!activation.window) {
    activation.window = elementOf(dependencies.readElement(applicationElement, AccessibilityAttribute::mainWindow));
  }
  if (activation.window) dependencies.configureTimeout(*activation.window, messagingTimeoutSeconds);
  activation.enhancedCode = dependencies.setBoolean(activation.window.value_or(applicationElement),
                                                    enhancedUserInterfaceAttribute, true);
  return activation;
}

std::expected<AccessibilityElement, AccessibilityFocusedElementResolver::ResolutionError>
AccessibilityFocusedElementResolver::resolve(const Dependencies& dependencies) {
  const AccessibilityElement systemWide = dependencies.makeSystemWideElement();
  dependencies.configureTimeout(systemWide, messagingTimeoutSeconds);
  auto first = requireRecoverable(dependencies.readElement(systemWide, AccessibilityAttribute::focusedUIElement));
  if (!first) return std::unexpected(first.error());
  if (auto element = elementOf(*first)) return *element;

  const ResolutionError noFocus{ResolutionError::NoFocusedElement{}};
  std::optional<std::int32_t> frontmost = dependencies.frontmostProcessIdentifier();
  if (!frontmost || *frontmost <= 0 || *frontmost == dependencies.currentProcessIdentifier()) {
    return std::unexpected(noFocus);
  }
  const AccessibilityElement application = dependencies.makeApplicationElement(*frontmost);
  dependencies.configureTimeout(application, messagingTimeoutSeconds);
  const Activation activation = activateWebAccessibility(application, dependencies);

  // Read all three in order, as an application may answer on one path and not another.
  const ElementRead reads[] = {
      dependencies.readElement(application, AccessibilityAttribute::focusedUIElement),
      activation.window ? dependencies.readElement(*activation.window, AccessibilityAttribute::focusedUIElement)
                        : ElementRead{ElementRead::Unavailable{AccessibilityResult::noValue}},
      dependencies.readElement(systemWide, AccessibilityAttribute::focusedUIElement),
  };
  for (const ElementRead& read : reads) {
    if (auto element = elementOf(read)) {
      logger().info("Recovered focused element after web Accessibility activation manual_code=%d enhanced_code=%d",
                    activation.manualCode, activation.enhancedCode);
      return *element;
    }
  }
  logger().notice("Web Accessibility activation did not expose a focused element manual_code=%d enhanced_code=%d",
                  activation.manualCode, activation.enhancedCode);
  return std::unexpected(noFocus);
}

}  // namespace kiv
