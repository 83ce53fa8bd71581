#include "platform/linux/IBusInputMethodServer.h"

#include "platform/linux/IBusInputSourceRegistry.h"

#include <ibus.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace kiv {
namespace {

// IBus's placeholder context, focused while no real client has the focus.
constexpr std::string_view placeholderClient = "fake";
constexpr int daemonCallTimeoutMs = 1000;

// Whether a finished call was cancelled (the server is going away: touch nothing of it). Frees
// the error.
bool cancelled(GError* error) {
  if (!error) return false;
  const bool wasCancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_error_free(error);
  return wasCancelled;
}

// Whether the daemon lists `engine` among its active engines (those of running components).
bool daemonListsEngine(IBusBus* bus, const std::string& engine) {
  return IBusInputSourceRegistry::listsEngine(ibus_bus_get_connection(bus), engine, std::chrono::milliseconds(500))
      .value_or(false);
}

// Runs in the watchdog process only, once the helper is gone. IBus 1.5 drops the global engine
// when a component that registered at run time leaves, whatever engine was selected; and a
// helper killed mid-insertion leaves its own selected. So once the daemon has let go of the
// helper's engine, an unset engine (or the helper's) becomes the user's again.
void putBackUserEngine(const std::string& helperEngine, const std::string& userEngine) {
  ibus_init();
  IBusBus* bus = ibus_bus_new();
  if (!bus || !ibus_bus_is_connected(bus)) {
    if (bus) g_object_unref(bus);
    return;
  }
  for (int i = 0; i < 40 && daemonListsEngine(bus, helperEngine); ++i) g_usleep(50 * 1000);
  for (int attempt = 0; attempt < 5; ++attempt) {
    IBusEngineDesc* current = ibus_bus_get_global_engine(bus);
    const std::string name = current ? ibus_engine_desc_get_name(current) : "";
    if (current) g_object_unref(current);
    if (!name.empty() && name != helperEngine) break;
    if (ibus_bus_set_global_engine(bus, userEngine.c_str())) break;
    g_usleep(200 * 1000);
  }
  g_object_unref(bus);
}

[[noreturn]] void runWatchdog(int input) {
  // Lines from the helper: "engine <its engine>" once, "user <engine>" whenever the user's
  // engine is known. Its end of the pipe closing means it is gone.
  std::string buffer;
  std::string helperEngine;
  std::string userEngine;
  char chunk[256];
  for (;;) {
    ssize_t n = ::read(input, chunk, sizeof chunk);
    // A stop request for the helper's processes: the helper's end closes right after.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1)) {
      std::string line = buffer.substr(0, end);
      if (line.rfind("engine ", 0) == 0) helperEngine = line.substr(7);
      if (line.rfind("user ", 0) == 0) userEngine = line.substr(5);
    }
  }
  if (!helperEngine.empty() && !userEngine.empty()) putBackUserEngine(helperEngine, userEngine);
  ::_exit(0);
}

}  // namespace

// One engine instance of the daemon's, the text client the controller reaches, and its controller.
struct IBusInputMethodServer::Instance {
  class Client final : public InputSessionClient {
   public:
    explicit Client(IBusEngine* engine) : engine_(engine) {}
    bool supportsUnicode() const override { return true; }
    // The engine never composes.
    InputTextRange markedRange() const override { return {}; }
    void insertText(const std::string& text, InputTextRange) override {
      // The client replaces its selection or inserts at the caret, as a commit always does.
      if (engine_) ibus_engine_commit_text(engine_, ibus_text_new_from_string(text.c_str()));
    }
    bool isSecureField() const override {
      return purpose == IBUS_INPUT_PURPOSE_PASSWORD || purpose == IBUS_INPUT_PURPOSE_PIN;
    }
    void detach() { engine_ = nullptr; }
    unsigned purpose = IBUS_INPUT_PURPOSE_FREE_FORM;

   private:
    IBusEngine* engine_;
  };

  IBusEngine* engine = nullptr;
  std::shared_ptr<Client> client;
  std::shared_ptr<InputMethodController> controller;
  bool active = false;
};

int IBusInputMethodServer::startWatchdog() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(fds[1]);
    // Its own group, so a signal meant for the helper's group (a terminal's Ctrl-C) leaves it
    // to do its work. It runs the same executable, so whoever stops the helper's processes
    // sends it SIGTERM too: it then ends with the helper, after its work.
    ::setpgid(0, 0);
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    for (int fd = 0; fd < 3; ++fd) {
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
    // The helper may have died before the pipe was even read.
    if (::getppid() != parent) {
      ::close(fds[0]);
      ::_exit(0);
    }
    runWatchdog(fds[0]);
  }
  ::close(fds[0]);
  return fds[1];
}

