#include "platform/linux/AtspiAccessibilityClient.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <dlfcn.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/Logger.h"
#include "common/TextUnits.h"

namespace kiv {

namespace AtspiOffsets {

bool toolkitCountsUtf16Units(std::string_view toolkitName) {
  std::string lower(toolkitName);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "qt";
}

std::optional<std::int64_t> charactersFromUtf16(std::string_view text, std::int64_t utf16Offset) {
  if (utf16Offset < 0) return std::nullopt;
  std::int64_t units = 0;
  std::int64_t characters = 0;
  std::size_t pos = 0;
  while (units < utf16Offset && pos < text.size()) {
    units += decodeScalar(text, pos) > 0xFFFF ? 2 : 1;
    ++characters;
  }
  if (units != utf16Offset) return std::nullopt;
  return characters;
}

std::optional<std::int64_t> utf16FromCharacters(std::string_view text, std::int64_t characterOffset) {
  if (characterOffset < 0) return std::nullopt;
  std::int64_t units = 0;
  std::size_t pos = 0;
  for (std::int64_t i = 0; i < characterOffset; ++i) {
    if (pos >= text.size()) return std::nullopt;
    units += decodeScalar(text, pos) > 0xFFFF ? 2 : 1;
  }
  return units;
}

}  // namespace AtspiOffsets

namespace {

namespace R = AccessibilityResult;
namespace A = AccessibilityAttribute;

constexpr std::uint64_t systemWideHandle = 1;

template <class T>
struct GObjectRef {
  T* object;
  explicit GObjectRef(T* o) : object(o) {}
  ~GObjectRef() {
    if (object) g_object_unref(object);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  T* get() const { return object; }
  explicit operator bool() const { return object != nullptr; }
};

struct GErrorSlot {
  GError* error = nullptr;
  ~GErrorSlot() {
    if (error) g_error_free(error);
  }
  GError** operator&() { return &error; }
  explicit operator bool() const { return error != nullptr; }
};

std::string takeString(gchar* text) {
  if (!text) return {};
  std::string result(text);
  g_free(text);
  return sanitizeUtf8(result);
}

// The session bus without D-Bus's X11 auto-launch, which would start a stray bus.
std::optional<std::string> sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string path = std::string(runtime) + "/bus";
    struct stat info{};
    if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + path;
  }
  return std::nullopt;
}

GDBusConnection* openSessionBus(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

GVariant* call(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
               const char* method, GVariant* arguments, const char* replyType, bool autoStart) {
  return g_dbus_connection_call_sync(bus, destination, path, interface, method, arguments,
                                     G_VARIANT_TYPE(replyType),
                                     autoStart ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000,
                                     nullptr, nullptr);
}

// The accessibility bus is there (never started by asking: without an owner the call fails)
// and accessibility is switched on; one round trip, as every insertion asks.
bool accessibilityEnabled(GDBusConnection* bus) {
  GVariant* reply = call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), "(v)", false);
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool enabled = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return enabled;
}

// The context libatspi was told to dispatch on; none for GLib's default one.
GMainContext* libraryContext();

// libatspi opens the connection of its own that an application offers (GTK programs do) on
// GLib's default main context, whatever context it was given (at-spi2-core 2.46): the thread
// that runs the default context would then read that connection and run libatspi's handlers
// beside the library's own thread. The program's own `atspi_dbus_connection_setup_with_g_main`
// (at the end of this file) gives each one the library's context from its start; should a
// libatspi not call through the linker, each connection found on the default context is moved
// as soon as it is seen, once. The mark is kept on the connection itself, so a new connection
// at a reused address is not taken for an old one.
dbus_int32_t movedConnectionSlot() {
  static dbus_int32_t slot = -1;
  if (slot < 0) dbus_connection_allocate_data_slot(&slot);
  return slot;
}

bool awaitsMove(AtspiApplication* application) {
  return application && application->bus && movedConnectionSlot() >= 0 &&
         !dbus_connection_get_data(application->bus, movedConnectionSlot());
}

void keepOnLibraryContext(AtspiApplication* application) {
  GMainContext* context = libraryContext();
  if (!context || !awaitsMove(application)) return;
  atspi_dbus_connection_setup_with_g_main(application->bus, context);
  dbus_connection_set_data(application->bus, movedConnectionSlot(), context, nullptr);
}

// Moves newly opened application connections as soon as the library's context turns again:
// libatspi opens them while dispatching the accessibility bus (on the answer that names an
// application's own address), and the next iteration begins by preparing this source, first of
// all (high priority), which then runs before anything else; the new connection's first answer
// is still a round trip away. Applications are found on the desktop, where libatspi lists each
// one as it registers. Ready only while a connection awaits its move, so it takes no turn from
// the context's other sources otherwise.
struct ConnectionKeeper {
  GSource source;
  AtspiAccessible* desktop;

  // Null entries stand for applications not yet named.
  GPtrArray* applications() const { return desktop ? desktop->children : nullptr; }
  bool anyAwaitsMove() const {
    GPtrArray* applications = this->applications();
    for (guint i = 0; applications && i < applications->len; ++i) {
      auto* application = static_cast<AtspiAccessible*>(g_ptr_array_index(applications, i));
      if (application && awaitsMove(ATSPI_OBJECT(application)->app)) return true;
    }
    return false;
  }
  static gboolean prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<ConnectionKeeper*>(source)->anyAwaitsMove();
  }
  static gboolean check(GSource* source) { return reinterpret_cast<ConnectionKeeper*>(source)->anyAwaitsMove(); }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    GPtrArray* applications = reinterpret_cast<ConnectionKeeper*>(source)->applications();
    for (guint i = 0; applications && i < applications->len; ++i) {
      if (auto* application = static_cast<AtspiAccessible*>(g_ptr_array_index(applications, i))) {
        keepOnLibraryContext(ATSPI_OBJECT(application)->app);
      }
    }
    return G_SOURCE_CONTINUE;
  }

  // Once, as the library connects; lives as long as the process.
  static void attach(GMainContext* context) {
    static GSourceFuncs funcs = {&prepare, &check, &dispatch, nullptr, nullptr, nullptr};
    GSource* source = g_source_new(&funcs, sizeof(ConnectionKeeper));
    reinterpret_cast<ConnectionKeeper*>(source)->desktop = atspi_get_desktop(0);
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_name(source, "kiv accessibility connections");
    g_source_attach(source, context);
    g_source_unref(source);
  }
};

