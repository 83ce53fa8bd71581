#include "testsupport/PrivateCalendarService.h"

#include "testsupport/DesktopSession.h"

#include <gio/gio.h>
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace kiv::testing {
namespace {

// Where Debian's evolution-data-server declares its services for D-Bus activation.
const std::filesystem::path systemServices = "/usr/share/dbus-1/services";
const char* const calendarServices[] = {
    "org.gnome.evolution.dataserver.Sources5.service",      // the source registry
    "org.gnome.evolution.dataserver.Calendar8.service",     // the calendar factory
    "org.gnome.evolution.dataserver.AddressBook10.service",  // read by the birthdays calendar
};

template <class T>
struct Owned {
  T* object = nullptr;
  explicit Owned(T* taken) : object(taken) {}
  ~Owned() {
    if (object) g_object_unref(object);
  }
  Owned(Owned&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
  Owned& operator=(Owned&&) = delete;
  T* get() const { return object; }
  explicit operator bool() const { return object != nullptr; }
};

// A main context of the caller's own while the libecal objects of one call live: what EDS
// delivers to them arrives there and is run before the call returns, so that nothing keeps them
// (and with them this process's connection to the test's bus) alive past the test.
class OwnMainContext {
 public:
  OwnMainContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~OwnMainContext() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  OwnMainContext(const OwnMainContext&) = delete;
  OwnMainContext& operator=(const OwnMainContext&) = delete;

 private:
  GMainContext* context_;
};

[[noreturn]] void fail(const std::string& what, GError* error) {
  std::string message = what + (error ? std::string(": ") + error->message : std::string());
  g_clear_error(&error);
  throw std::runtime_error(message);
}

// The session bus as this process shares it, told not to end the process when the test's bus
// goes away before it does.
void keepProcessWhenTheBusCloses() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_object_unref(bus);
}

Owned<ESourceRegistry> registry() {
  keepProcessWhenTheBusCloses();
  GError* error = nullptr;
  Owned<ESourceRegistry> made(e_source_registry_new_sync(nullptr, &error));
  if (!made) fail("no source registry", error);
  return made;
}

std::string text(const char* value) { return value ? value : ""; }

StoredCalendarEvent::Time timeOf(ICalComponent* component, ICalPropertyKind kind, ECalClient* client) {
  StoredCalendarEvent::Time time;
  Owned<ICalProperty> property(i_cal_component_get_first_property(component, kind));
  if (!property) return time;
  Owned<ICalTime> value(kind == I_CAL_DTSTART_PROPERTY ? i_cal_property_get_dtstart(property.get())
                                                       : i_cal_property_get_dtend(property.get()));
  gchar* written = i_cal_time_as_ical_string(value.get());
  time.value = text(written);
  g_free(written);
  time.isDate = i_cal_time_is_date(value.get());
  Owned<ICalParameter> tzid(i_cal_property_get_first_parameter(property.get(), I_CAL_TZID_PARAMETER));
  if (tzid) time.tzid = text(i_cal_parameter_get_tzid(tzid.get()));
  if (!time.tzid.empty()) {
    ICalTimezone* zone = nullptr;
    GError* error = nullptr;
    if (!e_cal_client_get_timezone_sync(client, time.tzid.c_str(), &zone, nullptr, &error))
      fail("the calendar stores no zone " + time.tzid, error);
    time.zoneLocation = text(i_cal_timezone_get_location(zone));
    time.epochSeconds = static_cast<std::int64_t>(i_cal_time_as_timet_with_zone(value.get(), zone));
  }
  return time;
}

}  // namespace

PrivateCalendarService::PrivateCalendarService(bool withCalendarService) {
  char pattern[] = "/tmp/kiv-calendar-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make the calendar test folder");
  folder_ = pattern;
  try {
    for (const char* sub : {"home", "config", "data", "cache", "xdg", "services"})
      std::filesystem::create_directories(folder_ / sub);
    std::filesystem::permissions(folder_ / "xdg", std::filesystem::perms::owner_all);
    // The services the bus starts take this environment: their sources and events stay here.
    environment_.set("HOME", (folder_ / "home").string());
    environment_.set("XDG_CONFIG_HOME", (folder_ / "config").string());
    environment_.set("XDG_DATA_HOME", (folder_ / "data").string());
    environment_.set("XDG_CACHE_HOME", (folder_ / "cache").string());
    environment_.set("XDG_RUNTIME_DIR", (folder_ / "xdg").string());
    environment_.set("GSETTINGS_BACKEND", "memory");
    if (withCalendarService) {
      for (const char* name : calendarServices) {
        if (!std::filesystem::exists(systemServices / name))
          throw std::runtime_error(std::string("the calendar service is not installed: ") + name);
        std::filesystem::copy_file(systemServices / name, folder_ / "services" / name);
      }
    }
    std::ofstream(folder_ / "bus.conf") << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << (folder_ / "bus").string()
                                        << R"(</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)" << (folder_ / "services").string()
                                        << R"(</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    const BusDaemon bus =
        startBusDaemon({"--nosyslog", "--config-file=" + (folder_ / "bus.conf").string()}, folder_ / "dbus.log");
    pid_ = bus.pid;
    address_ = bus.address;
    environment_.set("DBUS_SESSION_BUS_ADDRESS", address_);
  } catch (...) {
    shutdown();
    throw;
  }
}