IBusInputMethodServer::IBusInputMethodServer(std::string connectionName, std::string bundleIdentifier,
                                             ControllerFactory factory, Options options)
    : InputMethodServer(std::move(connectionName), std::move(bundleIdentifier), std::move(factory)),
      options_(options) {
  ibus_init();
  // The helper writes no log: IBus's own warnings (no daemon yet, a daemon gone) stay unsaid.
  g_log_set_handler("IBUS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                    [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  cancellable_ = g_cancellable_new();
  // Connects in the background; "connected" comes now and after every return of the daemon.
  tellWatchdog("engine " + this->bundleIdentifier());
  bus_ = ibus_bus_new_async();
  g_signal_connect(bus_, "connected", G_CALLBACK(onConnected), this);
  g_signal_connect(bus_, "disconnected", G_CALLBACK(onDisconnected), this);
  // The user's engine is followed as they change it, for the watchdog.
  g_signal_connect(bus_, "global-engine-changed", G_CALLBACK(onGlobalEngineChanged), this);
  if (ibus_bus_is_connected(bus_)) connected();
  // A connection of the helper's own, made by address: GIO's shared one would end the helper
  // with the bus. A name that is not a bus name (or no session bus) leaves it unannounced.
  const std::string& name = this->connectionName();
  if (g_dbus_is_name(name.c_str()) && !g_dbus_is_unique_name(name.c_str())) {
    if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable_, nullptr)) {
      g_dbus_connection_new_for_address(address,
                                        static_cast<GDBusConnectionFlags>(
                                            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                        nullptr, cancellable_, onSessionBus, this);
      g_free(address);
    }
  }
}

IBusInputMethodServer::~IBusInputMethodServer() {
  cancelTimers();
  alive_.reset();  // pending steps of ours do nothing now
  g_cancellable_cancel(cancellable_);
  if (ourEngineSelected_ && userEngine_ && bus_ && ibus_bus_is_connected(bus_)) {
    // Going away mid-session: the user's engine comes back before we do (bounded; the
    // watchdog stays armed if the daemon does not answer).
    GVariant* reply = g_dbus_connection_call_sync(
        ibus_bus_get_connection(bus_), IBUS_SERVICE_IBUS, IBUS_PATH_IBUS, IBUS_INTERFACE_IBUS, "SetGlobalEngine",
        g_variant_new("(s)", userEngine_->c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, daemonCallTimeoutMs, nullptr,
        nullptr);
    if (reply) g_variant_unref(reply);
  }
  withdrawPresence();
  if (session_) {
    g_dbus_connection_close(session_, nullptr, nullptr, nullptr);
    g_object_unref(session_);
  }
  g_signal_handlers_disconnect_by_data(bus_, this);
  dropEngines();
  if (factory_) g_object_unref(factory_);
  g_object_unref(bus_);
  g_object_unref(cancellable_);
  if (options_.watchdog >= 0) ::close(options_.watchdog);
}

void IBusInputMethodServer::onConnected(IBusBus*, void* self) { static_cast<IBusInputMethodServer*>(self)->connected(); }

void IBusInputMethodServer::onDisconnected(IBusBus*, void* self) {
  auto* server = static_cast<IBusInputMethodServer*>(self);
  // No daemon lists the engine now; a daemon that comes back is registered with again.
  server->registered_ = false;
  server->withdrawPresence();
  // The engines lived on the old connection: their clients are gone.
  server->dropEngines();
  if (server->factory_) {
    g_object_unref(server->factory_);
    server->factory_ = nullptr;
  }
}

void IBusInputMethodServer::onGlobalEngineChanged(IBusBus*, const char* name, void* self) {
  auto* server = static_cast<IBusInputMethodServer*>(self);
  if (name && *name && server->bundleIdentifier() != name) server->rememberUserEngine(name);
}

void IBusInputMethodServer::rememberUserEngine(const std::string& name) {
  if (userEngine_ == name) return;
  userEngine_ = name;
  tellWatchdog("user " + name);
}

void IBusInputMethodServer::connected() {
  ibus_bus_set_watch_ibus_signal(bus_, TRUE);
  // The engine selected before any session of ours is the user's.
  ibus_bus_get_global_engine_async(bus_, daemonCallTimeoutMs, cancellable_, onStartEngine, this);
  if (factory_) {
    dropEngines();
    g_object_unref(factory_);
  }
  factory_ = ibus_factory_new(ibus_bus_get_connection(bus_));
  g_object_ref_sink(factory_);
  g_signal_connect(factory_, "create-engine", G_CALLBACK(onCreateEngine), this);
  ibus_factory_add_engine(factory_, bundleIdentifier().c_str(), IBUS_TYPE_ENGINE);

  IBusComponent* component = ibus_component_new_varargs(
      "name", bundleIdentifier().c_str(), "description", engineLongName, "version", "1", "license", "",
      "author", engineLongName, "homepage", "", "command-line", "", "textdomain", "", nullptr);
  // Rank 0 and no language: never chosen for the user, only selected for an insertion.
  IBusEngineDesc* description = ibus_engine_desc_new_varargs(
      "name", bundleIdentifier().c_str(), "longname", engineLongName, "description", engineLongName, "language",
      "other", "license", "", "author", engineLongName, "icon", "", "layout", "default", "rank", 0u, nullptr);
  ibus_component_add_engine(component, description);
  ibus_bus_register_component_async(bus_, component, daemonCallTimeoutMs, cancellable_, onRegistered, this);
  g_object_unref(component);
}

void IBusInputMethodServer::onRegistered(GObject* source, GAsyncResult* result, void* self) {
  GError* error = nullptr;
  const bool registered = ibus_bus_register_component_async_finish(IBUS_BUS(source), result, &error);
  if (cancelled(error)) return;
  auto* server = static_cast<IBusInputMethodServer*>(self);
  if (!registered || !ibus_bus_is_connected(server->bus_)) return;
  server->registered_ = true;
  server->announcePresence();
}

void IBusInputMethodServer::onSessionBus(GObject*, GAsyncResult* result, void* self) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
  if (!connection) {
    cancelled(error);
    return;
  }
  // Made, not cancelled: the server is still there.
  auto* server = static_cast<IBusInputMethodServer*>(self);
  server->session_ = connection;
  server->announcePresence();
}

