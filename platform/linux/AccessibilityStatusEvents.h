#pragma once
// The desktop's accessibility switch: `org.a11y.Status` `IsEnabled` on the accessibility bus
// launcher (`org.a11y.Bus`, /org/a11y/bus) of the session bus. Each change of its properties
// posts `accessibilityStatusChanged`, so the controller reads the permission again. The bus is
// read on a thread of its own; every event is posted to the main executor. Without a session bus
// it logs one notice line and posts nothing.
#include "common/Executor.h"
#include "platform/SystemEvents.h"

#include <memory>

namespace kiv {

class AccessibilityStatusEvents {
 public:
  // Both outlive this. The session bus is the one `DBUS_SESSION_BUS_ADDRESS` names, read when
  // observing starts.
  AccessibilityStatusEvents(Executor& main, SystemEventCenter& center);
  ~AccessibilityStatusEvents();
  AccessibilityStatusEvents(const AccessibilityStatusEvents&) = delete;
  AccessibilityStatusEvents& operator=(const AccessibilityStatusEvents&) = delete;

  // Starts the thread that connects and observes; does nothing while already observing.
  void startObserving();
  // Ends the thread before it returns; nothing is posted afterwards. On the main executor.
  void stopObserving();
  bool isObserving() const { return run_ != nullptr; }
  // Whether the thread's match is in place (set on the thread; for tests that must not post a
  // change before it is listened to).
  bool isListening() const;

  struct Run;

 private:
  Executor& main_;
  SystemEventCenter& center_;
  std::shared_ptr<Run> run_;
};

}  // namespace kiv
