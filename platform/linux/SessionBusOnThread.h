#pragma once
// What the services that keep a session-bus connection on a GMainContextThread share: the
// connection of their own, and their end, in which what lives on the thread goes there.
#include "platform/linux/GMainContextThread.h"

#include <chrono>
#include <future>
#include <memory>

struct _GCancellable;
struct _GDBusConnection;
struct _GError;

namespace kiv {

// A connection of the caller's own to the session bus of DBUS_SESSION_BUS_ADDRESS (else the
// user's), which never ends the program when the bus goes (GIO's shared one would). Blocks until
// the bus answers: call it on the service's thread. Null, with `error` set, when there is none.
_GDBusConnection* connectOwnSessionBus(_GCancellable* cancellable, _GError** error);

// Deletes `owned` on `thread`, between two of its dispatches, then ends the thread (joining it).
// When the deletion did not run within `limit` (it was dropped as the thread ended), `owned` is
// left behind, since the thread's library may still hold what it points to; false then.
template <class T>
bool deleteOnThreadThenEnd(std::unique_ptr<GMainContextThread>& thread, std::unique_ptr<T>& owned,
                           std::chrono::milliseconds limit = std::chrono::seconds(1)) {
  auto gone = std::make_shared<std::promise<void>>();
  auto done = gone->get_future();
  thread->post([&owned, gone] {
    owned.reset();
    gone->set_value();
  });
  done.wait_for(limit);
  thread.reset();
  if (!owned) return true;
  (void)owned.release();
  return false;
}

}  // namespace kiv