// What libatspi may keep of an application: its interfaces, which never change, and its states,
// which the client never reads from that copy. Roles, parents and children are read live:
// libatspi keeps what it caches until an event says otherwise, and some changes come with no
// event (a Qt line edit switched to password echo reports a new role, and a cached role let text
// into it). The client reads states itself, live, and reuses facts only within one operation
// (see `Facts`).
//
// States must stay in libatspi's cache. Without them, each element that an application's
// `Cache.GetItems` answer describes makes libatspi ask that application for its states again,
// synchronously, while it is dispatching that very answer on the application's own
// peer-to-peer connection; the nested call waits for the dispatch it runs in, forever (GTK 3
// programs and Firefox answer GetItems; Qt programs do not). The mask is set on each
// application as it is met (libatspi applies the desktop's own only to some).
constexpr AtspiCache liveCacheMask = static_cast<AtspiCache>(ATSPI_CACHE_INTERFACES | ATSPI_CACHE_STATES);

// Gives the element's application the live cache mask, once, and keeps its connection on the
// library's context.
void useLiveCache(AtspiAccessible* accessible) {
  AtspiApplication* application = ATSPI_OBJECT(accessible)->app;
  keepOnLibraryContext(application);
  if (application && application->root && application->cache != liveCacheMask) {
    atspi_accessible_set_cache_mask(application->root, liveCacheMask);
  }
}

// The desktop's child at `index` (an application), with the live cache mask; a new reference,
// or null.
// libatspi's tree questions, each with what is left of the caller's bound (see below).
gint boundedChildCount(AtspiAccessible* accessible, GError** error);
AtspiAccessible* boundedChildAt(AtspiAccessible* accessible, gint index, GError** error);

AtspiAccessible* applicationAt(AtspiAccessible* desktop, gint index) {
  GErrorSlot error;
  AtspiAccessible* application = boundedChildAt(desktop, index, &error);
  if (application) useLiveCache(application);
  return application;
}

// Questions the client asks an application itself, on the connection libatspi keeps for it.
// States are never read through libatspi: once it has stored a state set on an object, every
// later look at its cache (an interface, a role, a parent) asks the application for the states
// again, to see whether the object is transient; that was most of an insertion's round trips.
// Asking here also lets several questions travel together and be answered in one wait.
int messagingTimeoutMilliseconds = 1000;

// The bound a caller put on a whole series of questions (see setQuestionDeadline); none when
// each question has only the messaging time-out. Process-wide, as libatspi's time-out is.
std::optional<std::chrono::steady_clock::time_point> questionDeadline;

// How long the next question may wait: the messaging time-out, cut to what is left of the
// caller's bound; 0 once the bound has passed (nothing more is asked).
int questionWaitMilliseconds() {
  if (!questionDeadline) return messagingTimeoutMilliseconds;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*questionDeadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(messagingTimeoutMilliseconds, left.count()));
}

// Gives libatspi's own calls that wait; false once the bound has passed. A stopped
// application would otherwise cost the whole time-out on every call of a capture, one after
// the other.
bool boundLibraryCalls() {
  const int wait = questionWaitMilliseconds();
  if (wait <= 0) return false;
  atspi_set_timeout(wait, wait);
  return true;
}

// A walk of the tree asks one question per element: each is bounded anew, and once the bound has
// passed the walk sees no more children.
gint boundedChildCount(AtspiAccessible* accessible, GError** error) {
  if (!boundLibraryCalls()) return 0;
  return atspi_accessible_get_child_count(accessible, error);
}

AtspiAccessible* boundedChildAt(AtspiAccessible* accessible, gint index, GError** error) {
  if (!boundLibraryCalls()) return nullptr;
  return atspi_accessible_get_child_at_index(accessible, index, error);
}

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* textInterface = "org.a11y.atspi.Text";
constexpr std::string_view nullObjectPath = "/org/a11y/atspi/null";

