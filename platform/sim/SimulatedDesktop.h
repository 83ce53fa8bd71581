#pragma once
// A desktop of applications and element trees that tests build and inspect. It answers the
// accessibility service and the workspace at once, so a test sets up one world: which
// application is in front, which element has focus, what a field holds and selects.
//
// Elements inherit the process of the element they are added under. Attributes are stored as
// given; a few are derived for text fields: "AXSelectedText" and "AXNumberOfCharacters" from
// "AXValue" and "AXSelectedTextRange" (UTF-16 units), and the system-wide "AXFocusedUIElement"
// from focus(). Failures are scripted per element and attribute and win over stored values.
#include "platform/AccessibilityClient.h"
#include "platform/sim/SimulatedWorkspace.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class SimulatedDesktop : public AccessibilityClient, public SimulatedWorkspace {
 public:
  enum class CallKind { makeElement, processRead, read, parameterizedRead, settableQuery, write, timeout, trust };
  struct Call {
    CallKind kind;
    AccessibilityElement element;
    std::string attribute;
  };
  struct Write {
    AccessibilityElement element;
    std::string attribute;
    AccessibilityValue value;
    std::int32_t result = 0;
    friend bool operator==(const Write&, const Write&) = default;
  };

  SimulatedDesktop();

  // Building the world. An application is registered with the workspace as running.
  AccessibilityElement addApplication(std::int32_t processIdentifier,
                                      std::optional<std::string> bundleIdentifier = std::nullopt);
  AccessibilityElement addElement(AccessibilityElement parent, std::string_view role,
                                  std::string_view subrole = {});
  // A window of the application; it becomes the focused and main window when it is the first.
  AccessibilityElement addWindow(AccessibilityElement application);
  // An editable field whose "AXSelectedText" and "AXSelectedTextRange" are settable.
  AccessibilityElement addTextField(AccessibilityElement parent, std::string_view text,
                                    AccessibilityRange selection,
                                    std::string_view role = AccessibilityRole::textField);
  // A chain of `count` groups under `parent`; returns the innermost one.
  AccessibilityElement addChain(AccessibilityElement parent, int count);

  void setStoredAttribute(AccessibilityElement element, std::string_view attribute, AccessibilityValue value);
  void removeStoredAttribute(AccessibilityElement element, std::string_view attribute);
  // None leaves the element without a parent; any element may be given, so loops are possible.
  void setParent(AccessibilityElement element, std::optional<AccessibilityElement> parent);
  void setProcess(AccessibilityElement element, std::int32_t processIdentifier);
  void setSettable(AccessibilityElement element, std::string_view attribute, bool settable);

  void failRead(AccessibilityElement element, std::string_view attribute, std::int32_t code);
  void failSettableQuery(AccessibilityElement element, std::string_view attribute, std::int32_t code);
  void failWrite(AccessibilityElement element, std::string_view attribute, std::int32_t code);
  void failProcessRead(AccessibilityElement element, std::int32_t code);
  void failMessagingTimeout(AccessibilityElement element, std::int32_t code);
  void clearFailure(AccessibilityElement element, std::string_view attribute);

  // Keyboard focus: the element becomes its application's focused element and the system-wide
  // one, and its application comes to the front. None clears the system-wide focus only.
  void focus(std::optional<AccessibilityElement> element);
  // An application that builds its accessibility tree only when asked: until
  // "AXManualAccessibility" or "AXEnhancedUserInterface" is set to true on it or one of its
  // windows, focus reads on it, its windows and the system-wide element answer "no value".
  void exposeFocusOnlyAfterActivation(AccessibilityElement application);

  void setTrusted(bool trusted) { trusted_ = trusted; }

  // Inspection.
  std::string text(AccessibilityElement element) const;
  std::optional<AccessibilityRange> selection(AccessibilityElement element) const;
  std::optional<AccessibilityValue> storedAttribute(AccessibilityElement element, std::string_view attribute) const;
  float messagingTimeout(AccessibilityElement element) const;
  int readCount() const { return reads_; }
  int writeCount() const { return static_cast<int>(writes_.size()); }
  const std::vector<Write>& writes() const { return writes_; }
  void resetCounters();

  // Runs at the start of every call of the accessibility service, before it is answered, so a
  // test can advance a virtual clock or change the desktop at an exact step.
  std::function<void(const Call&)> onCall;

  // AccessibilityClient
  AccessibilityElement systemWideElement() override;
  AccessibilityElement applicationElement(std::int32_t processIdentifier) override;
  std::expected<std::int32_t, std::int32_t> processIdentifier(const AccessibilityElement& element) override;
  AccessibilityRead copyAttribute(const AccessibilityElement& element, std::string_view attribute) override;
  AccessibilityRead copyParameterizedAttribute(const AccessibilityElement& element, std::string_view attribute,
                                               const AccessibilityValue& parameter) override;
  std::expected<bool, std::int32_t> isAttributeSettable(const AccessibilityElement& element,
                                                        std::string_view attribute) override;
  std::int32_t setAttribute(const AccessibilityElement& element, std::string_view attribute,
                            const AccessibilityValue& value) override;
  std::int32_t setMessagingTimeout(const AccessibilityElement& element, float seconds) override;
  bool isProcessTrusted() override;
  bool requestTrust() override;

 private:
  struct Node {
    std::int32_t processIdentifier = 0;
    std::optional<std::uint64_t> parent;
    bool isApplication = false;
    std::map<std::string, AccessibilityValue, std::less<>> attributes;
    std::set<std::string, std::less<>> settable;
    std::map<std::string, std::int32_t, std::less<>> readFailures;
    std::map<std::string, std::int32_t, std::less<>> settableFailures;
    std::map<std::string, std::int32_t, std::less<>> writeFailures;
    std::optional<std::int32_t> processFailure;
    std::optional<std::int32_t> timeoutFailure;
    float timeout = 0;
  };
  struct Application {
    std::uint64_t element = 0;
    bool hidesFocusUntilActivated = false;
    bool activated = false;
  };

  void notify(CallKind kind, const AccessibilityElement& element, std::string_view attribute);
  Node* find(const AccessibilityElement& element);
  const Node* find(const AccessibilityElement& element) const;
  AccessibilityElement add(Node node);
  bool isSystemWide(const Node& node) const;
  bool focusHidden(const Node& node) const;
  AccessibilityRead derivedRead(const Node& node, std::string_view attribute) const;
  std::int32_t writeSelectedText(Node& node, const AccessibilityValue& value);

  std::map<std::uint64_t, Node> nodes_;
  std::map<std::int32_t, Application> applications_;
  std::uint64_t next_ = 1;
  std::uint64_t systemWide_ = 0;
  std::optional<std::uint64_t> systemFocus_;
  bool trusted_ = true;
  int reads_ = 0;
  std::vector<Write> writes_;
};

}  // namespace kiv
