#include "platform/linux/GlobalShortcutsPortal.h"

#include "common/Logger.h"

#include <gio/gio.h>
#include <unistd.h>

#include <regex>
#include <sstream>

namespace kiv {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
// The session's token, which Plasma's portal also takes as the component's name for a program
// without an application id.
constexpr const char* kSessionToken = "kivvoice";
constexpr const char* kGlobalAccel = "org.kde.kglobalaccel";

const Logger& portalLogger() {
  static const Logger logger("HotKeys");
  return logger;
}

const char* stateName(GlobalShortcutsPortal::State state) {
  switch (state) {
    case GlobalShortcutsPortal::State::idle: return "idle";
    case GlobalShortcutsPortal::State::unavailable: return "unavailable";
    case GlobalShortcutsPortal::State::binding: return "binding";
    case GlobalShortcutsPortal::State::bound: return "bound";
    case GlobalShortcutsPortal::State::refused: return "refused";
  }
  return "idle";
}

}  // namespace

GlobalShortcutsPortal::GlobalShortcutsPortal(std::vector<Shortcut> shortcuts, KeyHandler onKey)
    : shortcuts_(std::move(shortcuts)), onKey_(std::move(onKey)) {}

GlobalShortcutsPortal::~GlobalShortcutsPortal() {
  if (cancellable_) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (!bus_) return;
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  if (!session_.empty()) {
    g_dbus_connection_call(bus_, kService, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }
  g_object_unref(bus_);
}

void GlobalShortcutsPortal::finish(State state) {
  state_ = state;
  portalLogger().notice("event=global_shortcuts state=%s bound=%zu", stateName(state), bound_.size());
  for (const auto& [id, trigger] : bound_)
    portalLogger().notice("event=global_shortcut id=%s trigger=\"%s\"", id.c_str(), trigger.c_str());
  if (onState_) onState_(state);
}

void GlobalShortcutsPortal::start() {
  if (state_ != State::idle) return;
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) {
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  if (!bus_) return finish(State::unavailable);
  // The interface's version says whether this desktop's portal offers it at all. The bus starts
  // the portal on demand, which took about 4 s on a headless KWin: asked without waiting, so a
  // slow start holds nothing up, and a desktop without a portal answers at once.
  state_ = State::binding;
  cancellable_ = g_cancellable_new();
  g_dbus_connection_call(bus_, kService, kPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                         25000, cancellable_, &GlobalShortcutsPortal::onVersion, this);
}

void GlobalShortcutsPortal::onVersion(GObject* bus, GAsyncResult* result, void* self) {
  GError* error = nullptr;
  GVariant* version = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  // Cancelled only by the destructor: `self` is gone then.
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) return;
  auto* portal = static_cast<GlobalShortcutsPortal*>(self);
  if (!version) return portal->finish(State::unavailable);
  g_variant_unref(version);
  // The portal runs now (asking for the version started it): its unique name tells its signals
  // from everybody else's.
  g_dbus_connection_call(portal->bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                         5000, portal->cancellable_, &GlobalShortcutsPortal::onOwner, portal);
}

void GlobalShortcutsPortal::onOwner(GObject* bus, GAsyncResult* result, void* self) {
  GError* error = nullptr;
  GVariant* owner = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) return;
  auto* portal = static_cast<GlobalShortcutsPortal*>(self);
  if (!owner) return portal->finish(State::unavailable);
  const gchar* name = nullptr;
  g_variant_get(owner, "(&s)", &name);
  portal->owner_ = name;
  g_variant_unref(owner);
  portal->createSession();
}

void GlobalShortcutsPortal::createSession() {
  // Responses come on request objects, and the keys as signals of the portal itself.
  // By path rather than by the service's well-known name, which the bus rewrites to its owner.
  subscription_ = g_dbus_connection_signal_subscribe(bus_, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, &GlobalShortcutsPortal::onSignal, this,
                                                     nullptr);
  const std::string token = "kivvoice" + std::to_string(++tokens_);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(kSessionToken));
  // Plasma 5.27's portal registers only the shortcuts named here; later portals take them from
  // BindShortcuts, which names them again.
  g_variant_builder_add(&options, "{sv}", "shortcuts", shortcutList());
  if (!request("CreateSession", g_variant_new("(a{sv})", &options), token)) finish(State::unavailable);
}

std::string GlobalShortcutsPortal::requestPath(const std::string& token) const {
  // The sender part is our unique name without its colon, dots as underscores.
  std::string sender = g_dbus_connection_get_unique_name(bus_);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPath) + "/request/" + sender + "/" + token;
}