class Question {
 public:
  Question() = default;
  // A method of one of the element's interfaces, with an optional integer argument.
  static Question method(AtspiAccessible* accessible, const char* interface, const char* name,
                         std::optional<std::int32_t> argument = std::nullopt) {
    Question question;
    question.send(accessible, interface, name, [&](DBusMessage* message) {
      if (!argument) return true;
      const dbus_int32_t value = *argument;
      return bool(dbus_message_append_args(message, DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID));
    });
    return question;
  }
  // A property of one of the element's interfaces.
  static Question property(AtspiAccessible* accessible, const char* interface, const char* name) {
    Question question;
    question.send(accessible, "org.freedesktop.DBus.Properties", "Get", [&](DBusMessage* message) {
      return bool(dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                           DBUS_TYPE_INVALID));
    });
    return question;
  }
  ~Question() {
    if (pending_) {
      dbus_pending_call_cancel(pending_);
      dbus_pending_call_unref(pending_);
    }
    if (connection_) dbus_connection_unref(connection_);
    if (reply_) dbus_message_unref(reply_);
  }
  Question(Question&& other) noexcept
      : pending_(std::exchange(other.pending_, nullptr)),
        reply_(std::exchange(other.reply_, nullptr)),
        connection_(std::exchange(other.connection_, nullptr)),
        deadline_(other.deadline_) {}
  Question& operator=(Question&& other) noexcept {
    std::swap(pending_, other.pending_);
    std::swap(reply_, other.reply_);
    std::swap(connection_, other.connection_);
    std::swap(deadline_, other.deadline_);
    return *this;
  }
  Question(const Question&) = delete;

  // Waits for the answer; an error or no answer within the time-out gives none. libdbus's own
  // wait (dbus_pending_call_block) can go on for ever once the call's time-out was handled
  // before it began, which a busy machine and a short remaining bound make likely; this wait
  // reads and dispatches the connection itself and ends at the question's own bound.
  DBusMessage* answer() {
    if (pending_) {
      while (!dbus_pending_call_get_completed(pending_) && dbus_connection_get_is_connected(connection_)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline_ - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        dbus_connection_read_write_dispatch(connection_, static_cast<int>(std::min<std::int64_t>(left, 20)));
      }
      if (dbus_pending_call_get_completed(pending_)) {
        reply_ = dbus_pending_call_steal_reply(pending_);
      } else {
        dbus_pending_call_cancel(pending_);
      }
      dbus_pending_call_unref(pending_);
      pending_ = nullptr;
      if (reply_ && dbus_message_get_type(reply_) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        dbus_message_unref(reply_);
        reply_ = nullptr;
      }
    }
    return reply_;
  }

  // The process behind a connection of the accessibility bus, asked of the bus itself.
  static Question processOf(const std::string& busName) {
    Question question;
    const char* name = busName.c_str();
    question.sendOn(atspi_get_a11y_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", [&](DBusMessage* message) {
                      return bool(dbus_message_append_args(message, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID));
                    });
    return question;
  }

  // "GetConnectionUnixProcessID".
  std::optional<std::uint32_t> unsignedValue() { return basic<dbus_uint32_t>(DBUS_TYPE_UINT32, false); }

  // "GetState": the set's two 32-bit words as one.
  std::optional<std::int64_t> states() {
    DBusMessage* reply = answer();
    DBusMessageIter iter, words;
    if (!reply || !dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_UINT32) {
      return std::nullopt;
    }
    dbus_message_iter_recurse(&iter, &words);
    std::uint64_t bits = 0;
    for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++word) {
      dbus_uint32_t value = 0;
      dbus_message_iter_get_basic(&words, &value);
      bits |= static_cast<std::uint64_t>(value) << (32 * word);
      dbus_message_iter_next(&words);
    }
    return static_cast<std::int64_t>(bits);
  }

  // "GetRole".
  std::optional<int> role() {
    auto value = basic<dbus_uint32_t>(DBUS_TYPE_UINT32, false);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
  }

  // An integer property, such as the caret's offset.
  std::optional<std::int32_t> integerProperty() { return basic<dbus_int32_t>(DBUS_TYPE_INT32, true); }

  // "GetSelection": its start and end.
  std::optional<std::pair<std::int32_t, std::int32_t>> offsets() {
    DBusMessage* reply = answer();
    dbus_int32_t start = 0, end = 0;
    if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end,
                                         DBUS_TYPE_INVALID)) {
      return std::nullopt;
    }
    return std::pair<std::int32_t, std::int32_t>{start, end};
  }

  // The "Parent" property: the bus name and path of the parent, an empty path for none.
  std::optional<std::pair<std::string, std::string>> reference() {
    DBusMessage* reply = answer();
    DBusMessageIter iter, variant, fields;
    if (!reply || !dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT) {
      return std::nullopt;
    }
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRUCT) return std::nullopt;
    dbus_message_iter_recurse(&variant, &fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING) return std::nullopt;
    const char* busName = nullptr;
    dbus_message_iter_get_basic(&fields, &busName);
    if (!dbus_message_iter_next(&fields) || dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_OBJECT_PATH) {
      return std::nullopt;
    }
    const char* path = nullptr;
    dbus_message_iter_get_basic(&fields, &path);
    if (!busName || !path || std::string_view(path) == nullObjectPath) return std::pair<std::string, std::string>{};
    return std::pair<std::string, std::string>{busName, path};
  }

 private:
  template <class Fill>
  void send(AtspiAccessible* accessible, const char* interface, const char* name, const Fill& fill) {
    AtspiObject* object = ATSPI_OBJECT(accessible);
    if (!object->app || !object->path) return;
    sendOn(object->app->bus, object->app->bus_name, object->path, interface, name, fill);
  }
  template <class Fill>
  void sendOn(DBusConnection* connection, const char* destination, const char* path, const char* interface,
              const char* name, const Fill& fill) {
    if (!connection || !destination || !path) return;
    DBusMessage* message = dbus_message_new_method_call(destination, path, interface, name);
    if (!message) return;
    const int wait = questionWaitMilliseconds();
    if (wait > 0 && fill(message) && !dbus_connection_send_with_reply(connection, message, &pending_, wait)) {
      pending_ = nullptr;
    }
    if (pending_) {
      connection_ = dbus_connection_ref(connection);
      deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    }
    dbus_message_unref(message);
  }

  // The answer's one value of `type`, inside a variant when `inVariant`.
  template <class T>
  std::optional<T> basic(int type, bool inVariant) {
    DBusMessage* reply = answer();
    DBusMessageIter iter, inner;
    if (!reply || !dbus_message_iter_init(reply, &iter)) return std::nullopt;
    DBusMessageIter* at = &iter;
    if (inVariant) {
      if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT) return std::nullopt;
      dbus_message_iter_recurse(&iter, &inner);
      at = &inner;
    }
    if (dbus_message_iter_get_arg_type(at) != type) return std::nullopt;
    T value{};
    dbus_message_iter_get_basic(at, &value);
    return value;
  }

  DBusPendingCall* pending_ = nullptr;
  DBusMessage* reply_ = nullptr;
  DBusConnection* connection_ = nullptr;
  std::chrono::steady_clock::time_point deadline_{};
};

// The element's states, read live in one round trip, or nothing when they cannot be read.
std::optional<std::int64_t> readStateBits(AtspiAccessible* accessible) {
  return Question::method(accessible, accessibleInterface, "GetState").states();
}

class States {
 public:
  explicit States(AtspiAccessible* accessible) : bits_(readStateBits(accessible)) {}
  explicit States(std::optional<std::int64_t> bits) : bits_(bits) {}
  // Unreadable or gone.
  bool defunct() const { return !bits_ || has(ATSPI_STATE_DEFUNCT); }
  bool has(AtspiStateType state) const { return bits_ && ((*bits_ >> state) & 1) != 0; }

 private:
  std::optional<std::int64_t> bits_;
};

bool hasState(AtspiAccessible* accessible, AtspiStateType state, bool* defunct = nullptr) {
  const States states(accessible);
  if (defunct) *defunct = states.defunct();
  return states.has(state);
}

// The connection the element's application answers on.
std::string busNameOf(AtspiAccessible* accessible) {
  AtspiObject* object = ATSPI_OBJECT(accessible);
  return object->app && object->app->bus_name ? object->app->bus_name : "";
}

constexpr std::string_view applicationRootPath = "/org/a11y/atspi/accessible/root";

// The selection, else the caret, in the toolkit's own units: an empty range at the caret. The
// first selection is asked for directly (a field without one answers an empty range), so a
// selection costs one round trip and a caret two, as counting the selections first would.
// A selection that holds something, start first; none for an empty or negative one.
std::optional<std::pair<gint, gint>> nonEmptySelection(gint start, gint end) {
  if (start == end || start < 0 || end < 0) return std::nullopt;
  return std::pair{std::min(start, end), std::max(start, end)};
}

std::optional<std::pair<gint, gint>> selectionOrCaret(AtspiText* text) {
  GErrorSlot error;
  std::unique_ptr<AtspiRange, decltype(&g_free)> range(atspi_text_get_selection(text, 0, &error), g_free);
  if (!error && range) {
    if (auto selection = nonEmptySelection(range->start_offset, range->end_offset)) return selection;
  }
  GErrorSlot caretError;
  const gint caret = atspi_text_get_caret_offset(text, &caretError);
  if (caretError) return std::nullopt;
  return std::pair{caret, caret};
}

// Elements of a tree searched for focus; a window of a large application stays well below.
constexpr int maximumSearchedElements = 4096;

}  // namespace

AtspiAccessibilityClient::AtspiAccessibilityClient(std::function<std::optional<std::int32_t>()> activeProcess)
    : activeProcess_(std::move(activeProcess)), ownProcess_(static_cast<std::int32_t>(::getpid())) {}

AtspiAccessibilityClient::~AtspiAccessibilityClient() {
  for (auto& [handle, accessible] : objects_) g_object_unref(accessible);
  if (sessionBus_) {
    g_dbus_connection_close_sync(sessionBus_, nullptr, nullptr);
    g_object_unref(sessionBus_);
  }
}

