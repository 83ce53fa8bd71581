#include "platform/linux/GnomeShellOverlay.h"

#include "common/Logger.h"
#include "platform/linux/GMainContextThread.h"
#include "platform/linux/SessionBusOnThread.h"

#include <gio/gio.h>

#include <chrono>

namespace kiv {

namespace {

const Logger& overlayLogger() {
  static const Logger logger("Overlay");
  return logger;
}

constexpr const char* kShellName = "org.gnome.Shell";
constexpr const char* kShellPath = "/org/gnome/Shell";
constexpr const char* kExtensionsInterface = "org.gnome.Shell.Extensions";
// The shell answers at once when it runs; a stopped one never does.
constexpr int kShellCallMilliseconds = 2000;

constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='com.kivvoice.app.Overlay1'>"
    "    <method name='GetState'><arg type='a{sv}' name='state' direction='out'/></method>"
    "    <signal name='StateChanged'><arg type='a{sv}' name='state'/></signal>"
    "  </interface>"
    "</node>";

// The shell's numbers for an extension's state (ExtensionUtils.ExtensionState).
ShellOverlayExtension::State stateOfShellNumber(double number) {
  using S = ShellOverlayExtension::State;
  switch (static_cast<int>(number)) {
    case 1:
      return S::on;
    case 2:
    case 6:  // found, never turned on in this session
      return S::off;
    case 3:
    case 4:  // its version is not the shell's
      return S::failed;
    default:
      return S::missing;
  }
}

}  // namespace

std::optional<ShellOverlayNotice> shellOverlayFallbackNotice(const ShellOverlayDisplay& display) {
  if (!display.visible) return std::nullopt;
  // The idle state is drawn only for a notice: a start that was refused shows its reason alone,
  // as the title, and an undo that was done its title with the sentence under it.
  const bool notice = display.state == "idle" && !display.title.empty();
  if (!notice && display.state != "failed" && display.state != "ready") return std::nullopt;
  // A notification needs a summary: a sentence alone goes in the body, whole, under the program's
  // name.
  if (display.detail.empty()) return ShellOverlayNotice{"KivVoice", display.title};
  return ShellOverlayNotice{display.title, display.detail};
}

// Lives on the thread: every member is read and written there only.
struct GnomeShellOverlay::Bus {
  std::function<void(State)> report;
  // The shell does not know the extension it was asked to turn on or off.
  std::function<void()> notFound;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint object = 0;
  guint name = 0;
  guint shellWatch = 0;
  guint shellSignals = 0;
  // The unique name of the shell's connection; the only peer served and told.
  std::string shell;
  GVariant* current = nullptr;  // floating-free, owned
  GCancellable* cancellable = g_cancellable_new();

