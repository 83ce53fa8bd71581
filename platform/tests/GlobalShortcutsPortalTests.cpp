// The global-shortcuts portal client against a small stand-in portal on a private session bus:
// the session and the binding with their responses, the keys of our session only, a refusal,
// and a desktop without the portal.
#include "platform/linux/GlobalShortcutsPortal.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "testsupport/DesktopSession.h"
#include "testsupport/ScopedEnvironment.h"

namespace kiv {
namespace {

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

// The portal as a desktop runs it, on a thread and a main context of its own (the client's calls
// block the test's thread). It grants or refuses every request, and sends keys when asked. As
// Plasma 5.27's portal (`onlyCreateSessionShortcuts`), it binds the shortcuts named in
// CreateSession's options, whatever BindShortcuts names.
class StandInPortal {
 public:
  StandInPortal(const std::string& address, bool grants, bool onlyCreateSessionShortcuts = false)
      : grants_(grants), onlyCreateSessionShortcuts_(onlyCreateSessionShortcuts) {
    thread_ = std::thread([this, address] { run(address); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return started_; });
  }
  ~StandInPortal() {
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }

  // Sends a key of `session` (our client's when empty).
  void key(const std::string& id, bool down, std::string session = {}) {
    emit(id, down, "org.freedesktop.portal.GlobalShortcuts", std::move(session));
  }

  // The key the desktop describes for `id` ("" for none); "Press Ctrl+D" for those not named.
  void describe(const std::string& id, const std::string& trigger) {
    std::lock_guard lock(mutex_);
    triggers_[id] = trigger;
  }

  // Sends a key as the desktop's back-end does (the portal's own interface under its back-end
  // name), which the portal passes on as its own signal: the client must take only the latter.
  void backendKey(const std::string& id, bool down) { emit(id, down, "org.freedesktop.impl.portal.GlobalShortcuts"); }

  // Tells the client that the user gave `id` the key `trigger`.
  void change(const std::string& id, const std::string& trigger) {
    describe(id, trigger);
    g_main_context_invoke(context_, [](gpointer data) -> gboolean {
      auto* portal = static_cast<StandInPortal*>(data);
      GVariantBuilder bound;
      g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
      {
        std::lock_guard lock(portal->mutex_);
        for (const auto& id : portal->boundIds_) portal->addDescribed(bound, id);
      }
      g_dbus_connection_emit_signal(portal->bus_, nullptr, "/org/freedesktop/portal/desktop",
                                    "org.freedesktop.portal.GlobalShortcuts", "ShortcutsChanged",
                                    g_variant_new("(oa(sa{sv}))", portal->session_.c_str(), &bound), nullptr);
      return G_SOURCE_REMOVE;
    }, this);
  }

  std::string session() {
    std::lock_guard lock(mutex_);
    return session_;
  }

  std::vector<std::string> boundIds() {
    std::lock_guard lock(mutex_);
    return boundIds_;
  }

 private:
  void run(const std::string& address) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&StandInPortal::method, &StandInPortal::property, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    {
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(node);
    if (createSessionShortcuts_) g_variant_unref(createSessionShortcuts_);
    g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  void emit(const std::string& id, bool down, const std::string& interface, std::string session = {}) {
    struct Key {
      StandInPortal* portal;
      std::string id, session, interface;
      bool down;
    };
    auto* k = new Key{this, id, session, interface, down};
    g_main_context_invoke(context_, [](gpointer data) -> gboolean {
      auto* k = static_cast<Key*>(data);
      const std::string session = k->session.empty() ? k->portal->session_ : k->session;
      g_dbus_connection_emit_signal(k->portal->bus_, nullptr, "/org/freedesktop/portal/desktop", k->interface.c_str(),
                                    k->down ? "Activated" : "Deactivated",
                                    g_variant_new("(osta{sv})", session.c_str(), k->id.c_str(), guint64(1), nullptr),
                                    nullptr);
      delete k;
      return G_SOURCE_REMOVE;
    }, k);
  }

  // With `mutex_` held.
  void addDescribed(GVariantBuilder& bound, const std::string& id) {
    GVariantBuilder described;
    g_variant_builder_init(&described, G_VARIANT_TYPE_VARDICT);
    const auto trigger = triggers_.find(id);
    g_variant_builder_add(&described, "{sv}", "trigger_description",
                          g_variant_new_string(trigger == triggers_.end() ? "Press Ctrl+D" : trigger->second.c_str()));
    g_variant_builder_add(&bound, "(sa{sv})", id.c_str(), &described);
  }

  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                            gpointer) {
    return g_variant_new_uint32(1);
  }

