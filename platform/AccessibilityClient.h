#pragma once
// Reading and writing another application's user interface through the desktop's
// accessibility service: the element that has focus, its role and parents, its text and
// selection. Elements are opaque handles issued by the client; two handles for one element
// compare equal through the client.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiv {

// Result codes of the accessibility service. 0 is success; every other value names a failure.
namespace AccessibilityResult {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t failure = -25200;
inline constexpr std::int32_t illegalArgument = -25201;
inline constexpr std::int32_t cannotComplete = -25204;
inline constexpr std::int32_t attributeUnsupported = -25205;
inline constexpr std::int32_t notImplemented = -25208;
inline constexpr std::int32_t apiDisabled = -25211;
inline constexpr std::int32_t noValue = -25212;
}  // namespace AccessibilityResult

// Attribute names, roles and subroles as the service spells them.
namespace AccessibilityAttribute {
inline constexpr std::string_view focusedUIElement = "AXFocusedUIElement";
inline constexpr std::string_view focusedWindow = "AXFocusedWindow";
inline constexpr std::string_view mainWindow = "AXMainWindow";
inline constexpr std::string_view role = "AXRole";
inline constexpr std::string_view subrole = "AXSubrole";
inline constexpr std::string_view parent = "AXParent";
inline constexpr std::string_view enabled = "AXEnabled";
inline constexpr std::string_view isEditable = "AXIsEditable";
inline constexpr std::string_view editableAncestor = "AXEditableAncestor";
inline constexpr std::string_view containsProtectedContent = "AXContainsProtectedContent";
inline constexpr std::string_view value = "AXValue";
inline constexpr std::string_view selectedText = "AXSelectedText";
inline constexpr std::string_view selectedTextRange = "AXSelectedTextRange";
inline constexpr std::string_view numberOfCharacters = "AXNumberOfCharacters";
inline constexpr std::string_view manualAccessibility = "AXManualAccessibility";
inline constexpr std::string_view enhancedUserInterface = "AXEnhancedUserInterface";
// Parameterized: the text of a range of the element's value.
inline constexpr std::string_view stringForRange = "AXStringForRange";
}  // namespace AccessibilityAttribute

namespace AccessibilityRole {
inline constexpr std::string_view application = "AXApplication";
inline constexpr std::string_view window = "AXWindow";
inline constexpr std::string_view group = "AXGroup";
inline constexpr std::string_view textField = "AXTextField";
inline constexpr std::string_view textArea = "AXTextArea";
inline constexpr std::string_view comboBox = "AXComboBox";
inline constexpr std::string_view dateField = "AXDateField";
inline constexpr std::string_view timeField = "AXTimeField";
inline constexpr std::string_view webArea = "AXWebArea";
// A terminal's screen: it takes typed text but offers no editable field (VTE's "terminal" role).
inline constexpr std::string_view terminal = "AXTerminal";
inline constexpr std::string_view secureTextFieldSubrole = "AXSecureTextField";
}  // namespace AccessibilityRole

class AccessibilityElement {
 public:
  AccessibilityElement() = default;
  explicit AccessibilityElement(std::uint64_t handle) : handle_(handle) {}
  std::uint64_t handle() const { return handle_; }
  explicit operator bool() const { return handle_ != 0; }
  friend bool operator==(const AccessibilityElement&, const AccessibilityElement&) = default;

 private:
  std::uint64_t handle_ = 0;
};

// A range of text in UTF-16 units.
struct AccessibilityRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  friend bool operator==(const AccessibilityRange&, const AccessibilityRange&) = default;
};

// A value of any other type (an array, a point, a range that does not hold plain numbers…),
// named for diagnostics only.
struct AccessibilityOtherValue {
  std::string typeName;
  friend bool operator==(const AccessibilityOtherValue&, const AccessibilityOtherValue&) = default;
};

using AccessibilityValue =
    std::variant<AccessibilityElement, std::string, bool, double, AccessibilityRange, AccessibilityOtherValue>;

// A read gives a value or the service's failure code.
using AccessibilityRead = std::expected<AccessibilityValue, std::int32_t>;

class AccessibilityClient {
 public:
  virtual ~AccessibilityClient() = default;

  virtual AccessibilityElement systemWideElement() = 0;
  virtual AccessibilityElement applicationElement(std::int32_t processIdentifier) = 0;
  // The process that owns the element, or the failure code.
  virtual std::expected<std::int32_t, std::int32_t> processIdentifier(const AccessibilityElement& element) = 0;
  virtual bool isEqual(const AccessibilityElement& a, const AccessibilityElement& b) const { return a == b; }

  virtual AccessibilityRead copyAttribute(const AccessibilityElement& element, std::string_view attribute) = 0;
  virtual AccessibilityRead copyParameterizedAttribute(const AccessibilityElement& element,
                                                       std::string_view attribute,
                                                       const AccessibilityValue& parameter) = 0;
  virtual std::expected<bool, std::int32_t> isAttributeSettable(const AccessibilityElement& element,
                                                                std::string_view attribute) = 0;
  // Returns the result code, 0 for success.
  virtual std::int32_t setAttribute(const AccessibilityElement& element, std::string_view attribute,
                                    const AccessibilityValue& value) = 0;
  // How long one message to the element's application may wait. Set on the system-wide element
  // it applies to every element of this process.
  virtual std::int32_t setMessagingTimeout(const AccessibilityElement& element, float seconds) = 0;
  // Bounds every question asked until `deadline` (steady clock) as a whole: each waits at most
  // until then, and once it has passed the reads and writes fail at once (cannot complete)
  // without asking; none lifts the bound. A series of questions to a stopped application then
  // costs the bound, not a messaging time-out per question.
  virtual void setQuestionDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { (void)deadline; }

  // Whether this process may use the service; never asks the user.
  virtual bool isProcessTrusted() = 0;
  // The same check, asking the user to grant access when it is not.
  virtual bool requestTrust() = 0;
};

}  // namespace kiv
