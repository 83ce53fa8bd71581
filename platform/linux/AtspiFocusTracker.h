#pragma once
// Which application holds the keyboard focus, learned from the accessibility bus: a desktop
// that tells programs nothing about other programs' windows (Wayland) still lets assistive
// technology hear the focus move between accessible applications. The tracker listens to the
// focus and window-activation events of AT-SPI and keeps the process of the application whose
// element took the focus (its process id comes from the application's bus connection), until
// that application's window is deactivated or the element loses the focus. Events of different
// applications come in no order between them, so a late application's deactivation gives the
// focus back to the application that announced one meanwhile (AtspiFocusHolders). Not every toolkit
// announces that its window lost the activation (Qt 6.4 does not), so the focus is confirmed
// from the tree where a wrong answer would matter.
//
// A program that exposes no accessibility tree sends no events: while it has the focus, the
// tracker knows of no focused application, and nobody can tell what is focused or whether it
// is a password prompt.
//
// Events are delivered on the accessibility thread: the one that runs the GLib main context
// libatspi dispatches on (a GMainContextThread given to the tracker, or without one GLib's
// default main context: Qt's event loop in the application, the test's own iterations in
// tests); libatspi also delivers the events it holds at the end of any of its calls, so inside
// another question. The listener therefore only notes what the event carries (the application's
// bus name and the element's path) and asks nothing; the process behind a bus name is asked
// from a turn of our own: one the listener posts on the accessibility thread when there is one,
// else when someone wants it.
#include "platform/linux/AtspiAccessibilityClient.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kiv {

class GMainContextThread;

class AtspiFocusTracker {
 public:
  // `client` is asked, once connected, which element had the focus before the first event; it
  // runs on the accessibility thread, as the client must. `accessibilityThread` runs the context
  // libatspi dispatches on (AtspiAccessibilityClient::dispatchOn) and outlives the tracker;
  // without it the tracker lives on the thread that runs GLib's default main context, and every
  // method is called there.
  explicit AtspiFocusTracker(AtspiAccessibilityClient& client, GMainContextThread* accessibilityThread = nullptr);
  // On the accessibility thread the listeners are removed at once; from another thread by a
  // turn posted there (events that come meanwhile change nothing the tracker is asked for).
  ~AtspiFocusTracker();
  AtspiFocusTracker(const AtspiFocusTracker&) = delete;
  AtspiFocusTracker& operator=(const AtspiFocusTracker&) = delete;

  // The process of the application holding the accessible focus; none while no accessible
  // application has it or before accessibility is on. From any thread. On the accessibility
  // thread it starts listening on first use and asks the process of a newly focused application
  // if no turn has yet. Anywhere else it asks nothing and never waits for another program: it
  // answers what the tracker knows (none until the process of the application an event named
  // has been learned), and listening starts by a turn posted on the accessibility thread.
  std::optional<std::int32_t> focusedProcess();
  // The same, confirmed from the accessibility tree now: the process of the element that holds
  // the focus, searched first in the application the events named. Asks libatspi, so on the
  // accessibility thread only; anywhere else it answers none.
  std::optional<std::int32_t> confirmedFocusedProcess();
  // The element the last focus event named, while its application still holds the focus: a new
  // reference, or null. On the accessibility thread only (elsewhere null); asks nothing.
  _AtspiAccessible* focusedElementHint();
  // Registers the listeners, once accessibility is on, and reads the focus held before the first
  // event. Asks libatspi, so on the accessibility thread only.
  void startListening();
  // Whether the events are being heard (accessibility on and the listeners registered). From
  // any thread.
  bool isListening() const;

 private:
  // What the listener and the tracker's own turns share; they may outlive the tracker.
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kiv
