#include "platform/linux/SessionBusNameWatch.h"

#include "common/Logger.h"
#include "platform/linux/GMainContextThread.h"
#include "platform/linux/SessionBusOnThread.h"

#include <gio/gio.h>

namespace kiv {
namespace {

const Logger& watchLogger() {
  static const Logger logger("SessionBusNameWatch");
  return logger;
}

}  // namespace

// Lives on the thread: every member is read and written there only.
struct SessionBusNameWatch::Bus {
  std::string name;
  std::function<void(bool)> report;
  GDBusConnection* connection = nullptr;
  guint watch = 0;

  ~Bus() {
    if (watch) g_bus_unwatch_name(watch);
    if (connection) {
      g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
      g_object_unref(connection);
    }
  }

  void connect() {
    GError* error = nullptr;
    connection = connectOwnSessionBus(nullptr, &error);
    if (!connection) {
      watchLogger().notice("event=session_bus_unavailable name=%s reason=%s", name.c_str(),
                           error ? error->message : "unknown");
      g_clear_error(&error);
      report(false);
      return;
    }
    // GIO answers once with the name's state now, then at each change; a closed connection
    // counts as the name vanishing.
    watch = g_bus_watch_name_on_connection(connection, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, &Bus::appeared,
                                           &Bus::vanished, this, nullptr);
  }

  static void appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    static_cast<Bus*>(data)->report(true);
  }
  static void vanished(GDBusConnection*, const gchar*, gpointer data) { static_cast<Bus*>(data)->report(false); }
};

SessionBusNameWatch::SessionBusNameWatch(Executor& main, std::string name, std::function<void(bool owned)> changed)
    : self_(std::make_shared<SessionBusNameWatch*>(this)),
      changed_(std::move(changed)),
      bus_(std::make_unique<Bus>()),
      thread_(std::make_unique<GMainContextThread>("kiv-name-watch")) {
  bus_->name = std::move(name);
  std::weak_ptr<SessionBusNameWatch*> self = self_;
  bus_->report = [&main, self](bool owned) {
    main.post([self, owned] {
      if (auto alive = self.lock(); alive && *alive && (*alive)->changed_) (*alive)->changed_(owned);
    });
  };
  thread_->post([bus = bus_.get()] { bus->connect(); });
}

SessionBusNameWatch::~SessionBusNameWatch() {
  *self_ = nullptr;
  self_.reset();
  // The bus goes on its own thread; one the thread did not reach is left behind.
  const std::string name = bus_->name;
  if (!deleteOnThreadThenEnd(thread_, bus_)) watchLogger().error("event=session_bus_watch_left name=%s", name.c_str());
}

}  // namespace kiv
