#include "platform/linux/DesktopNotification.h"

#include <gio/gio.h>

namespace kiv {

bool showDesktopNotification(const std::string& application, const std::string& summary, const std::string& body,
                             std::chrono::milliseconds patience) {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return false;
  // Connecting has no time-out of its own: a cancellable fired from a timer on a private
  // context bounds it together with the call.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  GSource* timer = g_timeout_source_new(static_cast<guint>(patience.count()));
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        g_cancellable_cancel(static_cast<GCancellable*>(data));
        return G_SOURCE_REMOVE;
      },
      cancellable, nullptr);
  g_source_attach(timer, context);

  struct Run {
    GMainContext* context;
    GDBusConnection* bus = nullptr;
    GVariant* reply = nullptr;
    bool done = false;
  } run{context};
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* run = static_cast<Run*>(data);
        run->bus = g_dbus_connection_new_for_address_finish(result, nullptr);
        run->done = true;
      },
      &run);
  while (!run.done && !g_cancellable_is_cancelled(cancellable)) g_main_context_iteration(context, TRUE);
  if (run.bus && !g_cancellable_is_cancelled(cancellable)) {
    run.done = false;
    g_dbus_connection_call(
        run.bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "Notify",
        g_variant_new("(susssasa{sv}i)", application.c_str(), 0u, "", summary.c_str(), body.c_str(), nullptr, nullptr,
                      -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(patience.count()), cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* run = static_cast<Run*>(data);
          run->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          run->done = true;
        },
        &run);
    while (!run.done && !g_cancellable_is_cancelled(cancellable)) g_main_context_iteration(context, TRUE);
  }
  // A step that outlived the bound may still answer later; its callback would run only on this
  // context, which nobody iterates again, so `run` is not touched after this.
  const bool shown = run.done && run.reply != nullptr;
  if (run.reply) g_variant_unref(run.reply);
  if (run.bus) {
    g_dbus_connection_close_sync(run.bus, nullptr, nullptr);
    g_object_unref(run.bus);
  }
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return shown;
}

DesktopNotices::DesktopNotices(std::string application, std::chrono::milliseconds patience)
    : application_(std::move(application)), patience_(patience) {}

DesktopNotices::~DesktopNotices() {
  std::lock_guard lock(mutex_);
  for (std::thread& thread : threads_) thread.join();
}

void DesktopNotices::send(std::string summary, std::string body, Answered answered) {
  std::lock_guard lock(mutex_);
  threads_.emplace_back([this, summary = std::move(summary), body = std::move(body), answered = std::move(answered)] {
    const bool shown = showDesktopNotification(application_, summary, body, patience_);
    if (shown) ++shown_;
    if (answered) answered(shown);
  });
}

}  // namespace kiv