namespace {
// What libatspi was told, for the whole process: it connects once per process and cannot
// connect again after atspi_exit. Read from any thread (tests, the tracker's owner).
struct LibraryConnection {
  std::mutex mutex;
  std::optional<std::string> sessionBus;
  GMainContext* context = nullptr;
};
LibraryConnection& libraryConnection() {
  static LibraryConnection connection;
  return connection;
}
std::optional<std::string> librarySessionBus() {
  std::lock_guard lock(libraryConnection().mutex);
  return libraryConnection().sessionBus;
}
GMainContext* libraryContext() {
  std::lock_guard lock(libraryConnection().mutex);
  return libraryConnection().context;
}
std::atomic<int> connectionsGivenTheLibraryContext{0};
}  // namespace

std::optional<std::string> AtspiAccessibilityClient::connectedSessionBus() { return librarySessionBus(); }

int AtspiAccessibilityClient::connectionsGivenTheContextAtOnce() { return connectionsGivenTheLibraryContext; }

bool AtspiAccessibilityClient::dispatchOn(GMainContext* context) {
  auto& library = libraryConnection();
  std::lock_guard lock(library.mutex);
  if (library.sessionBus) return false;
  if (context) g_main_context_ref(context);
  if (library.context) g_main_context_unref(library.context);
  library.context = context;
  return true;
}

GDBusConnection* AtspiAccessibilityClient::sessionBus() {
  const auto address = sessionBusAddress();
  if (sessionBus_ && (address != sessionBusAddress_ || g_dbus_connection_is_closed(sessionBus_))) {
    g_object_unref(sessionBus_);
    sessionBus_ = nullptr;
  }
  if (!sessionBus_ && address) {
    sessionBus_ = openSessionBus(*address);
    sessionBusAddress_ = address;
  }
  return sessionBus_;
}

bool AtspiAccessibilityClient::isProcessTrusted() {
  GDBusConnection* bus = sessionBus();
  if (!bus || !accessibilityEnabled(bus)) return false;
  // A library whose bus went away sees no field at all, not even a password field: nothing may
  // be pasted as if the desktop exposed none.
  return !libraryConnectionLost();
}

bool AtspiAccessibilityClient::requestTrust() {
  GDBusConnection* bus = sessionBus();
  if (!bus) return false;
  // Setting the property starts the accessibility bus when the desktop starts it on demand.
  GVariant* reply = call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                         g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), "()",
                         true);
  if (reply) g_variant_unref(reply);
  return accessibilityEnabled(bus);
}

namespace {
const Logger& accessibilityLogger() {
  static const Logger logger("Accessibility");
  return logger;
}

// Whether the library's own connection to the accessibility bus has closed: the desktop object
// names the connection every question goes over. Reading it asks nothing of anyone.
bool libraryConnectionClosed() {
  GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return true;
  AtspiApplication* application = ATSPI_OBJECT(desktop.get())->app;
  return !application || !application->bus || !dbus_connection_get_is_connected(application->bus);
}
}  // namespace

bool AtspiAccessibilityClient::libraryConnectionLost() {
  static bool lost = false;
  if (!lost && librarySessionBus() && libraryConnectionClosed()) {
    lost = true;
    accessibilityLogger().error("event=accessibility_bus_lost");
  }
  return lost;
}

bool AtspiAccessibilityClient::connect() {
  if (connected_) return !libraryConnectionLost();
  if (!isProcessTrusted()) return false;
  const auto address = sessionBusAddress();
  if (librarySessionBus() && librarySessionBus() != address) return false;
  if (!librarySessionBus()) {
    const int status = atspi_init();
    if (status != 0 && status != 1) return false;
    // atspi_init puts the accessibility bus on the default context whatever it was told before,
    // so the context is given after it (the default context holds the bus for that moment).
    if (GMainContext* context = libraryContext()) {
      atspi_set_main_context(context);
      ConnectionKeeper::attach(context);
    }
    std::lock_guard lock(libraryConnection().mutex);
    libraryConnection().sessionBus = address;
  }
  connected_ = true;
  // Until the messaging time-out is set, every question has this bound; an application that
  // started lately gets no longer (libatspi would give it 15 s).
  atspi_set_timeout(messagingTimeoutMilliseconds, messagingTimeoutMilliseconds);
  GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (desktop) atspi_accessible_set_cache_mask(desktop.get(), liveCacheMask);
  return true;
}

AccessibilityElement AtspiAccessibilityClient::elementFor(AtspiAccessible* accessible) {
  if (!accessible) return {};
  AtspiObject* object = ATSPI_OBJECT(accessible);
  const std::pair<std::string, std::string> key{busNameOf(accessible),
                                                object->path ? object->path : ""};
  if (auto found = handles_.find(key); found != handles_.end()) {
    g_object_unref(accessible);
    return AccessibilityElement(found->second);
  }
  useLiveCache(accessible);
  const std::uint64_t handle = nextHandle_++;
  handles_[key] = handle;
  objects_[handle] = accessible;
  return AccessibilityElement(handle);
}

AtspiAccessible* AtspiAccessibilityClient::accessibleFor(const AccessibilityElement& element) const {
  const auto found = objects_.find(element.handle());
  return found == objects_.end() ? nullptr : found->second;
}

std::optional<std::int32_t> AtspiAccessibilityClient::processOf(AtspiAccessible* accessible) {
  return processOfBusName(busNameOf(accessible));
}

std::optional<std::int32_t> AtspiAccessibilityClient::processOfBusName(const std::string& busName) {
  if (busName.empty() || !connected_) return std::nullopt;
  std::int32_t pid = 0;
  if (auto found = processByBusName_.find(busName); found != processByBusName_.end()) {
    pid = found->second;
  } else {
    // Asked here rather than through libatspi, whose question has no bound.
    const auto read = Question::processOf(busName).unsignedValue();
    if (!read || *read == 0) return std::nullopt;
    pid = static_cast<std::int32_t>(*read);
    processByBusName_[busName] = pid;
  }
  busNameByProcess_[pid] = busName;
  return pid;
}

bool AtspiAccessibilityClient::usesUtf16Units(AtspiAccessible* accessible) {
  const std::string busName = busNameOf(accessible);
  if (auto found = utf16ByBusName_.find(busName); found != utf16ByBusName_.end()) return found->second;
  // The toolkit is named by the application's root element only.
  GErrorSlot error;
  if (!boundLibraryCalls()) return false;
  AtspiAccessible* root = atspi_accessible_get_application(accessible, &error);
  if (!root) return false;
  GErrorSlot nameError;
  const std::string name =
      boundLibraryCalls() ? takeString(atspi_accessible_get_toolkit_name(root, &nameError)) : std::string();
  g_object_unref(root);
  if (nameError || name.empty()) return false;
  const bool utf16 = AtspiOffsets::toolkitCountsUtf16Units(name);
  utf16ByBusName_[busName] = utf16;
  return utf16;
}