  static void method(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* name,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<StandInPortal*>(self);
    std::string escaped = sender + 1;
    for (char& c : escaped)
      if (c == '.') c = '_';
    const gchar* token = "t";
    GVariant* options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
    g_variant_lookup(options, "handle_token", "&s", &token);
    const std::string request = "/org/freedesktop/portal/desktop/request/" + escaped + "/" + token;
    if (std::string(name) == "CreateSession")
      portal->createSessionShortcuts_ = g_variant_lookup_value(options, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));

    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (std::string(name) == "CreateSession") {
      std::lock_guard lock(portal->mutex_);
      portal->session_ = "/org/freedesktop/portal/desktop/session/" + escaped + "/kivvoice";
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(portal->session_.c_str()));
    } else {
      GVariantBuilder bound;
      g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
      GVariant* list = portal->onlyCreateSessionShortcuts_
                           ? (portal->createSessionShortcuts_ ? g_variant_ref(portal->createSessionShortcuts_)
                                                              : g_variant_new("a(sa{sv})", nullptr))
                           : g_variant_get_child_value(parameters, 1);
      GVariantIter iter;
      g_variant_iter_init(&iter, list);
      const gchar* id = nullptr;
      GVariant* properties = nullptr;
      std::lock_guard lock(portal->mutex_);
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
        portal->boundIds_.push_back(id);
        portal->addDescribed(bound, id);
        g_variant_unref(properties);
      }
      g_variant_unref(list);
      g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
    }
    g_dbus_connection_emit_signal(bus, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", portal->grants_ ? 0u : 1u, &results), nullptr);
  }

  bool grants_;
  bool onlyCreateSessionShortcuts_;
  GVariant* createSessionShortcuts_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::string session_;
  std::vector<std::string> boundIds_;
  std::map<std::string, std::string> triggers_;
};

class GlobalShortcutsPortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kiv-portal-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    // A bus that activates nothing: the machine's own desktop portal, whose service file the
    // standard session configuration finds, would otherwise start on the first call (it took
    // over 10 s on a loaded machine) where the test wants the stand-in or no portal at all.
    std::ofstream(folder / "bus.conf") << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << (folder / "bus").string()
                                       << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    bus = testing::startBusDaemon({"--nosyslog", "--config-file=" + (folder / "bus.conf").string()}, folder / "bus.log");
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address);
  }
  void TearDown() override {
    testing::endProcessTree(bus.pid);
    std::filesystem::remove_all(folder);
  }

  bool pumpUntil(const std::function<bool()>& done) {
    return testing::pumpMainContextUntil(done, std::chrono::seconds(10));
  }

  // Long enough for anything already sent to arrive.
  void pumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    pumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }

  std::filesystem::path folder;
  testing::BusDaemon bus;
  testing::ScopedEnvironment environment;
  std::vector<std::pair<std::string, bool>> keys;
  const std::vector<GlobalShortcutsPortal::Shortcut> shortcuts{
      {"dictation", "Hold to dictate", ""}, {"undo", "Undo the last dictation", "ALT+SHIFT+space"}};
};

TEST_F(GlobalShortcutsPortalTest, TheKeysOfOurBoundSessionArriveDownAndUp) {
  StandInPortal portal(bus.address, true);
  GlobalShortcutsPortal client(shortcuts, [&](const std::string& id, bool down) { keys.emplace_back(id, down); });
  client.start();
  ASSERT_TRUE(pumpUntil([&] { return client.state() == GlobalShortcutsPortal::State::bound; }))
      << int(client.state());
  EXPECT_EQ(portal.boundIds(), (std::vector<std::string>{"dictation", "undo"}));
  EXPECT_EQ(client.boundShortcuts(),
            (std::vector<std::pair<std::string, std::string>>{{"dictation", "Press Ctrl+D"}, {"undo", "Press Ctrl+D"}}));

  portal.key("dictation", true);
  portal.key("dictation", true, "/org/freedesktop/portal/desktop/session/1_99/other");
  portal.key("unknown", true);
  portal.key("dictation", false);
  EXPECT_TRUE(pumpUntil([&] { return keys.size() >= 2; }));
  // Whatever else was sent has arrived too.
  pumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, bool>>{{"dictation", true}, {"dictation", false}}));
}

// Plasma 5.27 binds nothing that CreateSession did not name; the current portal takes the list
// of BindShortcuts (the test above). Either way the keys arrive.
TEST_F(GlobalShortcutsPortalTest, APortalThatTakesTheShortcutsFromCreateSessionBindsThemToo) {
  StandInPortal portal(bus.address, true, true);
  GlobalShortcutsPortal client(shortcuts, [&](const std::string& id, bool down) { keys.emplace_back(id, down); });
  client.start();
  ASSERT_TRUE(pumpUntil([&] { return client.state() == GlobalShortcutsPortal::State::bound; }));
  EXPECT_EQ(portal.boundIds(), (std::vector<std::string>{"dictation", "undo"}));
  EXPECT_EQ(client.boundShortcuts().size(), 2u);
  portal.key("undo", true);
  EXPECT_TRUE(pumpUntil([&] { return !keys.empty(); }));
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, bool>>{{"undo", true}}));
}

