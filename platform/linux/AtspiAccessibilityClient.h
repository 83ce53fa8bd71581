#pragma once
// The accessibility service over AT-SPI 2 (libatspi): the focused element of the active
// application, roles, parents, processes, states, and the text, selection and editing of
// fields. Offsets at this interface are UTF-16 units; each application's toolkit decides what
// AT-SPI's offsets count (Qt counts UTF-16 units, toolkits over GLib count characters), so
// offsets are converted per application and every write is read back, since an insert
// reports success even when it stored something else.
//
// Nothing connects until the process is trusted: the accessibility bus answers on the session
// bus and `org.a11y.Status` `IsEnabled` is true. Attributes Linux has no counterpart for
// ("AXManualAccessibility", "AXEnhancedUserInterface", protected content, "AXEditableAncestor")
// answer "unsupported". Calls block the calling thread, each bounded by the messaging
// time-out; our own process is never asked anything, since its answer would have to come from
// the thread that is waiting.
//
// Every method runs on the thread that runs the GLib main context libatspi dispatches its
// connections on (see dispatchOn: a GMainContextThread of the program's own; without it GLib's
// default main context, the main thread's), from a turn of its own: never from inside an
// AT-SPI event listener or any other code that libatspi or D-Bus calls while dispatching, where
// a question could wait for the very dispatch it runs in. A client may be made anywhere, but is
// destroyed on that thread, or once nothing runs that context any more.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/AccessibilityClient.h"

struct _AtspiAccessible;
struct _GDBusConnection;
struct _GMainContext;

namespace kiv {

// Offsets between UTF-16 units and the characters (Unicode scalars) of a UTF-8 text. An offset
// inside a character, or past the end, gives none.
namespace AtspiOffsets {
bool toolkitCountsUtf16Units(std::string_view toolkitName);
std::optional<std::int64_t> charactersFromUtf16(std::string_view text, std::int64_t utf16Offset);
std::optional<std::int64_t> utf16FromCharacters(std::string_view text, std::int64_t characterOffset);
}  // namespace AtspiOffsets

class AtspiAccessibilityClient : public AccessibilityClient {
 public:
  // `activeProcess` names the process whose window has the keyboard, when the desktop can tell
  // (the X11 workspace); it is searched first for the focused element.
  explicit AtspiAccessibilityClient(std::function<std::optional<std::int32_t>()> activeProcess = {});
  ~AtspiAccessibilityClient() override;
  AtspiAccessibilityClient(const AtspiAccessibilityClient&) = delete;
  AtspiAccessibilityClient& operator=(const AtspiAccessibilityClient&) = delete;

  // `focusedHint` gives the element the last focus event named (a new reference, or null); a
  // focus read asks it before searching any window. On the accessibility thread, as the client.
  void setFocusHint(std::function<_AtspiAccessible*()> focusedHint) { focusHint_ = std::move(focusedHint); }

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
  void setQuestionDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;
  bool isProcessTrusted() override;
  // Turns `IsEnabled` on, as assistive programs do. Programs started before that expose no
  // tree until they restart (Qt programs also do with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1).
  bool requestTrust() override;

  // The process behind a connection of the accessibility bus (an application's unique bus
  // name), asked of the bus within the messaging time-out and remembered; none before the
  // client connected or when the bus cannot tell.
  std::optional<std::int32_t> processOfBusName(const std::string& busName);

  // The session bus the AT-SPI library connected under. It connects once per process: a later
  // session bus is not followed, and clients made under it are not connected. From any thread.
  static std::optional<std::string> connectedSessionBus();

  // The GLib main context libatspi is to dispatch its connections on, and so the thread every
  // client runs on: the one that runs `context`. The library takes it as it connects, once per
  // process, so this is called before any client connects; once connected it is too late, and
  // the answer is false. Never called: GLib's default main context.
  static bool dispatchOn(_GMainContext* context);

  // How many connections libatspi opened on its own were given that context from their start
  // (see `atspi_dbus_connection_setup_with_g_main` in the source). From any thread.
  static int connectionsGivenTheContextAtOnce();

