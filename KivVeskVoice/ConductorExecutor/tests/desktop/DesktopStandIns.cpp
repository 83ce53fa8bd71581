#include "KivVeskVoice/ConductorExecutor/tests/desktop/DesktopStandIns.h"

#include <stdexcept>

namespace kiv::testing {

StandInService::StandInService(const std::string& busAddress, std::string busName, std::string objectPath,
                               std::string introspection)
    : busName_(std::move(busName)), objectPath_(std::move(objectPath)) {
  thread_ = std::thread([this, busAddress, introspection] { run(busAddress, introspection); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ready_; });
  if (!failure_.empty()) {
    lock.unlock();
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    throw std::runtime_error(failure_);
  }
}

StandInService::~StandInService() {
  // Held calls are answered before the service goes, so that no caller waits on them.
  GSource* stop = g_idle_source_new();
  g_source_set_callback(
      stop,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<StandInService*>(data);
        for (auto* invocation : self->held_)
          g_dbus_method_invocation_return_dbus_error(invocation, "org.kivvoice.Test.Ended", "The stand-in ended.");
        self->held_.clear();
        g_main_loop_quit(self->loop_);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(stop, context_);
  g_source_unref(stop);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void StandInService::run(const std::string& busAddress, const std::string& introspection) {
  g_main_context_push_thread_default(context_);
  auto fail = [this](std::string why) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(why);
    ready_ = true;
    changed_.notify_all();
  };
  GError* error = nullptr;
  connection_ = g_dbus_connection_new_for_address_sync(
      busAddress.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  GDBusNodeInfo* node = connection_ ? g_dbus_node_info_new_for_xml(introspection.c_str(), &error) : nullptr;
  static const GDBusInterfaceVTable vtable = {methodCalled, nullptr, nullptr, {}};
  const guint registration =
      node ? g_dbus_connection_register_object(connection_, objectPath_.c_str(), node->interfaces[0], &vtable, this,
                                               nullptr, &error)
           : 0;
  GVariant* owned = registration ? g_dbus_connection_call_sync(
                                       connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "RequestName",
                                       g_variant_new("(su)", busName_.c_str(), 4u /* do not queue */),
                                       G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
                                 : nullptr;
  guint32 reply = 0;
  if (owned) {
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
  }
  if (reply != 1) {
    fail(std::string("the stand-in cannot own ") + busName_ + (error ? std::string(": ") + error->message : ""));
  } else {
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
      changed_.notify_all();
    }
    g_main_loop_run(loop_);
  }
  g_clear_error(&error);
  if (registration) g_dbus_connection_unregister_object(connection_, registration);
  if (node) g_dbus_node_info_unref(node);
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
}

void StandInService::methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StandInService*>(data);
  Call call{method, {}};
  if (g_variant_n_children(parameters) > 0) {
    GVariant* first = g_variant_get_child_value(parameters, 0);
    if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING_ARRAY)) {
      gsize count = 0;
      const gchar** strings = g_variant_get_strv(first, &count);
      for (gsize i = 0; i < count; ++i) call.strings.emplace_back(strings[i]);
      g_free(strings);
    }
    g_variant_unref(first);
  }
  Answer answer = Answer::reply;
  {
    std::lock_guard lock(self->mutex_);
    if (auto it = self->answers_.find(method); it != self->answers_.end()) answer = it->second;
    self->calls_.push_back(std::move(call));
    self->changed_.notify_all();
  }
  switch (answer) {
    case Answer::reply:
      if (std::string(method) == "GetInitialResultSet") {
        const gchar* none[] = {nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", none));
      } else {
        g_dbus_method_invocation_return_value(invocation, nullptr);
      }
      break;
    case Answer::error:
      g_dbus_method_invocation_return_dbus_error(invocation, "org.kivvoice.Test.Refused", "Refused by the test.");
      break;
    case Answer::hold: self->held_.push_back(invocation); break;
  }
}

void StandInService::setAnswer(const std::string& method, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[method] = answer;
}

std::vector<StandInService::Call> StandInService::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool StandInService::waitForCalls(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
}

}  // namespace kiv::testing