TEST_F(GlobalShortcutsPortalTest, ARefusalBindsNothing) {
  StandInPortal portal(bus.address, false);
  GlobalShortcutsPortal client(shortcuts, [&](const std::string& id, bool down) { keys.emplace_back(id, down); });
  client.start();
  EXPECT_TRUE(pumpUntil([&] { return client.state() == GlobalShortcutsPortal::State::refused; }));
  portal.key("dictation", true);
  pumpFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(keys.empty());
}

TEST_F(GlobalShortcutsPortalTest, WithoutThePortalTheKeysAreLeftToTheDesktopsBindings) {
  GlobalShortcutsPortal client(shortcuts, [&](const std::string& id, bool down) { keys.emplace_back(id, down); });
  client.start();
  EXPECT_TRUE(pumpUntil([&] { return client.state() == GlobalShortcutsPortal::State::unavailable; }));
  environment.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  GlobalShortcutsPortal busless(shortcuts, [&](const std::string& id, bool down) { keys.emplace_back(id, down); });
  busless.start();
  EXPECT_EQ(busless.state(), GlobalShortcutsPortal::State::unavailable);
}

// Each press reaches the key handling once: the back-end's copy of the key (which Plasma's
// portal back-end sends on the same bus) and a look-alike from another client are not the
// portal's.
TEST_F(GlobalShortcutsPortalTest, OnlyThePortalsOwnSignalReachesTheKeys) {
  StandInPortal portal(bus.address, true);
  GlobalShortcutsPortal client(shortcuts, [&](const std::string& id, bool down) { keys.emplace_back(id, down); });
  client.start();
  ASSERT_TRUE(pumpUntil([&] { return client.state() == GlobalShortcutsPortal::State::bound; }));
  portal.backendKey("dictation", true);
  portal.key("dictation", true);
  portal.backendKey("dictation", false);
  portal.key("dictation", false);
  // A client that is not the portal, naming our session.
  GDBusConnection* other = g_dbus_connection_new_for_address_sync(
      bus.address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  g_dbus_connection_emit_signal(other, nullptr, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                g_variant_new("(osta{sv})", portal.session().c_str(), "undo", guint64(1), nullptr),
                                nullptr);
  g_dbus_connection_flush_sync(other, nullptr, nullptr);
  EXPECT_TRUE(pumpUntil([&] { return keys.size() >= 2; }));
  pumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, bool>>{{"dictation", true}, {"dictation", false}}));
  g_object_unref(other);
}

// Plasma registers a shortcut without a preferred key with none; the user's key set later in
// System Settings arrives as ShortcutsChanged, and so does its removal.
TEST_F(GlobalShortcutsPortalTest, AShortcutWithoutAKeyAndTheUsersLaterKeyAreTold) {
  StandInPortal portal(bus.address, true);
  portal.describe("dictation", "");
  GlobalShortcutsPortal client(shortcuts, [&](const std::string& id, bool down) { keys.emplace_back(id, down); });
  int changes = 0;
  client.onShortcutsChanged([&] { ++changes; });
  client.start();
  ASSERT_TRUE(pumpUntil([&] { return client.state() == GlobalShortcutsPortal::State::bound; }));
  EXPECT_EQ(client.triggerOf("dictation"), std::optional<std::string>(""));
  EXPECT_EQ(client.triggerOf("undo"), std::optional<std::string>("Press Ctrl+D"));
  EXPECT_EQ(client.triggerOf("conductor"), std::nullopt);
  portal.change("dictation", "Meta+F9");
  ASSERT_TRUE(pumpUntil([&] { return changes == 1; }));
  EXPECT_EQ(client.triggerOf("dictation"), std::optional<std::string>("Meta+F9"));
  portal.change("dictation", "");
  ASSERT_TRUE(pumpUntil([&] { return changes == 2; }));
  EXPECT_EQ(client.triggerOf("dictation"), std::optional<std::string>(""));
}

// Plasma's portal files the shortcuts under the application id xdg-desktop-portal reads from the
// program's systemd unit, else under the session's token.
TEST(GlobalShortcutsPortalComponent, IsTheUnitsApplicationIdElseTheSessionToken) {
  const std::pair<const char*, const char*> cases[] = {
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-com.kivvoice.app-1234.scope\n",
       "com.kivvoice.app"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-com.kivvoice.app-99.scope\n",
       "com.kivvoice.app"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-com.kivvoice.app@a1b2.service\n",
       "com.kivvoice.app"},
      {"0::/user.slice/user-1000.slice/session-2.scope\n", "kivvoice"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-kivvoice-1234.scope\n", "kivvoice"},
      {"12:pids:/\n0::/\n", "kivvoice"},
      {"", "kivvoice"},
  };
  for (const auto& [cgroup, component] : cases)
    EXPECT_EQ(GlobalShortcutsPortal::kdeComponentName(cgroup), component) << cgroup;
}

}  // namespace
}  // namespace kiv
