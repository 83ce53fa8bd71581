#include "platform/linux/FileManagerSearch.h"

#include "common/Logger.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/ReadLink.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace kiv {

namespace {

namespace fs = std::filesystem;

constexpr const char* providerGroup = "Shell Search Provider";
constexpr const char* providerInterface = "org.gnome.Shell.SearchProvider2";

const Logger& fileManagerSearchLog() {
  static const Logger logger("FileManagerSearch");
  return logger;
}

std::string keyText(GKeyFile* file, const char* key) {
  gchar* value = g_key_file_get_string(file, providerGroup, key, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

std::optional<FileManagerSearch::Provider> providerIn(const fs::path& declaration, std::string_view desktopId) {
  GKeyFile* file = g_key_file_new();
  std::optional<FileManagerSearch::Provider> provider;
  if (g_key_file_load_from_file(file, declaration.c_str(), G_KEY_FILE_NONE, nullptr) &&
      g_key_file_get_integer(file, providerGroup, "Version", nullptr) == 2 &&
      keyText(file, "DesktopId") == desktopId) {
    FileManagerSearch::Provider found{std::string(desktopId), keyText(file, "BusName"), keyText(file, "ObjectPath")};
    if (g_dbus_is_name(found.busName.c_str()) && !g_dbus_is_unique_name(found.busName.c_str()) &&
        g_variant_is_object_path(found.objectPath.c_str()))
      provider = std::move(found);
  }
  g_key_file_free(file);
  return provider;
}

// The session bus's address without starting one: GIO would otherwise launch a bus of its own
// for a process that has none.
std::optional<std::string> searchSessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const fs::path socket = fs::path(runtime) / "bus";
    std::error_code error;
    if (fs::is_socket(socket, error)) return "unix:path=" + socket.string();
  }
  return std::nullopt;
}

// One search request's progress; shared with GIO's callbacks, which may come after the wait.
struct Request {
  FileManagerSearch::Provider provider;
  std::chrono::steady_clock::time_point deadline;
  GVariant* parameters = nullptr;  // floating until the call takes it
  GCancellable* cancellable = g_cancellable_new();
  GDBusConnection* connection = nullptr;
  bool finished = false;
  bool accepted = false;

  ~Request() {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    if (connection) g_object_unref(connection);
    g_object_unref(cancellable);
  }
};

void replied(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Request>> held(static_cast<std::shared_ptr<Request>*>(data));
  Request& request = **held;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    request.accepted = true;
    g_variant_unref(reply);
  } else if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    gchar* name = error ? g_dbus_error_get_remote_error(error) : nullptr;
    fileManagerSearchLog().notice("event=search_refused reason=error name=%s", name ? name : "none");
    g_free(name);
  }
  g_clear_error(&error);
  request.finished = true;
}

void connected(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Request>> held(static_cast<std::shared_ptr<Request>*>(data));
  Request& request = **held;
  request.connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  if (!request.connection || g_cancellable_is_cancelled(request.cancellable)) {
    request.finished = true;
    return;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline -
                                                                          std::chrono::steady_clock::now());
  // Asked by its unique name, so that the process checked is the one that answers.
  const auto owner =
      FileManagerSearch::verifiedOwner(request.connection, request.provider, std::max(left, std::chrono::milliseconds(1)));
  if (!owner) {
    fileManagerSearchLog().notice("event=search_refused reason=%s", owner.error().c_str());
    request.finished = true;
    return;
  }
  GVariant* parameters = std::exchange(request.parameters, nullptr);
  g_dbus_connection_call(request.connection, owner->c_str(), request.provider.objectPath.c_str(), providerInterface,
                         "LaunchSearch", parameters, G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NONE, G_MAXINT,
                         request.cancellable, replied, held.release());
}

// A call to the bus itself; its reply, or null with the error's D-Bus name in `errorName`.
GVariant* askBus(GDBusConnection* connection, const char* method, GVariant* parameters, const char* replyType,
                 std::chrono::milliseconds wait, std::string& errorName) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters,
      G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(std::min<std::int64_t>(wait.count(), G_MAXINT)),
      nullptr, &error);
  if (!reply) {
    gchar* name = error ? g_dbus_error_get_remote_error(error) : nullptr;
    errorName = name ? name : "";
    g_free(name);
    g_clear_error(&error);
  }
  return reply;
}

std::optional<std::string> ownerOf(GDBusConnection* connection, const std::string& busName,
                                   std::chrono::milliseconds wait, std::string& errorName) {
  GVariant* reply = askBus(connection, "GetNameOwner", g_variant_new("(s)", busName.c_str()), "(s)", wait, errorName);
  if (!reply) return std::nullopt;
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string unique = owner;
  g_variant_unref(reply);
  return unique;
}

// The file manager's own program, as its entry starts it.
std::optional<fs::path> fileManagerProgram(const std::string& desktopId) {
  std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(g_desktop_app_info_new(desktopId.c_str()),
                                                                    g_object_unref);
  if (!info) return std::nullopt;
  const char* file = g_desktop_app_info_get_filename(info.get());
  if (!file || !DesktopApplications::isTrustedEntry(file)) return std::nullopt;
  gchar* exec = g_desktop_app_info_get_string(info.get(), G_KEY_FILE_DESKTOP_KEY_EXEC);
  auto program = DesktopApplications::verifiedProgram(exec ? exec : "");
  g_free(exec);
  if (!program) return std::nullopt;
  return *program;
}