PrivateCalendarService::~PrivateCalendarService() { shutdown(); }

void PrivateCalendarService::shutdown() {
  // The services are the bus's children, and the calendar factory has children of its own.
  endProcessTree(pid_);
  pid_ = -1;
  environment_.restore();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
}

// Activated services are not the bus's children (it starts them detached): the bus says who
// owns each name.
std::vector<pid_t> PrivateCalendarService::runningServices(GDBusConnection* bus) {
  std::vector<pid_t> processes;
  for (const char* file : calendarServices) {
    const std::string name = std::filesystem::path(file).stem().string();
    GVariant* owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!owner) continue;  // not running
    guint32 pid = 0;
    g_variant_get(owner, "(u)", &pid);
    g_variant_unref(owner);
    processes.push_back(static_cast<pid_t>(pid));
  }
  return processes;
}

void PrivateCalendarService::setServiceOffered(bool offered) {
  const auto on = folder_ / "services";
  const auto off = folder_ / "services-off";
  std::filesystem::create_directories(off);
  for (const char* name : calendarServices) {
    if (offered && std::filesystem::exists(off / name)) std::filesystem::rename(off / name, on / name);
    if (!offered && std::filesystem::exists(on / name)) std::filesystem::rename(on / name, off / name);
  }
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) throw std::runtime_error("cannot reach the calendar test bus");
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReloadConfig", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  // End each running service with the helpers it started.
  if (!offered)
    for (pid_t process : runningServices(bus)) endProcessTree(process);
  g_object_unref(bus);
}

std::size_t PrivateCalendarService::signalServices(int signal) const {
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) return 0;
  std::vector<pid_t> processes = runningServices(bus);
  g_object_unref(bus);
  // The calendar factory serves each calendar from a helper process of its own.
  for (std::size_t i = 0; i < processes.size(); ++i)
    for (pid_t child : processChildren(processes[i])) processes.push_back(child);
  for (pid_t process : processes) ::kill(process, signal);
  return processes.size();
}

bool PrivateCalendarService::nameHasOwner(const std::string& name) const {
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

void PrivateCalendarService::setDefaultCalendar(const std::string& uid) const {
  OwnMainContext context;
  auto sources = registry();
  Owned<ESource> source(e_source_registry_ref_source(sources.get(), uid.c_str()));
  if (!source) throw std::runtime_error("no calendar " + uid);
  e_source_registry_set_default_calendar(sources.get(), source.get());
}

std::vector<StoredCalendarEvent> PrivateCalendarService::events(const std::string& calendarUid) const {
  OwnMainContext context;
  auto sources = registry();
  Owned<ESource> source(e_source_registry_ref_source(sources.get(), calendarUid.c_str()));
  if (!source) throw std::runtime_error("no calendar " + calendarUid);
  GError* error = nullptr;
  Owned<EClient> client(e_cal_client_connect_sync(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                  static_cast<guint32>(-1), nullptr, &error));
  if (!client) fail("cannot open calendar " + calendarUid, error);
  auto* calendar = E_CAL_CLIENT(client.get());
  GSList* components = nullptr;
  if (!e_cal_client_get_object_list_sync(calendar, "#t", &components, nullptr, &error))
    fail("cannot list the events of " + calendarUid, error);

  std::vector<StoredCalendarEvent> events;
  for (GSList* item = components; item; item = item->next) {
    auto* component = static_cast<ICalComponent*>(item->data);
    StoredCalendarEvent event;
    event.uid = text(i_cal_component_get_uid(component));
    event.summary = text(i_cal_component_get_summary(component));
    event.start = timeOf(component, I_CAL_DTSTART_PROPERTY, calendar);
    event.end = timeOf(component, I_CAL_DTEND_PROPERTY, calendar);
    for (ICalProperty* property = i_cal_component_get_first_property(component, I_CAL_ANY_PROPERTY); property;
         property = i_cal_component_get_next_property(component, I_CAL_ANY_PROPERTY)) {
      gchar* name = i_cal_property_get_property_name(property);
      event.properties.push_back(text(name));
      g_free(name);
      g_object_unref(property);
    }
    event.subcomponents = i_cal_component_count_components(component, I_CAL_ANY_COMPONENT);
    events.push_back(std::move(event));
  }
  g_slist_free_full(components, g_object_unref);
  return events;
}

}  // namespace kiv::testing
