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
  if (connection_ && (g_dbus_connection_is_closed(connection_) || connectionAddress_ != address)) {
    g_object_unref(connection_);
    connection_ = nullptr;
  }
  if (!connection_) {
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection_) g_dbus_connection_set_exit_on_close(connection_, FALSE);
    connectionAddress_ = address;
  }
  return connection_;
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
  return listsEngine(connection(), engineName_, environment_.callTimeout);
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
