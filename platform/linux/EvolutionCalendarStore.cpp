#include "platform/linux/EvolutionCalendarStore.h"

#include "common/Logger.h"
#include "common/SerialQueue.h"

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <cmath>
#include <optional>
#include <utility>

namespace kiv {
namespace {

const Logger& calendarLog() {
  static const Logger logger("Calendar");
  return logger;
}

// What GLib reports, as the platform layer passes errors on.
PlatformError platformError(const GError* error) {
  return PlatformError{g_quark_to_string(error->domain), error->code, error->message};
}

// Our own error for a save that cannot start; EDS's errors are passed on as they are.
PlatformError storeError(std::int64_t code, std::string description) {
  return PlatformError{"KivVoice.EvolutionCalendarStore", code, std::move(description)};
}

template <class T>
struct GObjectPtr {
  T* object = nullptr;
  GObjectPtr() = default;
  explicit GObjectPtr(T* taken) : object(taken) {}
  GObjectPtr(GObjectPtr&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    std::swap(object, other.object);
    return *this;
  }
  ~GObjectPtr() {
    if (object) g_object_unref(object);
  }
  T* get() const { return object; }
  explicit operator bool() const { return object != nullptr; }
};

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() { g_clear_error(&error); }
  GError** out() {
    g_clear_error(&error);
    return &error;
  }
};

// The source registry on the session bus; none without a bus. GLib would end the whole program
// when the shared session bus closes: losing the calendar service must only fail the next call.
GObjectPtr<ESourceRegistry> connectRegistry(GCancellable* cancellable, ErrorHolder& error) {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, error.out()));
  if (!bus) return {};
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  return GObjectPtr<ESourceRegistry>(e_source_registry_new_sync(cancellable, error.out()));
}

// The zone's data as libical holds it, or none; owned by libical, never freed.
ICalTimezone* builtinZone(const std::string& identifier) {
  if (identifier.empty()) return nullptr;
  return i_cal_timezone_get_builtin_timezone(identifier.c_str());
}

// The instant's whole seconds; the parser's times never carry less than a minute.
time_t secondsOf(WallClockMilliseconds date) {
  return static_cast<time_t>(std::floor(millisecondsSince1970(date) / 1000.0));
}

// The instant's wall time in the zone, bound to the zone (libical converts to the zone's time
// but leaves the result marked UTC).
GObjectPtr<ICalTime> timeIn(WallClockMilliseconds date, ICalTimezone* zone) {
  GObjectPtr<ICalTime> local(i_cal_time_new_from_timet_with_zone(secondsOf(date), 0, zone));
  i_cal_time_set_timezone(local.get(), zone);
  return local;
}

// A DATE value: the instant's calendar day in the zone, bound to no zone.
GObjectPtr<ICalTime> dayIn(WallClockMilliseconds date, ICalTimezone* zone) {
  const auto local = timeIn(date, zone);
  GObjectPtr<ICalTime> day(i_cal_time_new_null_time());
  i_cal_time_set_date(day.get(), i_cal_time_get_year(local.get()), i_cal_time_get_month(local.get()),
                      i_cal_time_get_day(local.get()));
  i_cal_time_set_is_date(day.get(), TRUE);
  return day;
}

// The one event, with the properties every VEVENT must have (UID, DTSTAMP) and the reviewed ones.
GObjectPtr<ICalComponent> eventComponent(const CalendarStore::Event& event, ICalTimezone* zone) {
  GObjectPtr<ICalComponent> component(i_cal_component_new_vevent());
  gchar* uid = e_util_generate_uid();
  i_cal_component_set_uid(component.get(), uid);
  g_free(uid);
  GObjectPtr<ICalTime> now(i_cal_time_new_current_with_zone(i_cal_timezone_get_utc_timezone()));
  i_cal_component_set_dtstamp(component.get(), now.get());
  i_cal_component_set_summary(component.get(), event.title.c_str());
  if (event.isAllDay) {
    i_cal_component_set_dtstart(component.get(), dayIn(event.startDate, zone).get());
    i_cal_component_set_dtend(component.get(), dayIn(event.endDate, zone).get());
  } else {
    // A time bound to the zone: libical writes the zone's TZID beside it.
    i_cal_component_set_dtstart(component.get(), timeIn(event.startDate, zone).get());
    i_cal_component_set_dtend(component.get(), timeIn(event.endDate, zone).get());
  }
  return component;
}

}  // namespace

// The GLib side, touched only on the queue's thread (the cancellable from anywhere).
struct EvolutionCalendarStore::Service {
  Service() : context(g_main_context_new()), cancellable(g_cancellable_new()) {}
  ~Service() {
    g_cancellable_cancel(cancellable);
    queue.reset();  // runs what is queued, each call cut short, then ends the thread
    client = {};
    registry = {};
    g_object_unref(cancellable);
    g_main_context_unref(context);
  }

  // Runs `work` on the queue with the store's own main context as the thread's default, so that
  // what EDS delivers to its objects arrives there and nowhere else; delivers it before leaving.
  template <class Work>
  void run(Work work) {
    queue->async([this, work = std::move(work)]() mutable {
      g_main_context_push_thread_default(context);
      work();
      while (g_main_context_iteration(context, FALSE)) {
      }
      g_main_context_pop_thread_default(context);
    });
  }