bool AtspiAccessibilityClient::showsOnlyWindows(AtspiAccessible* accessible) {
  const std::string busName = busNameOf(accessible);
  if (auto found = onlyWindowsShowByBusName_.find(busName); found != onlyWindowsShowByBusName_.end())
    return found->second;
  // Each question with what is left of the caller's bound; past it the answer is not kept.
  GErrorSlot error;
  if (!boundLibraryCalls()) return false;
  AtspiAccessible* root = atspi_accessible_get_application(accessible, &error);
  if (!root) return false;
  GErrorSlot nameError, versionError;
  const bool asked = boundLibraryCalls();
  const std::string name = asked ? takeString(atspi_accessible_get_toolkit_name(root, &nameError)) : std::string();
  const bool askedAgain = asked && boundLibraryCalls();
  const std::string version =
      askedAgain ? takeString(atspi_accessible_get_toolkit_version(root, &versionError)) : std::string();
  g_object_unref(root);
  if (!askedAgain || nameError || versionError) return false;
  const bool onlyWindows = name == "GTK" && version.starts_with("4.");
  onlyWindowsShowByBusName_[busName] = onlyWindows;
  return onlyWindows;
}

AtspiAccessibilityClient::Facts& AtspiAccessibilityClient::factsOf(AtspiAccessible* accessible) {
  if (std::chrono::steady_clock::now() - factsSince_ > factLifetime) forgetFacts();
  return facts_[accessible];
}

void AtspiAccessibilityClient::forgetFacts() {
  facts_.clear();
  factsSince_ = std::chrono::steady_clock::now();
}

std::optional<std::int64_t> AtspiAccessibilityClient::statesOf(AtspiAccessible* accessible) {
  Facts& facts = factsOf(accessible);
  if (!facts.states) facts.states = readStateBits(accessible);
  return facts.states;
}

std::optional<int> AtspiAccessibilityClient::roleOf(AtspiAccessible* accessible) {
  // An application's root element is its application, whatever else changes.
  const char* path = ATSPI_OBJECT(accessible)->path;
  if (path && std::string_view(path) == applicationRootPath) return ATSPI_ROLE_APPLICATION;
  Facts& facts = factsOf(accessible);
  if (!facts.role) {
    GErrorSlot error;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    if (error) return std::nullopt;
    facts.role = static_cast<int>(role);
  }
  return facts.role;
}

AccessibilityElement AtspiAccessibilityClient::systemWideElement() { return AccessibilityElement(systemWideHandle); }

AccessibilityElement AtspiAccessibilityClient::applicationElement(std::int32_t processIdentifier) {
  if (!connect()) return {};
  // The process's elements were last read on this bus name, so its root is that bus's root.
  if (auto bus = busNameByProcess_.find(processIdentifier); bus != busNameByProcess_.end()) {
    if (auto root = applicationByBusName_.find(bus->second); root != applicationByBusName_.end()) return root->second;
  }
  GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return {};
  GErrorSlot error;
  const gint count = boundedChildCount(desktop.get(), &error);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* application = applicationAt(desktop.get(), i);
    if (!application) continue;
    if (processOf(application) == processIdentifier) {
      const std::string busName = busNameOf(application);
      const AccessibilityElement root = elementFor(application);
      applicationByBusName_[busName] = root;
      return root;
    }
    g_object_unref(application);
  }
  return {};
}

std::expected<std::int32_t, std::int32_t> AtspiAccessibilityClient::processIdentifier(
    const AccessibilityElement& element) {
  if (!connect()) return std::unexpected(R::apiDisabled);
  if (!boundLibraryCalls()) return std::unexpected(R::cannotComplete);
  AtspiAccessible* accessible = accessibleFor(element);
  if (!accessible) return std::unexpected(R::illegalArgument);
  const auto pid = processOf(accessible);
  if (!pid) return std::unexpected(R::cannotComplete);
  return *pid;
}

AtspiAccessible* AtspiAccessibilityClient::activeWindowOf(AtspiAccessible* application) {
  GErrorSlot error;
  const gint count = boundedChildCount(application, &error);
  for (gint i = 0; i < count; ++i) {
    GErrorSlot childError;
    AtspiAccessible* window = boundedChildAt(application, i, &childError);
    if (!window) continue;
    if (hasState(window, ATSPI_STATE_ACTIVE)) return window;
    g_object_unref(window);
  }
  return nullptr;
}

// The deepest focused element that holds text (a text edit and its viewport are both focused),
// else the first focused one; a new reference, or null.
AtspiAccessible* AtspiAccessibilityClient::focusedIn(AtspiAccessible* root) {
  std::vector<AtspiAccessible*> pending{static_cast<AtspiAccessible*>(g_object_ref(root))};
  AtspiAccessible* focused = nullptr;
  const bool onlyWindowsShow = showsOnlyWindows(root);
  int searched = 0;
  while (!pending.empty()) {
    AtspiAccessible* node = pending.back();
    pending.pop_back();
    const States states(node);
    const bool defunct = states.defunct();
    const bool isFocused = !defunct && states.has(ATSPI_STATE_FOCUSED);
    // A hidden part of the window holds no focus; its subtree is skipped. GTK 4 reports
    // "showing" for its windows only: there a part that is visible counts.
    const bool showing = !defunct && (node == root || states.has(ATSPI_STATE_SHOWING) ||
                                      (onlyWindowsShow && states.has(ATSPI_STATE_VISIBLE)));
    if (isFocused) {
      GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(node));
      if (!focused || text) {
        if (focused) g_object_unref(focused);
        focused = static_cast<AtspiAccessible*>(g_object_ref(node));
      }
    }
    if (showing && ++searched < maximumSearchedElements) {
      GErrorSlot error;
      const gint count = boundedChildCount(node, &error);
      for (gint i = count - 1; i >= 0; --i) {
        GErrorSlot childError;
        if (AtspiAccessible* child = boundedChildAt(node, i, &childError)) pending.push_back(child);
      }
    }
    g_object_unref(node);
  }
  return focused;
}