bool GlobalShortcutsPortal::request(const char* method, GVariant* arguments, const std::string& token) {
  pendingRequest_ = requestPath(token);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_, kService, kPath, kInterface, method, arguments,
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    portalLogger().error("event=global_shortcuts_call_failed method=%s", method);
    if (error) g_error_free(error);
    return false;
  }
  // Older portals answer with a path of their own making.
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  pendingRequest_ = handle;
  g_variant_unref(reply);
  return true;
}

GVariant* GlobalShortcutsPortal::shortcutList() const {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& shortcut : shortcuts_) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(shortcut.description.c_str()));
    if (!shortcut.preferredTrigger.empty()) {
      g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                            g_variant_new_string(shortcut.preferredTrigger.c_str()));
    }
    g_variant_builder_add(&list, "(sa{sv})", shortcut.id.c_str(), &properties);
  }
  return g_variant_builder_end(&list);
}

void GlobalShortcutsPortal::bind() {
  const std::string token = "kivvoice" + std::to_string(++tokens_);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  if (!request("BindShortcuts", g_variant_new("(o@a(sa{sv})sa{sv})", session_.c_str(), shortcutList(), "", &options), token)) {
    finish(State::unavailable);
  }
}

void GlobalShortcutsPortal::onSignal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                     const char* signal, GVariant* parameters, void* self) {
  static_cast<GlobalShortcutsPortal*>(self)->handleSignal(sender ? sender : "", path ? path : "",
                                                          interface ? interface : "", signal ? signal : "", parameters);
}

std::optional<std::string> GlobalShortcutsPortal::triggerOf(const std::string& id) const {
  for (const auto& [bound, trigger] : bound_)
    if (bound == id) return trigger;
  return std::nullopt;
}

void GlobalShortcutsPortal::readBound(GVariant* shortcuts) {
  bound_.clear();
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const gchar* id = nullptr;
  GVariant* properties = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    const gchar* trigger = "";
    g_variant_lookup(properties, "trigger_description", "&s", &trigger);
    bound_.emplace_back(id, trigger);
    g_variant_unref(properties);
  }
}

void GlobalShortcutsPortal::handleSignal(const std::string& sender, const std::string& path,
                                         const std::string& interface, const std::string& signal,
                                         GVariant* parameters) {
  if (sender != owner_) return;
  if (interface == kInterface && path == kPath && signal == "ShortcutsChanged" &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) {
    const gchar* session = nullptr;
    GVariant* shortcuts = nullptr;
    g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
    if (state_ == State::bound && session_ == session) {
      readBound(shortcuts);
      portalLogger().notice("event=global_shortcuts_changed bound=%zu", bound_.size());
      for (const auto& [id, trigger] : bound_)
        portalLogger().notice("event=global_shortcut id=%s trigger=\"%s\"", id.c_str(), trigger.c_str());
      readRecord([this] {
        if (onShortcutsChanged_) onShortcutsChanged_();
      });
    }
    g_variant_unref(shortcuts);
    return;
  }
  if ((signal == "Activated" || signal == "Deactivated") && interface == kInterface && path == kPath &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get_child(parameters, 0, "&o", &session);
    g_variant_get_child(parameters, 1, "&s", &id);
    // Only our own session's keys, and only while they are bound.
    if (state_ != State::bound || session_ != session) return;
    for (const auto& shortcut : shortcuts_) {
      if (shortcut.id == id) {
        onKey_(shortcut.id, signal == "Activated");
        return;
      }
    }
    return;
  }
  if (interface != "org.freedesktop.portal.Request") return;
  if (signal != "Response" || path != pendingRequest_ || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
    return;
  pendingRequest_.clear();
  guint32 response = 2;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  if (response != 0) {
    g_variant_unref(results);
    return finish(State::refused);
  }
  if (session_.empty()) {
    const gchar* handle = nullptr;
    if (!g_variant_lookup(results, "session_handle", "&s", &handle) || !handle || !*handle) {
      g_variant_unref(results);
      return finish(State::refused);
    }
    session_ = handle;
    g_variant_unref(results);
    return bind();
  }
  bound_.clear();
  if (GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
    readBound(shortcuts);
    g_variant_unref(shortcuts);
  }
  g_variant_unref(results);
  readRecord([this] { finish(State::bound); });
}

std::optional<std::vector<int>> GlobalShortcutsPortal::recordedKeysOf(const std::string& id) const {
  if (!recorded_) return std::nullopt;
  if (auto it = recorded_->find(id); it != recorded_->end()) return it->second;
  return std::nullopt;
}

std::string GlobalShortcutsPortal::kdeComponentName(const std::string& cgroup) {
  // The unit is the last element of the unified hierarchy's path ("0::/user.slice/…/app-….scope");
  // the pattern is xdg-desktop-portal's own for a host program's application id.
  static const std::regex unitPattern(
      R"(^app-(?:[[:alnum:]]+\-)?(.+?\..+?\..+?)(?:[@\-][[:alnum:]]*)?(?:-autostart)?(?:\.scope|\.service|\.slice)$)");
  std::istringstream lines(cgroup);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("0::")) continue;
    const std::string unit = line.substr(line.rfind('/') + 1);
    std::smatch match;
    if (std::regex_match(unit, match, unitPattern)) return match[1].str();
  }
  return kSessionToken;
}

