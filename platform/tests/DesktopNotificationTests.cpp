#include "platform/linux/DesktopNotification.h"

#include "common/ManualExecutor.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/MainThreadProbe.h"
#include "testsupport/PrivateSystemBus.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/StandInPeer.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// A notification service on the private bus, on a thread of its own: it answers Notify, or,
// when frozen, takes the call and never answers.
class NotificationService {
 public:
  NotificationService(const std::string& address, bool frozen) : frozen_(frozen) {
    thread_ = std::thread([this, address] { run(address); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
  }
  ~NotificationService() {
    stop_ = true;
    if (context_) g_main_context_wakeup(context_);
    thread_.join();
  }
  bool owned() const { return owned_; }
  std::string shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  void run(const std::string& address) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
        "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
        "</method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable table{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<NotificationService*>(data);
          if (self->frozen_) {
            self->held_ = invocation;  // never answered
            return;
          }
          const gchar *summary = nullptr, *body = nullptr;
          g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", nullptr, nullptr, nullptr, &summary, &body, nullptr,
                        nullptr, nullptr);
          {
            std::lock_guard lock(self->mutex_);
            self->shown_ = std::string(summary) + "|" + body;
          }
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        },
        nullptr, nullptr, {}};
    if (bus) {
      g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &table, this,
                                        nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          2000, nullptr, nullptr);
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned_ = result == 1;
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    ready_.notify_all();
    while (!stop_) g_main_context_iteration(context_, TRUE);
    if (held_) g_object_unref(held_);
    g_dbus_node_info_unref(node);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
  }

  bool frozen_;
  std::atomic<bool> stop_{false};
  std::atomic<GMainContext*> context_{nullptr};
  GDBusMethodInvocation* held_ = nullptr;
  bool owned_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  std::string shown_;
  std::thread thread_;
};

TEST(DesktopNotification, ShownWhereAServiceAnswersAndBoundedWhereNoneDoes) {
  testing::PrivateSystemBus bus;
  testing::ScopedEnvironment environment;
  environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address());

  // No service on the bus: false, and nothing is started for it.
  EXPECT_FALSE(showDesktopNotification("KivVoice", "KivVoice", "nobody", 1s));
  {
    NotificationService service(bus.address(), false);
    ASSERT_TRUE(service.owned());
    EXPECT_TRUE(showDesktopNotification("KivVoice", "KivVoice", "The undo key was not applied.", 1s));
    EXPECT_EQ(service.shown(), "KivVoice|The undo key was not applied.");
  }
  {
    NotificationService frozen(bus.address(), true);
    ASSERT_TRUE(frozen.owned());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(showDesktopNotification("KivVoice", "KivVoice", "frozen", 200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  }
  environment.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  EXPECT_FALSE(showDesktopNotification("KivVoice", "KivVoice", "no bus", 1s));
}

// The notification service is another program: stopped with SIGSTOP while a notice goes out,
// it must not keep the main thread from answering. Once it runs again it takes the notice.
TEST(DesktopNotices, AStoppedNotificationServiceNeverHoldsUpTheMainThread) {
  testing::PrivateSystemBus bus;
  testing::ScopedEnvironment environment;
  environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  testing::StandInPeer service(bus.address(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications");
  ManualExecutor main;
  DesktopNotices notices("KivVoice", 3s);
  service.freeze();
  testing::MainThreadProbe probe(main);
  main.post([&] { notices.send("KivVoice", "Settings could not be saved."); });
  testsupport::pumpUntil(main, [] { return false; }, 1500ms);
  probe.stop();
  main.runUntilIdle();
  EXPECT_GT(probe.answered(), 100u) << "the probe ran through the stopped service's silence";
  EXPECT_LT(probe.worstDelay(), 100ms);
  EXPECT_EQ(notices.shownCount(), 0u) << "a stopped service cannot have answered";
  // Within the notice's own 3 s, the service answers the call it took while stopped.
  service.thaw();
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (notices.shownCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(notices.shownCount(), 1u);
}

// The sender hears whether each notice was shown, on the notice's own thread: false with no
// notification service on the bus, true once one answers.
TEST(DesktopNotices, EachNoticeAnswersWhetherItWasShown) {
  testing::PrivateSystemBus bus;
  testing::ScopedEnvironment environment;
  environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  std::mutex mutex;
  std::vector<std::pair<std::string, bool>> answers;
  bool onCallerThread = false;
  const auto caller = std::this_thread::get_id();
  const auto answer = [&](std::string which) {
    return [&, which](bool shown) {
      std::lock_guard lock(mutex);
      answers.emplace_back(which, shown);
      onCallerThread = onCallerThread || std::this_thread::get_id() == caller;
    };
  };
  {
    DesktopNotices notices("KivVoice", 1s);
    notices.send("KivVoice", "nobody", answer("nobody"));
  }
  {
    NotificationService service(bus.address(), false);
    ASSERT_TRUE(service.owned());
    DesktopNotices notices("KivVoice", 1s);
    notices.send("KivVoice", "The speech model could not be loaded.", answer("served"));
  }
  const std::vector<std::pair<std::string, bool>> expected{{"nobody", false}, {"served", true}};
  EXPECT_EQ(answers, expected);
  EXPECT_FALSE(onCallerThread);
}

}  // namespace
}  // namespace kiv