void AtspiAccessibilityClient::learnFacts(std::vector<AtspiAccessible*> elements,
                                          const std::function<void()>& meanwhile) {
  // All questions leave before the first answer is awaited, so the application answers them
  // one after another and the whole set costs about one round trip.
  struct Asked {
    AtspiAccessible* accessible;
    Question states, role, parent, selection, caret;
  };
  std::vector<Asked> asked;
  asked.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    AtspiAccessible* accessible = elements[i];
    Asked& questions = asked.emplace_back(Asked{accessible, {}, {}, {}, {}, {}});
    questions.role = Question::method(accessible, accessibleInterface, "GetRole");
    questions.parent = Question::property(accessible, accessibleInterface, "Parent");
    // Only the first element's states and selection are asked for: the walks above it read
    // roles and parents.
    if (i != 0) continue;
    questions.states = Question::method(accessible, accessibleInterface, "GetState");
    GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (text) {
      questions.selection = Question::method(accessible, textInterface, "GetSelection", 0);
      questions.caret = Question::property(accessible, textInterface, "CaretOffset");
    }
  }
  if (meanwhile) meanwhile();
  for (Asked& question : asked) {
    Facts& facts = factsOf(question.accessible);
    if (auto states = question.states.states()) facts.states = states;
    if (auto role = question.role.role()) facts.role = role;
    if (auto parent = question.parent.reference()) {
      if (parent->second.empty()) {
        facts.parent = 0;
      } else if (auto known = handles_.find(*parent); known != handles_.end()) {
        facts.parent = known->second;
      }
      // A parent never seen before is left for libatspi to read and name.
      if (facts.parent) knownParents_[question.accessible] = *facts.parent;
    }
    // As `selectionOrCaret` reads it: the first selection, else the caret.
    if (auto offsets = question.selection.offsets()) {
      if (auto selection = nonEmptySelection(offsets->first, offsets->second)) {
        facts.selection = selection;
      } else if (auto caret = question.caret.integerProperty()) {
        facts.selection = std::pair{*caret, *caret};
      }
    }
  }
}

AtspiAccessible* AtspiAccessibilityClient::focusedElement() {
  // The element found last time and the ancestors it had, as far as they were seen: what the
  // re-checks after a focus read ask of them is asked now, while the desktop is asked which
  // process is in front.
  std::vector<AtspiAccessible*> chain;
  for (AtspiAccessible* accessible = accessibleFor(lastFocused_); accessible && chain.size() < 8;) {
    const char* path = ATSPI_OBJECT(accessible)->path;
    if (!path || std::string_view(path) == applicationRootPath) break;
    chain.push_back(accessible);
    const auto parent = knownParents_.find(accessible);
    accessible = parent == knownParents_.end() ? nullptr : accessibleFor(AccessibilityElement(parent->second));
  }
  // 0 when the desktop cannot tell.
  std::int32_t active = 0;
  const auto readActive = [&] { active = activeProcess_ ? activeProcess_().value_or(0) : 0; };
  if (chain.empty()) {
    readActive();
  } else {
    learnFacts(std::move(chain), readActive);
  }
  // The element found last time, while it still says it has focus in the application in front
  // and holds text, is the answer without searching the tree again: one question instead of
  // dozens. One without text is not kept: Qt also calls focused a container, or a status bar,
  // that hands its focus to a field, and a read made while an editor was still starting (its
  // text not yet focused) would keep that element for as long as it stays so.
  if (AtspiAccessible* last = accessibleFor(lastFocused_)) {
    const auto pid = processOf(last);
    if (pid && *pid != ownProcess_ && (active == 0 || *pid == active) &&
        States(statesOf(last)).has(ATSPI_STATE_FOCUSED)) {
      if (GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(last)); text)
        return static_cast<AtspiAccessible*>(g_object_ref(last));
    }
  }
  // The element the last focus event named, while it still says it has the focus: only its own
  // part of the tree is searched. A window of many elements (an editor's menus and toolbars)
  // searched whole could outlast the operation's bound on a busy machine and find nothing.
  if (focusHint_) {
    if (GObjectRef<AtspiAccessible> hinted{focusHint_()}) {
      const auto pid = processOf(hinted.get());
      if (pid && *pid != ownProcess_ && (active == 0 || *pid == active) &&
          States(statesOf(hinted.get())).has(ATSPI_STATE_FOCUSED)) {
        if (AtspiAccessible* found = focusedIn(hinted.get())) return found;
      }
    }
  }
  GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  std::vector<AtspiAccessible*> applications;
  GErrorSlot error;
  const gint count = boundedChildCount(desktop.get(), &error);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* application = applicationAt(desktop.get(), i);
    if (!application) continue;
    const auto pid = processOf(application);
    if (!pid || *pid == ownProcess_) {
      g_object_unref(application);
      continue;
    }
    // The application whose window has the keyboard is asked first.
    if (active != 0 && *pid == active) {
      applications.insert(applications.begin(), application);
    } else {
      applications.push_back(application);
    }
  }
  AtspiAccessible* focused = nullptr;
  for (AtspiAccessible* application : applications) {
    if (!focused) {
      if (AtspiAccessible* window = activeWindowOf(application)) {
        focused = focusedIn(window);
        g_object_unref(window);
      }
    }
    g_object_unref(application);
  }
  return focused;
}

AccessibilityRead AtspiAccessibilityClient::readRole(AtspiAccessible* accessible) {
  const auto role = roleOf(accessible);
  if (!role) return std::unexpected(R::cannotComplete);
  switch (static_cast<AtspiRole>(*role)) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
      return std::string(AccessibilityRole::textField);
    case ATSPI_ROLE_TEXT:
      return std::string(States(statesOf(accessible)).has(ATSPI_STATE_MULTI_LINE) ? AccessibilityRole::textArea
                                                                                    : AccessibilityRole::textField);
    case ATSPI_ROLE_COMBO_BOX:
      return std::string(AccessibilityRole::comboBox);
    case ATSPI_ROLE_DATE_EDITOR:
      return std::string(AccessibilityRole::dateField);
    case ATSPI_ROLE_DOCUMENT_WEB:
      return std::string(AccessibilityRole::webArea);
    case ATSPI_ROLE_TERMINAL:
      return std::string(AccessibilityRole::terminal);
    case ATSPI_ROLE_APPLICATION:
      return std::string(AccessibilityRole::application);
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
      return std::string(AccessibilityRole::window);
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT:
      return std::string(AccessibilityRole::group);
    default:
      return std::string("AXUnknown");
  }
}

AccessibilityRead AtspiAccessibilityClient::readSelectionRange(AtspiAccessible* accessible) {
  GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
  if (!text) return std::unexpected(R::attributeUnsupported);
  auto selection = factsOf(accessible).selection;
  if (!selection) selection = selectionOrCaret(text.get());
  if (!selection) return std::unexpected(R::cannotComplete);
  std::int64_t start = selection->first;
  std::int64_t end = selection->second;
  if (start < 0) return std::unexpected(R::noValue);
  if (!usesUtf16Units(accessible)) {
    GErrorSlot error;
    const std::string all = takeString(atspi_text_get_text(text.get(), 0, -1, &error));
    if (error) return std::unexpected(R::cannotComplete);
    const auto from = AtspiOffsets::utf16FromCharacters(all, start);
    const auto to = AtspiOffsets::utf16FromCharacters(all, end);
    if (!from || !to) return std::unexpected(R::noValue);
    start = *from;
    end = *to;
  }
  return AccessibilityRange{start, end - start};
}