std::vector<fs::path> systemDataFolders() {
  std::vector<fs::path> folders;
  for (const gchar* const* folder = g_get_system_data_dirs(); *folder; ++folder) folders.emplace_back(*folder);
  return folders;
}

gboolean waitRanOut(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

std::expected<std::string, std::string> FileManagerSearch::verifiedOwner(GDBusConnection* connection,
                                                                        const Provider& provider,
                                                                        std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const auto left = [&] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds(1));
  };
  // The process asked must run the very program the file manager's trusted entry starts.
  const auto program = fileManagerProgram(provider.desktopId);
  if (!program) return std::unexpected("untrusted_provider");
  std::string errorName;
  auto owner = ownerOf(connection, provider.busName, left(), errorName);
  if (!owner) {
    if (errorName != "org.freedesktop.DBus.Error.NameHasNoOwner") return std::unexpected("bus_error");
    // Not running: started here, as the system's own service file for the name says, never by
    // the bus, which would start whatever the first service file it finds names.
    const auto arguments = DesktopApplications::systemServiceArguments(provider.busName, *program, systemDataFolders());
    if (!arguments) return std::unexpected("no_service");
    if (!DesktopApplications::startDetached(*program, *arguments)) return std::unexpected("no_owner");
    while (!owner && std::chrono::steady_clock::now() < deadline) {
      g_usleep(20'000);
      owner = ownerOf(connection, provider.busName, left(), errorName);
    }
    if (!owner) return std::unexpected("no_owner");
  }
  GVariant* reply =
      askBus(connection, "GetConnectionUnixProcessID", g_variant_new("(s)", owner->c_str()), "(u)", left(), errorName);
  if (!reply) return std::unexpected("bus_error");
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  // /proc/PID/exe leads to the running file itself, also when its path has gone since.
  const std::string executable = "/proc/" + std::to_string(pid) + "/exe";
  if (pid == 0 || !DesktopApplications::isSameFile(executable, *program)) {
    const auto running = readLinkAt(AT_FDCWD, executable.c_str());
    fileManagerSearchLog().notice("event=provider_refused bus=%s pid=%u exe=%s", provider.busName.c_str(), pid,
                                  running ? running->c_str() : "unknown");
    return std::unexpected("untrusted_provider");
  }
  return *owner;
}

std::optional<FileManagerSearch::Provider> FileManagerSearch::find() {
  const auto fileManager = DesktopApplications::defaultHandlerOf("inode/directory");
  if (!fileManager) return std::nullopt;
  return find(*fileManager, systemDataFolders());
}

std::optional<FileManagerSearch::Provider> FileManagerSearch::find(std::string_view fileManagerDesktopId,
                                                                   const std::vector<fs::path>& dataFolders) {
  for (const auto& folder : dataFolders) {
    const fs::path declarations = folder / "gnome-shell" / "search-providers";
    std::error_code error;
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(declarations, error)) {
      // Only the system's own declarations: a folder of the user's may come first in the list.
      if (item.path().extension() == ".ini" && DesktopApplications::isTrustedEntry(item.path()))
        files.push_back(item.path());
    }
    std::ranges::sort(files);
    for (const auto& file : files) {
      if (auto provider = providerIn(file, fileManagerDesktopId)) return provider;
    }
  }
  return std::nullopt;
}

std::vector<std::string> FileManagerSearch::terms(std::string_view query) {
  std::vector<std::string> words;
  std::string word;
  const std::string text(query);
  if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return words;
  for (const char* at = text.c_str(); *at; at = g_utf8_next_char(at)) {
    const gunichar character = g_utf8_get_char(at);
    if (g_unichar_isspace(character)) {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word.append(at, static_cast<std::size_t>(g_utf8_next_char(at) - at));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

FileSearchAnswer FileManagerSearch::launchSearch(const Provider& provider, const std::vector<std::string>& terms,
                                                 std::chrono::milliseconds wait) {
  if (terms.empty()) return FileSearchAnswer::refused;
  const auto address = searchSessionBusAddress();
  if (!address) {
    fileManagerSearchLog().notice("event=search_refused reason=no_session_bus");
    return FileSearchAnswer::refused;
  }
  auto request = std::make_shared<Request>();
  request->provider = provider;
  request->deadline = std::chrono::steady_clock::now() + wait;
  GVariantBuilder words;
  g_variant_builder_init(&words, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& term : terms) g_variant_builder_add(&words, "s", term.c_str());
  request->parameters = g_variant_new("(asu)", &words, 0u);

  // A context of this call's own: nothing else of the program runs while it waits, and what
  // arrives after the wait is left to it.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  bool ranOut = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)));
  g_source_set_callback(timer, waitRanOut, &ranOut, nullptr);
  g_source_attach(timer, context);
  g_dbus_connection_new_for_address(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, request->cancellable, connected, new std::shared_ptr<Request>(request));
  while (!request->finished && !ranOut) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  // Whether the file manager (or the bus) answered within the wait; the cancellation below
  // finishes the request too.
  const bool answered = request->finished;
  if (!answered) {
    fileManagerSearchLog().notice("event=search_refused reason=timed_out");
    g_cancellable_cancel(request->cancellable);
    // A cancelled call answers at once; a connection still being made is left to end by itself.
    while (g_main_context_iteration(context, FALSE)) {
    }
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!answered) return FileSearchAnswer::noAnswer;
  return request->accepted ? FileSearchAnswer::accepted : FileSearchAnswer::refused;
}

}  // namespace kiv