  ~Bus() {
    g_cancellable_cancel(cancellable);
    if (shellSignals) g_dbus_connection_signal_unsubscribe(connection, shellSignals);
    if (shellWatch) g_bus_unwatch_name(shellWatch);
    if (name) g_bus_unown_name(name);
    if (object) g_dbus_connection_unregister_object(connection, object);
    if (node) g_dbus_node_info_unref(node);
    if (current) g_variant_unref(current);
    if (connection) {
      g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_object_unref(cancellable);
  }

  void connect() {
    GError* error = nullptr;
    connection = connectOwnSessionBus(cancellable, &error);
    if (!connection) {
      overlayLogger().notice("event=shell_overlay_bus available=false reason=%s", error ? error->message : "unknown");
      g_clear_error(&error);
      report(State::unknown);
      return;
    }
    node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{&Bus::methodCall, nullptr, nullptr, {}};
    object = g_dbus_connection_register_object(connection, objectPath, node->interfaces[0], &vtable, this, nullptr,
                                               &error);
    if (!object) {
      overlayLogger().error("event=shell_overlay_bus available=false reason=%s", error ? error->message : "unknown");
      g_clear_error(&error);
      return;
    }
    name = g_bus_own_name_on_connection(connection, busName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
                                        &Bus::nameLost, this, nullptr);
    shellWatch = g_bus_watch_name_on_connection(connection, kShellName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &Bus::shellAppeared, &Bus::shellVanished, this, nullptr);
  }

  static void nameLost(GDBusConnection*, const gchar* lost, gpointer) {
    overlayLogger().notice("event=shell_overlay_name owned=false name=%s", lost);
  }

  static void shellAppeared(GDBusConnection* connection, const gchar*, const gchar* owner, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    if (bus->shellSignals) g_dbus_connection_signal_unsubscribe(connection, bus->shellSignals);
    bus->shell = owner;
    // Matched by the sender's unique name, so that no other peer's look-alike counts.
    bus->shellSignals = g_dbus_connection_signal_subscribe(connection, owner, kExtensionsInterface,
                                                           "ExtensionStateChanged", kShellPath, extensionUuid,
                                                           G_DBUS_SIGNAL_FLAGS_NONE, &Bus::extensionChanged, bus, nullptr);
    bus->askState();
  }

  static void shellVanished(GDBusConnection* connection, const gchar*, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    if (bus->shellSignals) g_dbus_connection_signal_unsubscribe(connection, bus->shellSignals);
    bus->shellSignals = 0;
    bus->shell.clear();
    bus->report(State::unknown);
  }

  static void extensionChanged(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    if (bus->shell != sender) return;
    GVariant* info = nullptr;
    const gchar* uuid = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &uuid, &info);
    if (g_strcmp0(uuid, extensionUuid) == 0) bus->report(stateOfInfo(info));
    g_variant_unref(info);
  }

  static State stateOfInfo(GVariant* info) {
    double number = 0;
    if (!g_variant_lookup(info, "state", "d", &number)) return State::missing;
    return stateOfShellNumber(number);
  }

  void askState() {
    if (shell.empty()) return;
    g_dbus_connection_call(connection, shell.c_str(), kShellPath, kExtensionsInterface, "GetExtensionInfo",
                           g_variant_new("(s)", extensionUuid), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
                           kShellCallMilliseconds, cancellable, &Bus::stateAnswered, this);
  }

  // The shell's reply, or none: then a shell that failed to answer is reported unknown, and a
  // call cancelled as the bus went is not reported at all.
  GVariant* replyOf(GObject* source, GAsyncResult* result, const char* event) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) return reply;
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      overlayLogger().notice("event=%s error=%s", event, error->message);
      report(State::unknown);
    }
    g_clear_error(&error);
    return nullptr;
  }

  static void stateAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    GVariant* reply = static_cast<Bus*>(data)->replyOf(source, result, "shell_extension_state");
    if (!reply) return;
    GVariant* info = g_variant_get_child_value(reply, 0);
    static_cast<Bus*>(data)->report(stateOfInfo(info));
    g_variant_unref(info);
    g_variant_unref(reply);
  }

  void setEnabled(bool on) {
    if (shell.empty()) {
      report(State::unknown);
      return;
    }
    g_dbus_connection_call(connection, shell.c_str(), kShellPath, kExtensionsInterface,
                           on ? "EnableExtension" : "DisableExtension", g_variant_new("(s)", extensionUuid),
                           G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kShellCallMilliseconds, cancellable,
                           on ? &Bus::enableAnswered : &Bus::disableAnswered, this);
  }

  static void enableAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    static_cast<Bus*>(data)->switchAnswered(source, result, "shell_extension_enable");
  }
  static void disableAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    static_cast<Bus*>(data)->switchAnswered(source, result, "shell_extension_disable");
  }

  void switchAnswered(GObject* source, GAsyncResult* result, const char* event) {
    GVariant* reply = replyOf(source, result, event);
    if (!reply) return;
    gboolean known = FALSE;
    g_variant_get(reply, "(b)", &known);
    g_variant_unref(reply);
    overlayLogger().notice("event=%s known=%s", event, known ? "true" : "false");
    // The shell switches it as the setting changes; its signal says so. Asked again in case the
    // signal went before the subscription saw it.
    if (known) {
      askState();
    } else {
      report(State::missing);
      notFound();
    }
  }

  void publish(GVariant* state) {
    if (current) g_variant_unref(current);
    current = g_variant_ref(state);
    if (!connection || shell.empty()) return;
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(connection, shell.c_str(), objectPath, interfaceName, "StateChanged",
                                       g_variant_new("(@a{sv})", current), &error)) {
      overlayLogger().notice("event=shell_overlay_signal error=%s", error->message);
      g_clear_error(&error);
    }
  }

  static void methodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                         GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    if (g_strcmp0(method, "GetState") != 0) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No such method");
      return;
    }
    // What the overlay shows is for the shell that draws it.
    if (bus->shell.empty() || bus->shell != sender) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED,
                                            "Only the desktop shell reads the overlay's state");
      return;
    }
    if (bus->current)
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{sv})", bus->current));
    else
      g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@a{sv} {},)"));
  }
};