  std::optional<Calendar> defaultCalendar();
  std::optional<PlatformError> save(const Event& event);
  // The calendar's client: the one kept from the lookup, or a new connection to it.
  GObjectPtr<ECalClient> clientFor(const std::string& uid, ErrorHolder& error);

  GMainContext* context;
  GCancellable* cancellable;
  GObjectPtr<ESourceRegistry> registry;
  GObjectPtr<ECalClient> client;  // of the last calendar found writable, until its save
  std::string clientUid;
  std::unique_ptr<SerialQueue> queue = std::make_unique<SerialQueue>("com.kivvoice.calendar-store");
};

std::optional<CalendarStore::Calendar> EvolutionCalendarStore::Service::defaultCalendar() {
  client = {};
  clientUid.clear();
  ErrorHolder error;
  // Every lookup asks afresh: the service may have started, or the default changed, since.
  registry = connectRegistry(cancellable, error);
  if (!registry) {
    calendarLog().notice("calendar=none reason=registry error=\"%s\"", error.error ? error.error->message : "");
    return std::nullopt;
  }
  // Without the service the registry is empty; the default's lookup would complain of it.
  GList* calendars = e_source_registry_list_sources(registry.get(), E_SOURCE_EXTENSION_CALENDAR);
  const bool anyCalendar = calendars != nullptr;
  g_list_free_full(calendars, g_object_unref);
  if (!anyCalendar) {
    calendarLog().notice("calendar=none reason=no-calendars");
    return std::nullopt;
  }
  GObjectPtr<ESource> source(e_source_registry_ref_default_calendar(registry.get()));
  if (!source) {
    calendarLog().notice("calendar=none reason=no-default");
    return std::nullopt;
  }
  // -1: no wait for a remote store to come online; a local calendar is connected at once.
  GObjectPtr<EClient> connected(
      e_cal_client_connect_sync(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), cancellable,
                                error.out()));
  if (!connected) {
    calendarLog().notice("calendar=none reason=connect error=\"%s\"", error.error ? error.error->message : "");
    return std::nullopt;
  }
  Calendar calendar{e_source_get_uid(source.get()), e_source_get_display_name(source.get()),
                    !e_client_is_readonly(connected.get())};
  calendarLog().info("calendar=found writable=%d", calendar.allowsContentModifications ? 1 : 0);
  if (calendar.allowsContentModifications) {
    client = GObjectPtr<ECalClient>(E_CAL_CLIENT(std::exchange(connected.object, nullptr)));
    clientUid = calendar.identifier;
  }
  return calendar;
}

GObjectPtr<ECalClient> EvolutionCalendarStore::Service::clientFor(const std::string& uid, ErrorHolder& error) {
  if (client && clientUid == uid) {
    clientUid.clear();
    return std::move(client);
  }
  client = {};
  if (!registry) registry = connectRegistry(cancellable, error);
  if (!registry) return {};
  GObjectPtr<ESource> source(e_source_registry_ref_source(registry.get(), uid.c_str()));
  if (!source) return {};
  return GObjectPtr<ECalClient>(E_CAL_CLIENT(e_cal_client_connect_sync(
      source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), cancellable, error.out())));
}

std::optional<PlatformError> EvolutionCalendarStore::Service::save(const Event& event) {
  ICalTimezone* zone = builtinZone(event.timeZoneIdentifier);
  if (!zone) return storeError(2, "The calendar does not know the time zone " + event.timeZoneIdentifier + ".");
  ErrorHolder error;
  auto calendarClient = clientFor(event.calendarIdentifier, error);
  registry = {};
  if (!calendarClient) {
    if (error.error) return platformError(error.error);
    return storeError(1, "The calendar is no longer available.");
  }
  auto component = eventComponent(event, zone);
  if (!event.isAllDay &&
      !e_cal_client_add_timezone_sync(calendarClient.get(), zone, cancellable, error.out())) {
    return platformError(error.error);
  }
  gchar* uid = nullptr;
  if (!e_cal_client_create_object_sync(calendarClient.get(), component.get(), E_CAL_OPERATION_FLAG_NONE, &uid,
                                       cancellable, error.out())) {
    return platformError(error.error);
  }
  g_free(uid);
  return std::nullopt;
}

EvolutionCalendarStore::EvolutionCalendarStore() : service_(std::make_unique<Service>()) {}

EvolutionCalendarStore::~EvolutionCalendarStore() = default;

bool EvolutionCalendarStore::knowsTimeZone(const std::string& identifier) const {
  return builtinZone(identifier) != nullptr;
}

void EvolutionCalendarStore::defaultCalendarForNewEvents(CalendarAnswer answer) {
  service_->run([service = service_.get(), answer = std::move(answer)] { answer(service->defaultCalendar()); });
}

void EvolutionCalendarStore::saveEvent(const Event& event, Span, bool, SaveAnswer answer) {
  // EDS writes a new event at once, and a new event is only ever this one occurrence.
  service_->run([service = service_.get(), event, answer = std::move(answer)] { answer(service->save(event)); });
}

}  // namespace kiv