AccessibilityRead AtspiAccessibilityClient::readText(AtspiAccessible* accessible,
                                                     std::optional<AccessibilityRange> range) {
  GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
  if (!text) return std::unexpected(R::attributeUnsupported);
  GErrorSlot error;
  if (!range) {
    std::string all = takeString(atspi_text_get_text(text.get(), 0, -1, &error));
    if (error) return std::unexpected(R::cannotComplete);
    return all;
  }
  if (range->location < 0 || range->length < 0) return std::unexpected(R::illegalArgument);
  std::int64_t start = range->location;
  std::int64_t end = range->location + range->length;
  if (!usesUtf16Units(accessible)) {
    const std::string all = takeString(atspi_text_get_text(text.get(), 0, -1, &error));
    if (error) return std::unexpected(R::cannotComplete);
    const auto from = AtspiOffsets::charactersFromUtf16(all, start);
    const auto to = AtspiOffsets::charactersFromUtf16(all, end);
    if (!from || !to) return std::unexpected(R::noValue);
    start = *from;
    end = *to;
  }
  std::string part =
      takeString(atspi_text_get_text(text.get(), static_cast<gint>(start), static_cast<gint>(end), &error));
  if (error) return std::unexpected(R::cannotComplete);
  // A range past the end comes back cut short, which tells without counting the text first.
  if (static_cast<std::int64_t>(utf16Count(part)) != range->length) return std::unexpected(R::noValue);
  return part;
}

std::int32_t AtspiAccessibilityClient::writeSelectedText(AtspiAccessible* accessible, const std::string& value) {
  GObjectRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible));
  GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
  if (!editable || !text) return R::attributeUnsupported;
  if (!States(statesOf(accessible)).has(ATSPI_STATE_EDITABLE)) return R::attributeUnsupported;
  // What the field said before the write is no longer true after it.
  forgetFacts();
  const std::string inserted = sanitizeUtf8(value);
  // The selection in the toolkit's own units, so nothing needs converting back.
  const auto selection = selectionOrCaret(text.get());
  if (!selection || selection->first < 0) return R::cannotComplete;
  const auto [start, end] = *selection;
  GErrorSlot error;
  if (end > start && (!atspi_editable_text_delete_text(editable.get(), start, end, &error) || error)) return R::failure;
  // The length counts the toolkit's units, never bytes: a byte count stores a NUL after "é"
  // in Qt, and a count of characters cuts an emoji in half.
  const auto length = static_cast<gint>(usesUtf16Units(accessible) ? utf16Count(inserted) : scalarCount(inserted));
  if (!atspi_editable_text_insert_text(editable.get(), start, inserted.c_str(), length, &error) || error) {
    return R::failure;
  }
  const std::string stored = takeString(atspi_text_get_text(text.get(), start, start + length, &error));
  if (error || stored != inserted) return R::failure;
  return R::success;
}

std::int32_t AtspiAccessibilityClient::writeSelectionRange(AtspiAccessible* accessible, AccessibilityRange range) {
  GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
  if (!text) return R::attributeUnsupported;
  if (range.location < 0 || range.length < 0) return R::illegalArgument;
  forgetFacts();
  std::int64_t start = range.location;
  std::int64_t end = range.location + range.length;
  GErrorSlot error;
  if (!usesUtf16Units(accessible)) {
    const std::string all = takeString(atspi_text_get_text(text.get(), 0, -1, &error));
    if (error) return R::cannotComplete;
    const auto from = AtspiOffsets::charactersFromUtf16(all, start);
    const auto to = AtspiOffsets::charactersFromUtf16(all, end);
    if (!from || !to) return R::illegalArgument;
    start = *from;
    end = *to;
  }
  bool done = false;
  if (start == end) {
    if (atspi_text_get_n_selections(text.get(), &error) > 0) atspi_text_remove_selection(text.get(), 0, &error);
    done = atspi_text_set_caret_offset(text.get(), static_cast<gint>(start), &error);
  } else {
    done = atspi_text_set_selection(text.get(), 0, static_cast<gint>(start), static_cast<gint>(end), &error);
    // An application that did not answer is not asked the second way: that would only wait again.
    if (!done && !error) {
      // An application that answered with a refusal did answer: GTK 4 refuses SetSelection and
      // never answers AddSelection, and that is a refusal, not an application that is not answering.
      done = atspi_text_add_selection(text.get(), static_cast<gint>(start), static_cast<gint>(end), &error);
      if (!done) return R::failure;
    }
  }
  if (error) return R::cannotComplete;
  return done ? R::success : R::failure;
}

AccessibilityRead AtspiAccessibilityClient::copyAttribute(const AccessibilityElement& element,
                                                          std::string_view attribute) {
  if (!connect()) return std::unexpected(R::apiDisabled);
  if (!boundLibraryCalls()) return std::unexpected(R::cannotComplete);
  if (element.handle() == systemWideHandle) {
    if (attribute != A::focusedUIElement) return std::unexpected(R::attributeUnsupported);
    forgetFacts();
    AtspiAccessible* focused = focusedElement();
    if (!focused) return std::unexpected(R::noValue);
    lastFocused_ = elementFor(focused);
    return lastFocused_;
  }
  AtspiAccessible* accessible = accessibleFor(element);
  if (!accessible) return std::unexpected(R::illegalArgument);
  const auto pid = processOf(accessible);
  if (!pid) return std::unexpected(R::cannotComplete);
  // Our own process would have to answer from the thread that waits for the answer.
  if (*pid == ownProcess_) return std::unexpected(R::cannotComplete);

  if (attribute == A::role) return readRole(accessible);
  if (attribute == A::subrole) {
    const auto role = roleOf(accessible);
    if (!role) return std::unexpected(R::cannotComplete);
    if (*role == ATSPI_ROLE_PASSWORD_TEXT) return std::string(AccessibilityRole::secureTextFieldSubrole);
    return std::unexpected(R::noValue);
  }
  if (attribute == A::parent) {
    if (const auto known = factsOf(accessible).parent) {
      if (*known == 0) return std::unexpected(R::noValue);
      return AccessibilityElement(*known);
    }
    GErrorSlot error;
    AtspiAccessible* parent = atspi_accessible_get_parent(accessible, &error);
    if (error) {
      if (parent) g_object_unref(parent);
      return std::unexpected(R::cannotComplete);
    }
    const AccessibilityElement found = elementFor(parent);
    factsOf(accessible).parent = found.handle();
    knownParents_[accessible] = found.handle();
    if (!parent) return std::unexpected(R::noValue);
    return found;
  }
  if (attribute == A::enabled || attribute == A::isEditable) {
    const States states(statesOf(accessible));
    if (states.defunct()) return std::unexpected(R::cannotComplete);
    // GTK 4 (4.8) reports "sensitive" alone; Qt and GTK 3 report both or neither.
    if (attribute == A::enabled) return states.has(ATSPI_STATE_ENABLED) || states.has(ATSPI_STATE_SENSITIVE);
    return states.has(ATSPI_STATE_EDITABLE);
  }
  if (attribute == A::focusedUIElement) {
    forgetFacts();
    AtspiAccessible* window = activeWindowOf(accessible);
    AtspiAccessible* focused = focusedIn(window ? window : accessible);
    if (window) g_object_unref(window);
    if (!focused) return std::unexpected(R::noValue);
    return elementFor(focused);
  }
  if (attribute == A::focusedWindow || attribute == A::mainWindow) {
    AtspiAccessible* window = activeWindowOf(accessible);
    if (!window) return std::unexpected(R::noValue);
    return elementFor(window);
  }
  if (attribute == A::value) return readText(accessible, std::nullopt);
  if (attribute == A::selectedText) {
    auto range = readSelectionRange(accessible);
    if (!range) return range;
    return readText(accessible, std::get<AccessibilityRange>(*range));
  }
  if (attribute == A::selectedTextRange) return readSelectionRange(accessible);
  if (attribute == A::numberOfCharacters) {
    auto all = readText(accessible, std::nullopt);
    if (!all) return all;
    return static_cast<double>(utf16Count(std::get<std::string>(*all)));
  }
  // No Linux counterpart: "AXEditableAncestor", protected content, "AXManualAccessibility",
  // "AXEnhancedUserInterface" and anything else.
  return std::unexpected(R::attributeUnsupported);
}