struct GlobalShortcutsPortal::RecordRead {
  GlobalShortcutsPortal* portal;
  std::uint64_t generation;
};

void GlobalShortcutsPortal::readRecord(std::function<void()> then) {
  if (kdeComponent_.empty() || !bus_) return then();
  // A read still under way is superseded, and what was to run after it runs after this one.
  afterRecord_ = [before = std::move(afterRecord_), then = std::move(then)] {
    if (before) before();
    then();
  };
  // Never started by this question: the service runs inside KWin, and a copy started on another
  // desktop would answer for nothing.
  g_dbus_connection_call(bus_, kGlobalAccel, "/kglobalaccel", "org.kde.KGlobalAccel", "getComponent",
                         g_variant_new("(s)", kdeComponent_.c_str()), G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, cancellable_, &GlobalShortcutsPortal::onRecordComponent,
                         new RecordRead{this, ++recordGeneration_});
}

GlobalShortcutsPortal::RecordRead* GlobalShortcutsPortal::recordReply(GObject* bus, GAsyncResult* result, void* data,
                                                                     GVariant*& reply) {
  auto* read = static_cast<RecordRead*>(data);
  GError* error = nullptr;
  reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  // Cancelled only by the destructor: the portal is gone.
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (!cancelled) return read;
  delete read;
  return nullptr;
}

void GlobalShortcutsPortal::onRecordComponent(GObject* bus, GAsyncResult* result, void* data) {
  GVariant* reply = nullptr;
  auto* read = recordReply(bus, result, data, reply);
  if (!read) return;
  if (!reply) {
    read->portal->recordRead(read->generation, std::nullopt);
    delete read;
    return;
  }
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  g_dbus_connection_call(G_DBUS_CONNECTION(bus), kGlobalAccel, path, "org.kde.kglobalaccel.Component",
                         "allShortcutInfos", nullptr, G_VARIANT_TYPE("(a(ssssssaiai))"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, read->portal->cancellable_,
                         &GlobalShortcutsPortal::onRecordInfos, read);
  g_variant_unref(reply);
}

void GlobalShortcutsPortal::onRecordInfos(GObject* bus, GAsyncResult* result, void* data) {
  GVariant* reply = nullptr;
  auto* read = recordReply(bus, result, data, reply);
  if (!read) return;
  std::optional<std::map<std::string, std::vector<int>>> keys;
  if (reply) {
    keys.emplace();
    GVariant* infos = g_variant_get_child_value(reply, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, infos);
    const gchar* action = nullptr;
    GVariantIter* actionKeys = nullptr;
    // (action, its name, component, its name, context, its name, keys, default keys); a key
    // of 0 is none.
    while (g_variant_iter_next(&iter, "(&ssssssaiai)", &action, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &actionKeys, nullptr)) {
      std::vector<int>& held = (*keys)[action];
      gint32 key = 0;
      while (g_variant_iter_next(actionKeys, "i", &key))
        if (key != 0) held.push_back(key);
      g_variant_iter_free(actionKeys);
    }
    g_variant_unref(infos);
    g_variant_unref(reply);
  }
  read->portal->recordRead(read->generation, std::move(keys));
  delete read;
}

void GlobalShortcutsPortal::recordRead(std::uint64_t generation,
                                       std::optional<std::map<std::string, std::vector<int>>> keys) {
  if (generation != recordGeneration_) return;
  recorded_ = std::move(keys);
  if (!recorded_) {
    portalLogger().notice("event=desktop_shortcut_record component=%s read=false", kdeComponent_.c_str());
  } else {
    for (const auto& [id, held] : *recorded_)
      portalLogger().notice("event=desktop_shortcut_record component=%s id=%s keys=%zu", kdeComponent_.c_str(),
                            id.c_str(), held.size());
  }
  if (auto then = std::exchange(afterRecord_, nullptr)) then();
}

}  // namespace kiv
