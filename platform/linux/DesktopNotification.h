#pragma once
// One notification through the freedesktop notification service (org.freedesktop.Notifications
// on the session bus of DBUS_SESSION_BUS_ADDRESS). For a short-lived launch that has no window
// of its own and whose terminal nobody sees, as when a desktop key binding runs it.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv {

// Shows `summary` and `body` from `application`; false when no bus or no notification service
// answered within `patience` (the call then gives up; it never waits longer than that).
bool showDesktopNotification(const std::string& application, const std::string& summary, const std::string& body,
                             std::chrono::milliseconds patience);

// The notices of a program that keeps running: each goes out from a thread of its own, so the
// thread that sends it (the main one) never waits on the notification service, even one that
// is stopped or still starting. Destroying this waits for the notices still under way, each at
// most `patience`.
class DesktopNotices {
 public:
  DesktopNotices(std::string application, std::chrono::milliseconds patience);
  ~DesktopNotices();
  DesktopNotices(const DesktopNotices&) = delete;
  DesktopNotices& operator=(const DesktopNotices&) = delete;

  // Whether the service took a notice; called on the notice's own thread.
  using Answered = std::function<void(bool shown)>;
  // Returns at once; `answered`, if given, hears whether the notice was shown.
  void send(std::string summary, std::string body, Answered answered = {});
  // How many notices the service took so far.
  std::size_t shownCount() const { return shown_.load(); }

 private:
  const std::string application_;
  const std::chrono::milliseconds patience_;
  std::atomic<std::size_t> shown_{0};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace kiv