GnomeShellOverlay::GnomeShellOverlay(Executor& main)
    : main_(main),
      self_(std::make_shared<GnomeShellOverlay*>(this)),
      bus_(std::make_unique<Bus>()),
      thread_(std::make_unique<GMainContextThread>("kiv-shell-overlay")) {
  std::weak_ptr<GnomeShellOverlay*> self = self_;
  bus_->report = [&main, self](State state) {
    main.post([self, state] {
      if (auto alive = self.lock()) (*alive)->stateKnown(state);
    });
  };
  bus_->notFound = [&main, self] {
    main.post([self] {
      if (auto alive = self.lock()) (*alive)->notFound.emit();
    });
  };
  thread_->post([bus = bus_.get()] { bus->connect(); });
}

GnomeShellOverlay::~GnomeShellOverlay() {
  *self_ = nullptr;
  self_.reset();
  // The bus goes on its own thread; one the thread did not reach is left behind.
  if (!deleteOnThreadThenEnd(thread_, bus_)) overlayLogger().error("event=shell_overlay_bus_left");
}

void GnomeShellOverlay::stateKnown(State state) {
  if (state == state_) return;
  state_ = state;
  overlayLogger().notice("event=shell_extension_state state=%s",
                         state == State::on        ? "on"
                         : state == State::off     ? "off"
                         : state == State::failed  ? "failed"
                         : state == State::missing ? "missing"
                                                   : "unknown");
  changed.emit();
}

void GnomeShellOverlay::enable() {
  thread_->post([bus = bus_.get()] { bus->setEnabled(true); });
}

void GnomeShellOverlay::disable() {
  thread_->post([bus = bus_.get()] { bus->setEnabled(false); });
}

void GnomeShellOverlay::publish(const ShellOverlayDisplay& display) {
  if (display == published_ && serial_ > 0) return;
  published_ = display;
  ++serial_;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  // The bus takes UTF-8 only; a text that is not is shown with its bad bytes replaced.
  const auto text = [](const std::string& value) {
    gchar* valid = g_utf8_make_valid(value.c_str(), static_cast<gssize>(value.size()));
    GVariant* variant = g_variant_new_string(valid);
    g_free(valid);
    return variant;
  };
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "serial", g_variant_new_uint64(serial_));
  g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(display.visible));
  g_variant_builder_add(&builder, "{sv}", "state", text(display.state));
  g_variant_builder_add(&builder, "{sv}", "title", text(display.title));
  g_variant_builder_add(&builder, "{sv}", "detail", text(display.detail));
  GVariant* state = g_variant_builder_end(&builder);
  overlayLogger().info("event=shell_overlay_published serial=%llu visible=%s state=%s monotonic_us=%lld",
                       static_cast<unsigned long long>(serial_), display.visible ? "true" : "false",
                       display.state.c_str(), static_cast<long long>(now));
  // Dropped with the task when the thread ends before it runs.
  std::shared_ptr<GVariant> sent(g_variant_ref_sink(state), &g_variant_unref);
  thread_->post([bus = bus_.get(), sent] { bus->publish(sent.get()); });
}

}  // namespace kiv