AccessibilityRead AtspiAccessibilityClient::copyParameterizedAttribute(const AccessibilityElement& element,
                                                                       std::string_view attribute,
                                                                       const AccessibilityValue& parameter) {
  if (!connect()) return std::unexpected(R::apiDisabled);
  if (!boundLibraryCalls()) return std::unexpected(R::cannotComplete);
  if (attribute != A::stringForRange) return std::unexpected(R::attributeUnsupported);
  const auto* range = std::get_if<AccessibilityRange>(&parameter);
  if (!range) return std::unexpected(R::illegalArgument);
  AtspiAccessible* accessible = accessibleFor(element);
  if (!accessible) return std::unexpected(R::illegalArgument);
  const auto pid = processOf(accessible);
  if (!pid || *pid == ownProcess_) return std::unexpected(R::cannotComplete);
  return readText(accessible, *range);
}

std::expected<bool, std::int32_t> AtspiAccessibilityClient::isAttributeSettable(const AccessibilityElement& element,
                                                                                std::string_view attribute) {
  if (!connect()) return std::unexpected(R::apiDisabled);
  if (!boundLibraryCalls()) return std::unexpected(R::cannotComplete);
  AtspiAccessible* accessible = accessibleFor(element);
  if (!accessible) return std::unexpected(R::illegalArgument);
  const auto pid = processOf(accessible);
  if (!pid || *pid == ownProcess_) return std::unexpected(R::cannotComplete);
  if (attribute == A::selectedText) {
    GObjectRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible));
    GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!editable || !text) return false;
    const States states(statesOf(accessible));
    if (states.defunct()) return std::unexpected(R::cannotComplete);
    return states.has(ATSPI_STATE_EDITABLE);
  }
  if (attribute == A::selectedTextRange) {
    GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    return bool(text);
  }
  return std::unexpected(R::attributeUnsupported);
}

std::int32_t AtspiAccessibilityClient::setAttribute(const AccessibilityElement& element, std::string_view attribute,
                                                    const AccessibilityValue& value) {
  if (!connect()) return R::apiDisabled;
  if (!boundLibraryCalls()) return R::cannotComplete;
  AtspiAccessible* accessible = accessibleFor(element);
  if (!accessible) return R::illegalArgument;
  const auto pid = processOf(accessible);
  if (!pid || *pid == ownProcess_) return R::cannotComplete;
  if (attribute == A::selectedText) {
    const auto* text = std::get_if<std::string>(&value);
    return text ? writeSelectedText(accessible, *text) : R::illegalArgument;
  }
  if (attribute == A::selectedTextRange) {
    const auto* range = std::get_if<AccessibilityRange>(&value);
    return range ? writeSelectionRange(accessible, *range) : R::illegalArgument;
  }
  return R::attributeUnsupported;
}

std::int32_t AtspiAccessibilityClient::setMessagingTimeout(const AccessibilityElement&, float seconds) {
  if (!(seconds > 0)) return R::illegalArgument;
  // One time-out for every call of the process, as the interface promises for the system-wide
  // element; applications that are starting up get no longer.
  const int milliseconds = std::max(1, static_cast<int>(seconds * 1000));
  atspi_set_timeout(milliseconds, milliseconds);
  messagingTimeoutMilliseconds = milliseconds;
  return R::success;
}

void AtspiAccessibilityClient::setQuestionDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  questionDeadline = deadline;
  if (!deadline) atspi_set_timeout(messagingTimeoutMilliseconds, messagingTimeoutMilliseconds);
}

}  // namespace kiv

// libatspi opens the connection each application offers for itself (GTK programs and browsers
// do) on GLib's default main context, whatever context it was given (at-spi2-core 2.46). In the
// program that context is the main thread's, which Qt runs: the main thread then read such a
// connection and ran libatspi's handlers while the library's own thread used the library, and
// under load a browser's first answer corrupted the memory or stopped that connection for good
// (libdbus: "watch != NULL" failed) in the middle of a dictation. Moving the connection once it
// is seen (`ConnectionKeeper`) leaves a moment in which the main thread can already read it.
// libatspi reaches this function through the dynamic linker, so the program's definition comes
// first: a call from libatspi itself for the default context is given the library's context, so
// the connection is never on the default one. Any other caller (the accessibility bridge of a
// GTK library in the process) is passed through as it asked.
extern "C" __attribute__((visibility("default"))) void atspi_dbus_connection_setup_with_g_main(
    DBusConnection* connection, GMainContext* context) {
  using Setup = void (*)(DBusConnection*, GMainContext*);
  static const Setup library = reinterpret_cast<Setup>(dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
  if (!library) {
    kiv::accessibilityLogger().error("event=accessibility_connection_setup_missing");
    return;
  }
  Dl_info caller{};
  Dl_info own{};
  const bool fromTheLibrary = dladdr(__builtin_return_address(0), &caller) != 0 &&
                              dladdr(reinterpret_cast<void*>(library), &own) != 0 &&
                              caller.dli_fbase == own.dli_fbase;
  GMainContext* given = context;
  if (fromTheLibrary && (!context || context == g_main_context_default())) {
    if (GMainContext* libraryContext = kiv::libraryContext()) given = libraryContext;
  }
  library(connection, given);
  if (given != context) {
    dbus_connection_set_data(connection, kiv::movedConnectionSlot(), given, nullptr);
    ++kiv::connectionsGivenTheLibraryContext;
  }
}
