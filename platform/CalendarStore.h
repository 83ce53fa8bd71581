#pragma once
// The user's calendars as far as creating one event needs them: the permission to write events,
// the zones the store can keep, the calendar new events go to, and a save. Nothing here reads
// existing events. Looking up the calendar and saving may wait on another program (a calendar
// service that is still starting), so both answer later rather than block their caller.
#include "common/WallClockMilliseconds.h"
#include "platform/PlatformError.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kiv {

class CalendarStore {
 public:
  // A store may report a value none of these name; callers treat it as a refusal.
  enum class AuthorizationStatus : std::int32_t {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    fullAccess = 3,
    writeOnly = 4,
  };

  struct Calendar {
    std::string identifier;
    std::string title;
    bool allowsContentModifications = false;

    friend bool operator==(const Calendar&, const Calendar&) = default;
  };

  // Exactly what a new event carries; nothing else (no location, notes, alarms, recurrence).
  struct Event {
    std::string title;
    WallClockMilliseconds startDate;
    WallClockMilliseconds endDate;
    bool isAllDay = false;
    std::string timeZoneIdentifier;
    std::string calendarIdentifier;

    friend bool operator==(const Event&, const Event&) = default;
  };

  // Which occurrences a save touches; a new single event only ever needs `thisEvent`.
  enum class Span : std::int32_t { thisEvent = 0, futureEvents = 1 };

  // Either the user's answer, or the error that kept the request from being asked.
  using AccessAnswer = std::function<void(bool granted, std::optional<PlatformError> error)>;
  // The calendar for new events; none when the user has none (or none can be reached).
  using CalendarAnswer = std::function<void(std::optional<Calendar> calendar)>;
  // None on success.
  using SaveAnswer = std::function<void(std::optional<PlatformError> error)>;

  virtual ~CalendarStore() = default;

  virtual AuthorizationStatus eventAuthorizationStatus() const = 0;
  // Asks for permission to add events without reading any. `answer` runs once, later, and on
  // any thread.
  virtual void requestWriteOnlyAccessToEvents(AccessAnswer answer) = 0;
  // Whether the store can keep an event's times in this zone (its own zone data may lack one
  // that ICU knows). Answers at once, without reaching any calendar.
  virtual bool knowsTimeZone(const std::string& identifier) const = 0;
  // `answer` runs once, later, and on any thread.
  virtual void defaultCalendarForNewEvents(CalendarAnswer answer) = 0;
  // Saves a new event; with `commit` it is written at once. `answer` runs once, later, and on
  // any thread.
  virtual void saveEvent(const Event& event, Span span, bool commit, SaveAnswer answer) = 0;
};

}  // namespace kiv
