// The overlay's bus on a private session bus, with a stand-in GNOME Shell (its extensions
// interface, and the extension's side of the overlay) and a second peer that is not the shell:
// only the shell gets the state, only the shell's word on the extension counts, and turning the
// extension on goes through the shell's own EnableExtension.
#include "platform/linux/GnomeShellOverlay.h"

#include "common/ManualExecutor.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/PrivateSystemBus.h"
#include "testsupport/ScopedEnvironment.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr const char* kExtensionsXml =
    "<node><interface name='org.gnome.Shell.Extensions'>"
    "<method name='GetExtensionInfo'><arg type='s' direction='in'/><arg type='a{sv}' direction='out'/></method>"
    "<method name='EnableExtension'><arg type='s' direction='in'/><arg type='b' direction='out'/></method>"
    "<signal name='ExtensionStateChanged'><arg type='s'/><arg type='a{sv}'/></signal>"
    "</interface></node>";

GVariant* extensionInfo(double state) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "state", g_variant_new_double(state));
  return g_variant_builder_end(&builder);
}

// A peer on its own connection and thread. As the shell it owns org.gnome.Shell, answers for
// the extension (state 6 until enabled, then 1; unknown when it does not know it) and keeps
// every overlay state the program sends it.
class Peer {
 public:
  Peer(const std::string& address, bool asShell, bool knowsExtension = true)
      : asShell_(asShell), knows_(knowsExtension) {
    thread_ = std::thread([this, address] { run(address); });
    while (!started_) std::this_thread::sleep_for(5ms);
  }
  ~Peer() {
    stop_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
  }

  std::vector<std::string> titles() {
    std::lock_guard lock(mutex_);
    return titles_;
  }
  int enables() const { return enables_; }

  // GetState asked of the program; the title it answered, or the error's name.
  std::string askState() {
    return onThread<std::string>([this] {
      GError* error = nullptr;
      GVariant* reply = g_dbus_connection_call_sync(bus_, GnomeShellOverlay::busName, GnomeShellOverlay::objectPath,
                                                    GnomeShellOverlay::interfaceName, "GetState", nullptr,
                                                    G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                                    &error);
      if (!reply) {
        gchar* name = g_dbus_error_get_remote_error(error);
        std::string result = name ? name : error->message;
        g_free(name);
        g_clear_error(&error);
        return result;
      }
      GVariant* state = g_variant_get_child_value(reply, 0);
      const gchar* title = "";
      g_variant_lookup(state, "title", "&s", &title);
      std::string result = title;
      g_variant_unref(state);
      g_variant_unref(reply);
      return result;
    });
  }

  // Sends ExtensionStateChanged for the extension with the shell's number `state`, which its
  // GetExtensionInfo answers from then on, as the shell's own does.
  void announce(double state) {
    onThread<bool>([this, state] {
      state_ = state;
      return g_dbus_connection_emit_signal(bus_, nullptr, "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                                           "ExtensionStateChanged",
                                           g_variant_new("(s@a{sv})", GnomeShellOverlay::extensionUuid,
                                                         extensionInfo(state)),
                                           nullptr);
    });
  }

 private:
  template <class T>
  T onThread(std::function<T()> work) {
    std::promise<T> done;
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>([&] { done.set_value(work()); }),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return done.get_future().get();
  }

  void run(const std::string& address) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kExtensionsXml, nullptr);
    static const GDBusInterfaceVTable table{
        [](GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<Peer*>(data);
          if (g_strcmp0(method, "EnableExtension") == 0) {
            ++self->enables_;
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", self->knows_));
            if (self->knows_) {
              self->state_ = 1;
              g_dbus_connection_emit_signal(
                  bus, nullptr, "/org/gnome/Shell", "org.gnome.Shell.Extensions", "ExtensionStateChanged",
                  g_variant_new("(s@a{sv})", GnomeShellOverlay::extensionUuid, extensionInfo(1)), nullptr);
            }
            return;
          }
          GVariantBuilder empty;
          g_variant_builder_init(&empty, G_VARIANT_TYPE("a{sv}"));
          g_dbus_method_invocation_return_value(
              invocation,
              g_variant_new("(@a{sv})", self->knows_ ? extensionInfo(self->state_) : g_variant_builder_end(&empty)));
        },
        nullptr, nullptr, {}};
    if (asShell_) {
      g_dbus_connection_register_object(bus_, "/org/gnome/Shell", node->interfaces[0], &table, this, nullptr, nullptr);
    }
    // Every overlay state addressed to this peer (or sent to all).
    g_dbus_connection_signal_subscribe(
        bus_, nullptr, GnomeShellOverlay::interfaceName, "StateChanged", GnomeShellOverlay::objectPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
          auto* self = static_cast<Peer*>(data);
          GVariant* state = g_variant_get_child_value(parameters, 0);
          const gchar* title = "";
          g_variant_lookup(state, "title", "&s", &title);
          std::lock_guard lock(self->mutex_);
          self->titles_.push_back(title);
          g_variant_unref(state);
        },
        this, nullptr);
    if (asShell_) {
      GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", "org.gnome.Shell", 4u), nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
    started_ = true;
    while (!stop_) g_main_context_iteration(context_, TRUE);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  const bool asShell_;
  const bool knows_;
  std::atomic<double> state_{6};
  std::atomic<int> enables_{0};
  std::atomic<bool> started_{false};
  std::atomic<bool> stop_{false};
  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> titles_;
  std::thread thread_;
};