void IBusInputMethodServer::announcePresence() {
  if (!registered_ || !session_ || presenceName_) return;
  presenceName_ = g_bus_own_name_on_connection(session_, connectionName().c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                               nullptr, nullptr, nullptr, nullptr);
}

void IBusInputMethodServer::withdrawPresence() {
  if (!presenceName_) return;
  g_bus_unown_name(presenceName_);
  presenceName_ = 0;
}

void IBusInputMethodServer::dropEngines() {
  auto instances = std::move(instances_);
  instances_.clear();
  for (auto& [engine, instance] : instances) {
    g_signal_handlers_disconnect_by_data(engine, this);
    instance->client->detach();
    instance->controller->inputControllerWillClose();
    g_object_unref(engine);
  }
}

IBusInputMethodServer::Instance* IBusInputMethodServer::instanceOf(IBusEngine* engine) {
  auto it = instances_.find(engine);
  return it == instances_.end() ? nullptr : it->second.get();
}

IBusEngine* IBusInputMethodServer::onCreateEngine(IBusFactory* factory, const char* name, void* self) {
  auto* server = static_cast<IBusInputMethodServer*>(self);
  if (!name || server->bundleIdentifier() != name) return nullptr;
  gchar* path = g_strdup_printf("/org/freedesktop/IBus/Engine/KivVoice/%u", ++server->nextEngine_);
  // Focus events with the context's path and client name, so the placeholder context is known.
  auto* engine = IBUS_ENGINE(g_object_new(IBUS_TYPE_ENGINE, "engine-name", name, "object-path", path, "connection",
                                          ibus_service_get_connection(IBUS_SERVICE(factory)), "has-focus-id", TRUE,
                                          nullptr));
  g_free(path);
  // The factory keeps the engine until the daemon destroys it; this reference is ours.
  g_object_ref(engine);
  auto instance = std::make_unique<Instance>();
  instance->engine = engine;
  instance->client = std::make_shared<Instance::Client>(engine);
  instance->controller = server->factory()(instance->client);
  g_signal_connect(engine, "focus-in-id", G_CALLBACK(onFocusIn), server);
  g_signal_connect(engine, "focus-in", G_CALLBACK(onPlainFocusIn), server);
  g_signal_connect(engine, "focus-out", G_CALLBACK(onDisable), server);
  g_signal_connect(engine, "focus-out-id", G_CALLBACK(onFocusOut), server);
  g_signal_connect(engine, "disable", G_CALLBACK(onDisable), server);
  g_signal_connect(engine, "set-content-type", G_CALLBACK(onContentType), server);
  g_signal_connect(engine, "destroy", G_CALLBACK(onDestroy), server);
  server->instances_[engine] = std::move(instance);
  return engine;
}

