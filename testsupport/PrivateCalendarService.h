#pragma once
// The desktop's calendar service (Evolution Data Server) on a session bus private to one test:
// its own HOME and XDG folders, GSettings in memory, and a bus whose only services are the
// calendar service's, started by D-Bus activation when first asked for. Without the service the
// bus offers nothing at all, as on a desktop that has none. While the object lives, the process's
// environment points at them; the old values come back afterwards. The bus and every service it
// started are ended by their process ids.
//
// Events are read back through libecal, as any calendar application would.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ScopedEnvironment.h"

struct _GDBusConnection;

namespace kiv::testing {

// One stored VEVENT, its times resolved through the zone the calendar stores for their TZID.
struct StoredCalendarEvent {
  std::string uid;
  std::string summary;
  struct Time {
    std::string value;  // as written: "20260701" for a date, "20260701T100000" for a time
    bool isDate = false;
    std::string tzid;  // the TZID parameter, empty when there is none
    std::string zoneLocation;  // of the zone the calendar stores for the TZID ("Europe/Berlin")
    std::int64_t epochSeconds = 0;  // a time only: the instant, through that zone
  };
  Time start;
  Time end;
  std::vector<std::string> properties;  // every property's name, in order
  int subcomponents = 0;               // alarms and the like
};

class PrivateCalendarService {
 public:
  // The calendar service's own built-in sources.
  static constexpr const char* personalCalendar = "system-calendar";
  static constexpr const char* birthdaysCalendar = "birthdays";
  static constexpr const char* registryBusName = "org.gnome.evolution.dataserver.Sources5";

  // Throws std::runtime_error when the bus cannot be started (or, with the service, when its
  // files are not installed).
  explicit PrivateCalendarService(bool withCalendarService = true);
  ~PrivateCalendarService();
  PrivateCalendarService(const PrivateCalendarService&) = delete;
  PrivateCalendarService& operator=(const PrivateCalendarService&) = delete;

  const std::string& busAddress() const { return address_; }
  // Whether the name has an owner on the bus now; the registry's shows whether anyone asked.
  bool nameHasOwner(const std::string& name) const;

  // Without the service, the bus stops offering it and every service it started ends; with it,
  // the next call starts them again (as a desktop's first calendar use does).
  void setServiceOffered(bool offered);
  // Stops (SIGSTOP) or resumes (SIGCONT) the running calendar services and the helpers they
  // started, as a hung calendar service is stopped; how many processes that reached.
  std::size_t signalServices(int signal) const;

  // Makes the source the default calendar for new events, as a calendar application's setting
  // would (in this process's GSettings).
  void setDefaultCalendar(const std::string& uid) const;
  // Every event of the calendar, read back through libecal.
  std::vector<StoredCalendarEvent> events(const std::string& calendarUid = personalCalendar) const;

 private:
  void shutdown();
  // The processes that own the calendar services' names on `bus` now.
  static std::vector<pid_t> runningServices(_GDBusConnection* bus);

  std::filesystem::path folder_;
  ScopedEnvironment environment_;
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace kiv::testing
