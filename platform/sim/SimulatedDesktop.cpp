#include "platform/sim/SimulatedDesktop.h"

#include <unicode/unistr.h>

#include <utility>

namespace kiv {

namespace {

namespace attr = AccessibilityAttribute;

icu::UnicodeString utf16(const std::string& text) { return icu::UnicodeString::fromUTF8(text); }

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool inside(const AccessibilityRange& range, std::int64_t length) {
  return range.location >= 0 && range.length >= 0 && range.location <= length &&
         range.length <= length - range.location;
}

}  // namespace

SimulatedDesktop::SimulatedDesktop() {
  Node systemWide;
  systemWide_ = add(std::move(systemWide)).handle();
}

AccessibilityElement SimulatedDesktop::add(Node node) {
  std::uint64_t handle = next_++;
  nodes_.emplace(handle, std::move(node));
  return AccessibilityElement(handle);
}

SimulatedDesktop::Node* SimulatedDesktop::find(const AccessibilityElement& element) {
  auto it = nodes_.find(element.handle());
  return it == nodes_.end() ? nullptr : &it->second;
}

const SimulatedDesktop::Node* SimulatedDesktop::find(const AccessibilityElement& element) const {
  auto it = nodes_.find(element.handle());
  return it == nodes_.end() ? nullptr : &it->second;
}

AccessibilityElement SimulatedDesktop::addApplication(std::int32_t processIdentifier,
                                                      std::optional<std::string> bundleIdentifier) {
  Node node;
  node.processIdentifier = processIdentifier;
  node.isApplication = true;
  node.attributes.emplace(attr::role, std::string(AccessibilityRole::application));
  AccessibilityElement element = add(std::move(node));
  applications_[processIdentifier] = Application{element.handle()};
  addRunningApplication(RunningApplication{processIdentifier, std::move(bundleIdentifier)});
  return element;
}

AccessibilityElement SimulatedDesktop::addElement(AccessibilityElement parent, std::string_view role,
                                                  std::string_view subrole) {
  Node node;
  if (const Node* p = find(parent)) node.processIdentifier = p->processIdentifier;
  node.parent = parent.handle();
  if (!role.empty()) node.attributes.emplace(attr::role, std::string(role));
  if (!subrole.empty()) node.attributes.emplace(attr::subrole, std::string(subrole));
  return add(std::move(node));
}

AccessibilityElement SimulatedDesktop::addWindow(AccessibilityElement application) {
  AccessibilityElement window = addElement(application, AccessibilityRole::window);
  Node* app = find(application);
  if (app && !app->attributes.contains(attr::focusedWindow)) {
    app->attributes.emplace(attr::focusedWindow, window);
    app->attributes.emplace(attr::mainWindow, window);
  }
  return window;
}

AccessibilityElement SimulatedDesktop::addTextField(AccessibilityElement parent, std::string_view text,
                                                    AccessibilityRange selection, std::string_view role) {
  AccessibilityElement field = addElement(parent, role);
  Node& node = *find(field);
  node.attributes.emplace(attr::value, std::string(text));
  node.attributes.emplace(attr::selectedTextRange, selection);
  node.settable.emplace(attr::selectedText);
  node.settable.emplace(attr::selectedTextRange);
  return field;
}

AccessibilityElement SimulatedDesktop::addChain(AccessibilityElement parent, int count) {
  AccessibilityElement current = parent;
  for (int i = 0; i < count; ++i) current = addElement(current, AccessibilityRole::group);
  return current;
}

void SimulatedDesktop::setStoredAttribute(AccessibilityElement element, std::string_view attribute,
                                          AccessibilityValue value) {
  if (Node* node = find(element)) node->attributes.insert_or_assign(std::string(attribute), std::move(value));
}

void SimulatedDesktop::removeStoredAttribute(AccessibilityElement element, std::string_view attribute) {
  if (Node* node = find(element)) {
    if (auto it = node->attributes.find(attribute); it != node->attributes.end()) node->attributes.erase(it);
  }
}

void SimulatedDesktop::setParent(AccessibilityElement element, std::optional<AccessibilityElement> parent) {
  if (Node* node = find(element)) {
    node->parent = parent ? std::optional(parent->handle()) : std::nullopt;
  }
}

void SimulatedDesktop::setProcess(AccessibilityElement element, std::int32_t processIdentifier) {
  if (Node* node = find(element)) node->processIdentifier = processIdentifier;
}

void SimulatedDesktop::setSettable(AccessibilityElement element, std::string_view attribute, bool settable) {
  Node* node = find(element);
  if (!node) return;
  if (settable) {
    node->settable.emplace(attribute);
  } else if (auto it = node->settable.find(attribute); it != node->settable.end()) {
    node->settable.erase(it);
  }
}

void SimulatedDesktop::failRead(AccessibilityElement element, std::string_view attribute, std::int32_t code) {
  if (Node* node = find(element)) node->readFailures.insert_or_assign(std::string(attribute), code);
}

void SimulatedDesktop::failSettableQuery(AccessibilityElement element, std::string_view attribute,
                                         std::int32_t code) {
  if (Node* node = find(element)) node->settableFailures.insert_or_assign(std::string(attribute), code);
}

void SimulatedDesktop::failWrite(AccessibilityElement element, std::string_view attribute, std::int32_t code) {
  if (Node* node = find(element)) node->writeFailures.insert_or_assign(std::string(attribute), code);
}

void SimulatedDesktop::failProcessRead(AccessibilityElement element, std::int32_t code) {
  if (Node* node = find(element)) node->processFailure = code;
}

void SimulatedDesktop::failMessagingTimeout(AccessibilityElement element, std::int32_t code) {
  if (Node* node = find(element)) node->timeoutFailure = code;
}

void SimulatedDesktop::clearFailure(AccessibilityElement element, std::string_view attribute) {
  Node* node = find(element);
  if (!node) return;
  for (auto* failures : {&node->readFailures, &node->settableFailures, &node->writeFailures}) {
    if (auto it = failures->find(attribute); it != failures->end()) failures->erase(it);
  }
}

void SimulatedDesktop::focus(std::optional<AccessibilityElement> element) {
  if (!element) {
    systemFocus_.reset();
    return;
  }
  Node* node = find(*element);
  if (!node) return;
  systemFocus_ = element->handle();
  // The application and every window on the way up know their focused element. A test may
  // have built a loop, so the climb stops at an element it has already passed.
  std::set<std::uint64_t> passed;
  for (std::optional<std::uint64_t> up = node->parent; up && passed.insert(*up).second;) {
    Node& ancestor = nodes_.at(*up);
    auto role = ancestor.attributes.find(attr::role);
    bool isWindow = role != ancestor.attributes.end() && role->second == AccessibilityValue(std::string(AccessibilityRole::window));
    if (isWindow || ancestor.isApplication) ancestor.attributes.insert_or_assign(std::string(attr::focusedUIElement), *element);
    if (ancestor.isApplication) break;
    up = ancestor.parent;
  }
  auto running = runningApplication(node->processIdentifier);
  if (running) setFrontmostApplication(running);
}

void SimulatedDesktop::exposeFocusOnlyAfterActivation(AccessibilityElement application) {
  if (const Node* node = find(application)) applications_[node->processIdentifier].hidesFocusUntilActivated = true;
}

std::string SimulatedDesktop::text(AccessibilityElement element) const {
  auto value = storedAttribute(element, attr::value);
  if (value && std::holds_alternative<std::string>(*value)) return std::get<std::string>(*value);
  return {};
}

std::optional<AccessibilityRange> SimulatedDesktop::selection(AccessibilityElement element) const {
  auto value = storedAttribute(element, attr::selectedTextRange);
  if (value && std::holds_alternative<AccessibilityRange>(*value)) return std::get<AccessibilityRange>(*value);
  return std::nullopt;
}

std::optional<AccessibilityValue> SimulatedDesktop::storedAttribute(AccessibilityElement element,
                                                                    std::string_view attribute) const {
  const Node* node = find(element);
  if (!node) return std::nullopt;
  auto it = node->attributes.find(attribute);
  if (it == node->attributes.end()) return std::nullopt;
  return it->second;
}

float SimulatedDesktop::messagingTimeout(AccessibilityElement element) const {
  const Node* node = find(element);
  return node ? node->timeout : 0;
}

void SimulatedDesktop::resetCounters() {
  reads_ = 0;
  writes_.clear();
}

void SimulatedDesktop::notify(CallKind kind, const AccessibilityElement& element, std::string_view attribute) {
  if (onCall) onCall(Call{kind, element, std::string(attribute)});
}

bool SimulatedDesktop::isSystemWide(const Node& node) const { return &node == &nodes_.at(systemWide_); }

bool SimulatedDesktop::focusHidden(const Node& node) const {
  std::int32_t process = node.processIdentifier;
  if (isSystemWide(node)) {
    if (!systemFocus_) return false;
    process = nodes_.at(*systemFocus_).processIdentifier;
  }
  auto it = applications_.find(process);
  return it != applications_.end() && it->second.hidesFocusUntilActivated && !it->second.activated;
}

AccessibilityElement SimulatedDesktop::systemWideElement() {
  notify(CallKind::makeElement, AccessibilityElement(systemWide_), {});
  return AccessibilityElement(systemWide_);
}

AccessibilityElement SimulatedDesktop::applicationElement(std::int32_t processIdentifier) {
  notify(CallKind::makeElement, {}, {});
  auto it = applications_.find(processIdentifier);
  if (it != applications_.end() && it->second.element != 0) return AccessibilityElement(it->second.element);
  // The service hands out an element for any process; one without an interface answers nothing.
  Node node;
  node.processIdentifier = processIdentifier;
  node.isApplication = true;
  AccessibilityElement element = add(std::move(node));
  applications_[processIdentifier].element = element.handle();
  return element;
}

std::expected<std::int32_t, std::int32_t> SimulatedDesktop::processIdentifier(const AccessibilityElement& element) {
  notify(CallKind::processRead, element, {});
  const Node* node = find(element);
  if (!node) return std::unexpected(AccessibilityResult::illegalArgument);
  if (node->processFailure) return std::unexpected(*node->processFailure);
  return node->processIdentifier;
}

AccessibilityRead SimulatedDesktop::derivedRead(const Node& node, std::string_view attribute) const {
  if (attribute == attr::focusedUIElement && isSystemWide(node) && systemFocus_) {
    return AccessibilityElement(*systemFocus_);
  }
  if (attribute == attr::parent && !node.attributes.contains(attr::parent)) {
    if (!node.parent) return std::unexpected(AccessibilityResult::noValue);
    return AccessibilityElement(*node.parent);
  }
  auto value = node.attributes.find(attr::value);
  auto range = node.attributes.find(attr::selectedTextRange);
  bool isText = value != node.attributes.end() && std::holds_alternative<std::string>(value->second);
  if (isText && attribute == attr::numberOfCharacters) {
    return static_cast<double>(utf16(std::get<std::string>(value->second)).length());
  }
  if (isText && attribute == attr::selectedText && range != node.attributes.end() &&
      std::holds_alternative<AccessibilityRange>(range->second)) {
    icu::UnicodeString units = utf16(std::get<std::string>(value->second));
    auto selected = std::get<AccessibilityRange>(range->second);
    if (!inside(selected, units.length())) return std::unexpected(AccessibilityResult::failure);
    return utf8(units.tempSubString(static_cast<std::int32_t>(selected.location),
                                    static_cast<std::int32_t>(selected.length)));
  }
  auto stored = node.attributes.find(attribute);
  if (stored == node.attributes.end()) return std::unexpected(AccessibilityResult::noValue);
  return stored->second;
}

AccessibilityRead SimulatedDesktop::copyAttribute(const AccessibilityElement& element, std::string_view attribute) {
  ++reads_;
  notify(CallKind::read, element, attribute);
  const Node* node = find(element);
  if (!node) return std::unexpected(AccessibilityResult::illegalArgument);
  if (auto it = node->readFailures.find(attribute); it != node->readFailures.end()) {
    return std::unexpected(it->second);
  }
  if (attribute == attr::focusedUIElement && focusHidden(*node)) return std::unexpected(AccessibilityResult::noValue);
  return derivedRead(*node, attribute);
}

AccessibilityRead SimulatedDesktop::copyParameterizedAttribute(const AccessibilityElement& element,
                                                               std::string_view attribute,
                                                               const AccessibilityValue& parameter) {
  ++reads_;
  notify(CallKind::parameterizedRead, element, attribute);
  const Node* node = find(element);
  if (!node) return std::unexpected(AccessibilityResult::illegalArgument);
  if (auto it = node->readFailures.find(attribute); it != node->readFailures.end()) {
    return std::unexpected(it->second);
  }
  if (attribute != attr::stringForRange) return std::unexpected(AccessibilityResult::attributeUnsupported);
  auto value = node->attributes.find(attr::value);
  if (value == node->attributes.end() || !std::holds_alternative<std::string>(value->second)) {
    return std::unexpected(AccessibilityResult::attributeUnsupported);
  }
  if (!std::holds_alternative<AccessibilityRange>(parameter)) return std::unexpected(AccessibilityResult::illegalArgument);
  icu::UnicodeString units = utf16(std::get<std::string>(value->second));
  auto range = std::get<AccessibilityRange>(parameter);
  if (!inside(range, units.length())) return std::unexpected(AccessibilityResult::illegalArgument);
  return utf8(units.tempSubString(static_cast<std::int32_t>(range.location), static_cast<std::int32_t>(range.length)));
}

std::expected<bool, std::int32_t> SimulatedDesktop::isAttributeSettable(const AccessibilityElement& element,
                                                                        std::string_view attribute) {
  ++reads_;
  notify(CallKind::settableQuery, element, attribute);
  const Node* node = find(element);
  if (!node) return std::unexpected(AccessibilityResult::illegalArgument);
  if (auto it = node->settableFailures.find(attribute); it != node->settableFailures.end()) {
    return std::unexpected(it->second);
  }
  return node->settable.contains(attribute);
}

std::int32_t SimulatedDesktop::writeSelectedText(Node& node, const AccessibilityValue& value) {
  auto text = node.attributes.find(attr::value);
  auto range = node.attributes.find(attr::selectedTextRange);
  if (!std::holds_alternative<std::string>(value) || text == node.attributes.end() ||
      range == node.attributes.end() || !std::holds_alternative<std::string>(text->second) ||
      !std::holds_alternative<AccessibilityRange>(range->second)) {
    return AccessibilityResult::illegalArgument;
  }
  icu::UnicodeString units = utf16(std::get<std::string>(text->second));
  auto selected = std::get<AccessibilityRange>(range->second);
  if (!inside(selected, units.length())) return AccessibilityResult::failure;
  icu::UnicodeString inserted = utf16(std::get<std::string>(value));
  units.replace(static_cast<std::int32_t>(selected.location), static_cast<std::int32_t>(selected.length), inserted);
  text->second = utf8(units);
  range->second = AccessibilityRange{selected.location + inserted.length(), 0};
  return AccessibilityResult::success;
}

std::int32_t SimulatedDesktop::setAttribute(const AccessibilityElement& element, std::string_view attribute,
                                            const AccessibilityValue& value) {
  notify(CallKind::write, element, attribute);
  Node* node = find(element);
  std::int32_t result = AccessibilityResult::success;
  if (!node) {
    result = AccessibilityResult::illegalArgument;
  } else if (auto it = node->writeFailures.find(attribute); it != node->writeFailures.end()) {
    result = it->second;
  } else if (attribute == attr::manualAccessibility || attribute == attr::enhancedUserInterface) {
    // Switching on the application's accessibility tree is accepted by every application.
    node->attributes.insert_or_assign(std::string(attribute), value);
    if (value == AccessibilityValue(true)) applications_[node->processIdentifier].activated = true;
  } else if (!node->settable.contains(attribute)) {
    result = AccessibilityResult::attributeUnsupported;
  } else if (attribute == attr::selectedText) {
    result = writeSelectedText(*node, value);
  } else if (attribute == attr::selectedTextRange) {
    auto text = node->attributes.find(attr::value);
    std::int64_t length = text != node->attributes.end() && std::holds_alternative<std::string>(text->second)
                              ? utf16(std::get<std::string>(text->second)).length()
                              : 0;
    if (!std::holds_alternative<AccessibilityRange>(value) || !inside(std::get<AccessibilityRange>(value), length)) {
      result = AccessibilityResult::illegalArgument;
    } else {
      node->attributes.insert_or_assign(std::string(attribute), value);
    }
  } else {
    node->attributes.insert_or_assign(std::string(attribute), value);
  }
  writes_.push_back(Write{element, std::string(attribute), value, result});
  return result;
}

std::int32_t SimulatedDesktop::setMessagingTimeout(const AccessibilityElement& element, float seconds) {
  notify(CallKind::timeout, element, {});
  Node* node = find(element);
  if (!node) return AccessibilityResult::illegalArgument;
  if (node->timeoutFailure) return *node->timeoutFailure;
  node->timeout = seconds;
  return AccessibilityResult::success;
}

bool SimulatedDesktop::isProcessTrusted() {
  notify(CallKind::trust, {}, {});
  return trusted_;
}

bool SimulatedDesktop::requestTrust() {
  notify(CallKind::trust, {}, {});
  return trusted_;
}

}  // namespace kiv