void IBusInputMethodServer::onFocusIn(IBusEngine* engine, const char*, const char* client, void* self) {
  auto* server = static_cast<IBusInputMethodServer*>(self);
  if (!client || placeholderClient == client) return;
  server->activate(engine);
}

void IBusInputMethodServer::onPlainFocusIn(IBusEngine* engine, void* self) {
  // The daemon names the focused context's client to an engine only once it has read the
  // engine's properties, which it has not for the first engine it makes of ours: that one hears
  // of the focus without a name, and the placeholder cannot be told from a real client. So,
  // once per session, the user's engine and ours are selected again: the daemon's next engine
  // of ours hears the name.
  auto* server = static_cast<IBusInputMethodServer*>(self);
  if (!server->instanceOf(engine) || !server->waitingForClient_ || server->reselected_ || !server->userEngine_)
    return;
  server->reselected_ = true;
  if (server->activationTimer_ && server->activationTimer_ != server->firing_) g_source_remove(server->activationTimer_);
  server->activationTimer_ = 0;
  ibus_bus_set_global_engine_async(
      server->bus_, server->userEngine_->c_str(), daemonCallTimeoutMs, server->cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        ibus_bus_set_global_engine_async_finish(IBUS_BUS(source), result, &error);
        if (cancelled(error)) return;
        auto* s = static_cast<IBusInputMethodServer*>(data);
        if (!s->ready_) return;  // the session ended meanwhile
        s->selectOurs();
      },
      server);
}

void IBusInputMethodServer::activate(IBusEngine* engine) {
  auto* instance = instanceOf(engine);
  if (!instance) return;
  auto* server = this;
  instance->active = true;
  instance->controller->activateServer();
  if (server->waitingForClient_) {
    // Answered from a step of its own, after the daemon's call has returned.
    server->waitingForClient_ = false;
    server->later(0, &IBusInputMethodServer::finishWaiting);
  }
}

void IBusInputMethodServer::onFocusOut(IBusEngine* engine, const char*, void* self) {
  auto* instance = static_cast<IBusInputMethodServer*>(self)->instanceOf(engine);
  if (!instance || !instance->active) return;
  instance->active = false;
  instance->controller->deactivateServer();
}

void IBusInputMethodServer::onDisable(IBusEngine* engine, void* self) { onFocusOut(engine, nullptr, self); }

void IBusInputMethodServer::onContentType(IBusEngine* engine, unsigned purpose, unsigned, void* self) {
  if (auto* instance = static_cast<IBusInputMethodServer*>(self)->instanceOf(engine))
    instance->client->purpose = purpose;
}

void IBusInputMethodServer::onDestroy(IBusEngine* engine, void* self) {
  auto* server = static_cast<IBusInputMethodServer*>(self);
  auto it = server->instances_.find(engine);
  if (it == server->instances_.end()) return;
  auto instance = std::move(it->second);
  server->instances_.erase(it);
  g_signal_handlers_disconnect_by_data(engine, server);
  instance->client->detach();
  instance->controller->inputControllerWillClose();
  g_object_unref(engine);
}

void IBusInputMethodServer::tellWatchdog(const std::string& line) {
  if (options_.watchdog < 0) return;
  std::string text = line + "\n";
  (void)!::write(options_.watchdog, text.data(), text.size());
}

void IBusInputMethodServer::beginInsertionSession(std::function<void()> ready) {
  ready_ = std::move(ready);
  restoreAttempts_ = 0;
  reselected_ = false;
  if (!bus_ || !ibus_bus_is_connected(bus_) || !factory_) {
    // No daemon: no client can be reached; the request finds no session.
    later(0, &IBusInputMethodServer::finishWaiting);
    return;
  }
  limitTimer_ = later(static_cast<unsigned>(options_.sessionLimit.count()), &IBusInputMethodServer::finishWaiting);
  ibus_bus_get_global_engine_async(bus_, daemonCallTimeoutMs, cancellable_, onGlobalEngine, this);
}

void IBusInputMethodServer::onStartEngine(GObject* source, GAsyncResult* result, void* self) {
  GError* error = nullptr;
  IBusEngineDesc* current = ibus_bus_get_global_engine_async_finish(IBUS_BUS(source), result, &error);
  if (cancelled(error)) return;
  if (!current) return;
  auto* server = static_cast<IBusInputMethodServer*>(self);
  const char* name = ibus_engine_desc_get_name(current);
  if (name && server->bundleIdentifier() != name && !server->ourEngineSelected_) server->rememberUserEngine(name);
  g_object_unref(current);
}

