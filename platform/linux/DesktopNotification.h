#pragma once
// One notification through the freedesktop notification service (org.freedesktop.Notifications
// on the session bus of DBUS_SESSION_BUS_ADDRESS). For a short-lived launch that has no window
// of its own and whose terminal nobody sees, as when a desktop key binding runs it.
#include <chrono>
#include <string>

namespace kiv {

// Shows `summary` and `body` from `application`; false when no bus or no notification service
// answered within `patience` (the call then gives up; it never waits longer than that).
bool showDesktopNotification(const std::string& application, const std::string& summary, const std::string& body,
                             std::chrono::milliseconds patience);

}  // namespace kiv