ShellOverlayDisplay listening() { return {true, "listening", "Listening\u2026", "Release to insert"}; }

TEST(GnomeShellOverlay, OnlyTheShellGetsTheStateAndOnlyTheShellsWordOnTheExtensionCounts) {
  testing::PrivateSystemBus bus;
  testing::ScopedEnvironment environment;
  environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  Peer shell(bus.address(), true);
  Peer other(bus.address(), false);
  ManualExecutor main;
  GnomeShellOverlay overlay(main);
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return overlay.state() == ShellOverlayExtension::State::off; }, 5s));

  overlay.publish(listening());
  // The same display again goes out once only.
  overlay.publish(listening());
  overlay.publish({true, "inserted", "Inserted", ""});
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return shell.titles().size() >= 2; }, 5s));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(shell.titles(), (std::vector<std::string>{"Listening\u2026", "Inserted"}));
  EXPECT_TRUE(other.titles().empty()) << "a peer that is not the shell heard the overlay";
  EXPECT_EQ(shell.askState(), "Inserted");
  EXPECT_EQ(other.askState(), "org.freedesktop.DBus.Error.AccessDenied");

  // A look-alike signal from another peer changes nothing; the shell's own does.
  other.announce(1);
  main.runUntilIdle();
  std::this_thread::sleep_for(300ms);
  main.runUntilIdle();
  EXPECT_EQ(overlay.state(), ShellOverlayExtension::State::off);
  overlay.enable();
  EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return overlay.state() == ShellOverlayExtension::State::on; }, 5s));
  EXPECT_EQ(shell.enables(), 1);
  shell.announce(3);
  EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return overlay.state() == ShellOverlayExtension::State::failed; }, 5s));
}

TEST(GnomeShellOverlay, AnExtensionTheShellDoesNotKnowIsMissingAndAMissingShellUnknown) {
  testing::PrivateSystemBus bus;
  testing::ScopedEnvironment environment;
  environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  ManualExecutor main;
  GnomeShellOverlay overlay(main);
  // Published before any shell runs: kept, and answered once the shell asks.
  overlay.publish(listening());
  std::this_thread::sleep_for(300ms);
  main.runUntilIdle();
  EXPECT_EQ(overlay.state(), ShellOverlayExtension::State::unknown);
  {
    Peer shell(bus.address(), true, false);
    ASSERT_TRUE(
        testsupport::pumpUntil(main, [&] { return overlay.state() == ShellOverlayExtension::State::missing; }, 5s));
    EXPECT_EQ(shell.askState(), "Listening\u2026");
    overlay.enable();
    ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return shell.enables() == 1; }, 5s));
    main.runUntilIdle();
    EXPECT_EQ(overlay.state(), ShellOverlayExtension::State::missing);
  }
  EXPECT_TRUE(
      testsupport::pumpUntil(main, [&] { return overlay.state() == ShellOverlayExtension::State::unknown; }, 5s));
}

// A dictation that was not inserted, a start that was refused and an undo's answer are told;
// the states on the way to an insertion are not.
TEST(GnomeShellOverlay, ANotificationStandsInForWhatTheUserMustHearOf) {
  struct Case {
    ShellOverlayDisplay display;
    std::optional<ShellOverlayNotice> notice;
  };
  const char* noModel = "No speech model is installed. Download one in Local AI, then try again.";
  const Case cases[] = {
      {{true, "listening", "Listening\u2026", "Release to insert"}, std::nullopt},
      {{true, "processing", "Processing\u2026", ""}, std::nullopt},
      {{true, "inserted", "Inserted", ""}, std::nullopt},
      {{true, "ready", "Text ready \u2014 not inserted", "Focus the text field, then choose Insert Result"},
       ShellOverlayNotice{"Text ready \u2014 not inserted", "Focus the text field, then choose Insert Result"}},
      {{true, "failed", "Error", "The microphone stopped."}, ShellOverlayNotice{"Error", "The microphone stopped."}},
      // A refused start, as the overlay shows it: the reason alone.
      {{true, "idle", noModel, ""}, ShellOverlayNotice{"KivVoice", noModel}},
      {{true, "idle", "Insertion undone", "The last verified insertion was undone."},
       ShellOverlayNotice{"Insertion undone", "The last verified insertion was undone."}},
      {{true, "failed", "Not undone \u2014 the text stayed in the field", "The last insertion can no longer be undone safely."},
       ShellOverlayNotice{"Not undone \u2014 the text stayed in the field",
                          "The last insertion can no longer be undone safely."}},
      {{true, "idle", "", ""}, std::nullopt},
      {{false, "", "", ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display.state + " " + c.display.title);
    const auto notice = shellOverlayFallbackNotice(c.display);
    ASSERT_EQ(notice.has_value(), c.notice.has_value());
    if (notice) {
      EXPECT_EQ(notice->summary, c.notice->summary);
      EXPECT_EQ(notice->body, c.notice->body);
    }
  }
}

}  // namespace
}  // namespace kiv
