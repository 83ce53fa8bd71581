#pragma once
// Which application holds the keyboard focus, learned from the accessibility bus: a desktop
// that tells programs nothing about other programs' windows (Wayland) still lets assistive
// technology hear the focus move between accessible applications. The tracker listens to the
// focus and window-activation events of AT-SPI and keeps the process of the application whose
// element took the focus (its process id comes from the application's bus connection), until
// that application's window is deactivated or the element loses the focus. Not every toolkit
// announces that its window lost the activation (Qt 6.4 does not), so the focus is confirmed
// from the tree where a wrong answer would matter.
//
// A program that exposes no accessibility tree sends no events: while it has the focus, the
// tracker knows of no focused application, and nobody can tell what is focused or whether it
// is a password prompt.
//
// Events are delivered on the thread that runs GLib's default main context: Qt's event loop in
// the application, the test's own iterations in tests; libatspi also delivers the events it
// holds at the end of any of its calls, so inside another question. The listener therefore
// only notes what the event carries (the application's bus name and the element's path) and
// asks nothing; the process behind a bus name is asked when someone wants it, from a turn of
// our own.
#include "platform/linux/AtspiAccessibilityClient.h"

#include <cstdint>
#include <optional>
#include <string>

struct _AtspiEvent;
struct _AtspiEventListener;

namespace kiv {

class AtspiFocusTracker {
 public:
  // `client` is asked, once connected, which element had the focus before the first event.
  explicit AtspiFocusTracker(AtspiAccessibilityClient& client);
  ~AtspiFocusTracker();
  AtspiFocusTracker(const AtspiFocusTracker&) = delete;
  AtspiFocusTracker& operator=(const AtspiFocusTracker&) = delete;

  // The process of the application holding the accessible focus; none while no accessible
  // application has it or before accessibility is on. Starts listening on first use.
  std::optional<std::int32_t> focusedProcess();
  // The same, confirmed from the accessibility tree now: the process of the element that holds
  // the focus, searched first in the application the events named.
  std::optional<std::int32_t> confirmedFocusedProcess();
  // Whether the events are being heard (accessibility on and the listeners registered).
  bool isListening() const { return listener_ != nullptr; }

 private:
  struct Focus {
    // 0 until asked.
    std::int32_t process = 0;
    std::string busName;
    std::string path;
  };
  static void onEvent(_AtspiEvent* event, void* self);
  void handle(_AtspiEvent* event);
  void startListening();

  AtspiAccessibilityClient& client_;
  _AtspiEventListener* listener_ = nullptr;
  bool starting_ = false;
  std::optional<Focus> focus_;
};

}  // namespace kiv
