#include "platform/linux/IBusInputSourceRegistry.h"

#include "common/PrivateFiles.h"

#include <ibus.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace kiv {
namespace {

constexpr std::uint64_t theSource = 1;

std::filesystem::path userAutostartFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::filesystem::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".config/autostart";
}

// In a session of its own, so it outlives this program and its terminal; a waiting thread reaps
// it should it end while we run.
bool startDetached(const std::filesystem::path& executable) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string program = executable.string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return false;
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

// Connects to the daemon's bus within `timeout`: a daemon that is stopped still accepts the
// socket but never answers the handshake, which a plain connect would wait on for ever.
GDBusConnection* connectWithin(const gchar* address, std::chrono::milliseconds timeout) {
  struct Attempt {
    GDBusConnection* connection = nullptr;
    bool done = false;
    bool timedOut = false;
  } attempt;
  // A context of this call's own: the answer is dispatched only while this call iterates it,
  // so one that comes after the give-up is never delivered to this frame.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Attempt*>(data);
        self->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
        self->done = true;
      },
      &attempt);
  GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
  g_source_set_callback(
      timer,
      [](gpointer data) {
        static_cast<Attempt*>(data)->timedOut = true;
        return G_SOURCE_REMOVE;
      },
      &attempt, nullptr);
  g_source_attach(timer, context);
  while (!attempt.done && !attempt.timedOut) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  if (!attempt.done) {
    // Cancelled, the attempt usually ends at once; one stuck in a read is left behind.
    g_cancellable_cancel(cancellable);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (!attempt.done && std::chrono::steady_clock::now() < end) {
      g_main_context_iteration(context, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(cancellable);
  return attempt.connection;
}

}  // namespace

IBusInputSourceRegistry::IBusInputSourceRegistry(std::string engineName, Environment environment)
    : engineName_(std::move(engineName)), environment_(std::move(environment)) {
  if (!environment_.startProgram) environment_.startProgram = startDetached;
}

IBusInputSourceRegistry::IBusInputSourceRegistry(std::string engineName)
    : IBusInputSourceRegistry(std::move(engineName), [] {
        Environment environment;
        environment.autostartFolder = userAutostartFolder();
        return environment;
      }()) {}

IBusInputSourceRegistry::~IBusInputSourceRegistry() {
  if (connection_) g_object_unref(connection_);
}

GDBusConnection* IBusInputSourceRegistry::connection() const {
  // The address changes when the daemon restarts; it is read again at every question.
  const gchar* address = ibus_get_address();
  if (!address) return nullptr;
  const std::string current = address;
  {
    // Settings asks from a thread of its own while a dictation asks from the main thread; the
    // lock is never held while the daemon is waited on.
    std::lock_guard lock(connectionMutex_);
    if (connection_ && !g_dbus_connection_is_closed(connection_) && connectionAddress_ == current)
      return static_cast<GDBusConnection*>(g_object_ref(connection_));
  }
  GDBusConnection* fresh = connectWithin(current.c_str(), environment_.callTimeout);
  if (!fresh) return nullptr;
  g_dbus_connection_set_exit_on_close(fresh, FALSE);
  std::lock_guard lock(connectionMutex_);
  if (connection_) g_object_unref(connection_);
  connection_ = static_cast<GDBusConnection*>(g_object_ref(fresh));
  connectionAddress_ = current;
  return fresh;
}

std::optional<bool> IBusInputSourceRegistry::listsEngine(GDBusConnection* connection, const std::string& engine,
                                                         std::chrono::milliseconds timeout) {
  if (!connection) return std::nullopt;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, IBUS_SERVICE_IBUS, IBUS_PATH_IBUS, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", IBUS_INTERFACE_IBUS, "ActiveEngines"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(timeout.count()), nullptr, &error);
  if (!reply) {
    g_error_free(error);
    return std::nullopt;
  }
  // The daemon's descriptions name their GType, which a process that never used IBus otherwise
  // has not registered: every one would then fail to deserialize and nothing would be listed.
  g_type_ensure(IBUS_TYPE_ENGINE_DESC);
  bool listed = false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE("av"))) {
    GVariantIter engines;
    g_variant_iter_init(&engines, value);
    GVariant* serialized = nullptr;
    while (g_variant_iter_loop(&engines, "v", &serialized)) {
      IBusSerializable* object = ibus_serializable_deserialize(serialized);
      if (object && IBUS_IS_ENGINE_DESC(object))
        listed = listed || engine == ibus_engine_desc_get_name(IBUS_ENGINE_DESC(object));
      if (object) g_object_unref(object);
    }
  }
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return listed;
}