void IBusInputMethodServer::onGlobalEngine(GObject* source, GAsyncResult* result, void* self) {
  auto* server = static_cast<IBusInputMethodServer*>(self);
  GError* error = nullptr;
  IBusEngineDesc* current = ibus_bus_get_global_engine_async_finish(IBUS_BUS(source), result, &error);
  if (cancelled(error)) return;
  if (!server->ready_) {
    if (current) g_object_unref(current);
    return;  // the session ran out of time already
  }
  if (current) {
    const char* name = ibus_engine_desc_get_name(current);
    // Ours still selected means an earlier session could not put the user's back: keep the
    // engine remembered then.
    if (name && server->bundleIdentifier() != name) server->rememberUserEngine(name);
    g_object_unref(current);
  } else {
    // "No global engine": there is nothing of the user's to go back to.
    server->userEngine_.reset();
  }
  server->selectOurs();
}

void IBusInputMethodServer::selectOurs() {
  ourEngineSelected_ = true;
  waitingForClient_ = true;
  ibus_bus_set_global_engine_async(bus_, bundleIdentifier().c_str(), daemonCallTimeoutMs, cancellable_, onSelected,
                                   this);
}

void IBusInputMethodServer::onSelected(GObject* source, GAsyncResult* result, void* self) {
  auto* server = static_cast<IBusInputMethodServer*>(self);
  GError* error = nullptr;
  const bool selected = ibus_bus_set_global_engine_async_finish(IBUS_BUS(source), result, &error);
  if (cancelled(error)) return;
  if (!server->ready_) return;
  if (!selected || !server->waitingForClient_) {
    // Refused by the daemon, or a client is already active: go on now.
    if (!selected) server->waitingForClient_ = false;
    if (!selected) server->finishWaiting();
    return;
  }
  server->activationTimer_ =
      server->later(static_cast<unsigned>(server->options_.activationWait.count()), &IBusInputMethodServer::finishWaiting);
}

void IBusInputMethodServer::cancelTimers() {
  for (unsigned* timer : {&activationTimer_, &limitTimer_}) {
    // A timer that is firing now is removed by GLib itself.
    if (*timer && *timer != firing_) g_source_remove(*timer);
    *timer = 0;
  }
}

unsigned IBusInputMethodServer::later(unsigned milliseconds, void (IBusInputMethodServer::*work)()) {
  struct Later {
    std::weak_ptr<int> alive;
    IBusInputMethodServer* server;
    void (IBusInputMethodServer::*work)();
    unsigned id = 0;
  };
  auto* pending = new Later{alive_, this, work};
  pending->id = g_timeout_add_full(
      G_PRIORITY_HIGH, milliseconds,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Later*>(data);
        if (p->alive.expired()) return G_SOURCE_REMOVE;
        p->server->firing_ = p->id;
        (p->server->*(p->work))();
        p->server->firing_ = 0;
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<Later*>(data); });
  return pending->id;
}

void IBusInputMethodServer::retryRestore() {
  if (ourEngineSelected_ && !ready_) restoreUser();
}

void IBusInputMethodServer::finishWaiting() {
  cancelTimers();
  waitingForClient_ = false;
  if (auto ready = std::move(ready_)) {
    ready_ = nullptr;
    ready();
  }
}

void IBusInputMethodServer::endInsertionSession() {
  ready_ = nullptr;
  waitingForClient_ = false;
  cancelTimers();
  if (ourEngineSelected_) restoreUser();
}

void IBusInputMethodServer::restoreUser() {
  if (!userEngine_ || !bus_ || !ibus_bus_is_connected(bus_)) {
    // Nothing to go back to, or no daemon to ask (the watchdog stays armed for its return).
    ourEngineSelected_ = false;
    return;
  }
  ibus_bus_set_global_engine_async(bus_, userEngine_->c_str(), daemonCallTimeoutMs, cancellable_, onRestored, this);
}

void IBusInputMethodServer::onRestored(GObject* source, GAsyncResult* result, void* self) {
  auto* server = static_cast<IBusInputMethodServer*>(self);
  GError* error = nullptr;
  const bool restored = ibus_bus_set_global_engine_async_finish(IBUS_BUS(source), result, &error);
  if (cancelled(error)) return;
  if (restored) {
    server->ourEngineSelected_ = false;
    return;
  }
  // Asked again a few times; the watchdog stays armed meanwhile.
  if (++server->restoreAttempts_ < 5 && !server->ready_) {
    server->later(100, &IBusInputMethodServer::retryRestore);
  }
}

}  // namespace kiv