 private:
  struct Object;
  bool connect();
  // Whether the library's connection to the accessibility bus closed (the bus crashed or the
  // session started a new one). The library connects once per process and cannot connect to
  // the new bus, so from then on the client sees nothing, as with accessibility off.
  static bool libraryConnectionLost();
  // The session bus, kept open between questions and opened again when it closed or moved.
  _GDBusConnection* sessionBus();
  AccessibilityElement elementFor(_AtspiAccessible* accessible);
  _AtspiAccessible* accessibleFor(const AccessibilityElement& element) const;
  std::optional<std::int32_t> processOf(_AtspiAccessible* accessible);
  bool usesUtf16Units(_AtspiAccessible* accessible);
  // GTK 4 reports "showing" for its windows only.
  bool showsOnlyWindows(_AtspiAccessible* accessible);
  _AtspiAccessible* focusedIn(_AtspiAccessible* root);
  _AtspiAccessible* activeWindowOf(_AtspiAccessible* application);
  _AtspiAccessible* focusedElement();
  // What an element said of itself since the operation began: its states, role, parent and
  // selection. Insertion re-checks the same few elements many times over; each question is a
  // round trip to the application. An operation begins with a focus read, which forgets every
  // fact and asks the element found last time and its ancestors everything the re-check will
  // ask, all in one exchange; a fact older than `factLifetime` is forgotten too, and so is
  // everything once text is written, so a re-check after a new focus read still sees a change
  // made since (a line edit switched to password echo, a field disabled, a selection moved).
  // Text and the write itself are always asked live.
  struct Facts {
    std::optional<std::int64_t> states;
    std::optional<int> role;
    // 0: the element has no parent.
    std::optional<std::uint64_t> parent;
    // The selection, else the caret, in the toolkit's own units.
    std::optional<std::pair<int, int>> selection;
  };
  static constexpr std::chrono::milliseconds factLifetime{100};
  Facts& factsOf(_AtspiAccessible* accessible);
  // Learns the states of the first element and the role and parent of each in one exchange,
  // running `meanwhile` while the answers travel.
  void learnFacts(std::vector<_AtspiAccessible*> elements, const std::function<void()>& meanwhile);
  void forgetFacts();
  // Unreadable states give none.
  std::optional<std::int64_t> statesOf(_AtspiAccessible* accessible);
  std::optional<int> roleOf(_AtspiAccessible* accessible);
  AccessibilityRead readRole(_AtspiAccessible* accessible);
  AccessibilityRead readSelectionRange(_AtspiAccessible* accessible);
  AccessibilityRead readText(_AtspiAccessible* accessible, std::optional<AccessibilityRange> range);
  std::int32_t writeSelectedText(_AtspiAccessible* accessible, const std::string& text);
  std::int32_t writeSelectionRange(_AtspiAccessible* accessible, AccessibilityRange range);

  std::function<std::optional<std::int32_t>()> activeProcess_;
  std::function<_AtspiAccessible*()> focusHint_;
  bool connected_ = false;
  std::int32_t ownProcess_ = 0;
  std::map<std::uint64_t, _AtspiAccessible*> objects_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> handles_;
  std::map<std::string, std::int32_t> processByBusName_;
  // The bus name a process was last seen answering on, and each bus name's application root:
  // a bus name is never given to another connection, so its root stays its root, and the root
  // of a process is found without asking the registry for every application on the desktop.
  std::map<std::int32_t, std::string> busNameByProcess_;
  std::map<std::string, AccessibilityElement> applicationByBusName_;
  std::map<std::string, bool> utf16ByBusName_;
  std::map<std::string, bool> onlyWindowsShowByBusName_;
  std::uint64_t nextHandle_ = 2;
  AccessibilityElement lastFocused_;
  // Keyed by the objects held in `objects_`, which live as long as the client.
  std::map<_AtspiAccessible*, Facts> facts_;
  std::chrono::steady_clock::time_point factsSince_{};
  // Each element's parent when it was last read: only a guess of what to ask next time, never
  // an answer. Keyed like `facts_`.
  std::map<_AtspiAccessible*, std::uint64_t> knownParents_;
  _GDBusConnection* sessionBus_ = nullptr;
  std::optional<std::string> sessionBusAddress_;
};

}  // namespace kiv