std::optional<bool> IBusInputSourceRegistry::daemonListsEngine() const {
  GDBusConnection* bus = connection();
  auto listed = listsEngine(bus, engineName_, environment_.callTimeout);
  if (bus) g_object_unref(bus);
  return listed;
}

std::int32_t IBusInputSourceRegistry::registerInputSource(const std::filesystem::path& bundleURL) {
  executable_ = bundleURL / "Contents/MacOS" / bundleURL.stem();
  auto listed = daemonListsEngine();
  if (!listed) return daemonUnavailableStatus;
  if (*listed) return 0;
  if (!environment_.startProgram(executable_)) return helperDidNotRegisterStatus;
  const auto end = std::chrono::steady_clock::now() + environment_.registrationWait;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (daemonListsEngine() == true) return 0;
  }
  return helperDidNotRegisterStatus;
}

bool IBusInputSourceRegistry::startIfEnabledButNotListed(const std::filesystem::path& bundleURL) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(autostartEntry(), error) || daemonListsEngine() != false) return false;
  return environment_.startProgram(bundleURL / "Contents/MacOS" / bundleURL.stem());
}

std::vector<InputSourceRegistry::Source> IBusInputSourceRegistry::inputSources(std::string_view inputSourceID,
                                                                              bool includeAllInstalled) const {
  if (inputSourceID != engineName_) return {};
  // An installed source is also one whose login entry is there while its program is not running
  // (or no daemon answers), so that disabling it still removes the entry.
  std::error_code error;
  if (includeAllInstalled && std::filesystem::is_regular_file(autostartEntry(), error)) return {Source{theSource}};
  if (daemonListsEngine() != true) return {};
  return {Source{theSource}};
}

std::optional<InputSourceRegistry::Value> IBusInputSourceRegistry::property(const Source& source,
                                                                          Property key) const {
  if (source.handle != theSource) return std::nullopt;
  switch (key) {
    case Property::inputSourceID:
    case Property::bundleID: return engineName_;
    case Property::category: return std::string(paletteCategory);
    case Property::isEnableCapable: return true;
    case Property::isEnabled: {
      std::error_code error;
      return std::filesystem::is_regular_file(autostartEntry(), error) && daemonListsEngine() == true;
    }
  }
  return std::nullopt;
}

std::filesystem::path IBusInputSourceRegistry::autostartEntry() const {
  return environment_.autostartFolder / (engineName_ + ".desktop");
}

std::optional<std::string> IBusInputSourceRegistry::autostartEntryText(const std::filesystem::path& executable) {
  // Exec takes the path quoted, with the quoting rules' own escapes, and the value's escape of
  // the backslash on top.
  std::string quoted = "\"";
  for (char c : executable.string()) {
    if (c == '\n' || c == '\r' || c == '\0') return std::nullopt;
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '\\') quoted += "\\\\\\";
    quoted += c;
  }
  quoted += "\"";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=KivVoice input helper\n"
         "Comment=Inserts KivVoice dictations into applications that use IBus\n"
         "Exec=" + quoted + "\n"
         "NoDisplay=true\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::int32_t IBusInputSourceRegistry::enable(const Source& source) {
  if (source.handle != theSource || executable_.empty()) return autostartEntryFailedStatus;
  auto text = autostartEntryText(executable_);
  if (!text) return autostartEntryFailedStatus;
  std::error_code error;
  std::filesystem::create_directories(environment_.autostartFolder, error);
  if (error) return autostartEntryFailedStatus;
  if (!writeFileAtomically(autostartEntry(), *text)) return autostartEntryFailedStatus;
  return 0;
}

std::int32_t IBusInputSourceRegistry::disable(const Source& source) {
  if (source.handle != theSource) return autostartEntryFailedStatus;
  std::error_code error;
  std::filesystem::remove(autostartEntry(), error);
  return error ? autostartEntryFailedStatus : 0;
}

}  // namespace kiv
