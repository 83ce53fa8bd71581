#pragma once
// The user's calendars as far as creating one event needs them: the permission to write events,
// the calendar new events go to, and a save. Nothing here reads existing events.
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

  virtual ~CalendarStore() = default;

  virtual AuthorizationStatus eventAuthorizationStatus() const = 0;
  // Asks for permission to add events without reading any. `answer` runs once, later, and on
  // any thread.
  virtual void requestWriteOnlyAccessToEvents(AccessAnswer answer) = 0;
  // None when the user has no calendar for new events.
  virtual std::optional<Calendar> defaultCalendarForNewEvents() const = 0;
  // Saves a new event; with `commit` it is written at once. None on success.
  virtual std::optional<PlatformError> saveEvent(const Event& event, Span span, bool commit) = 0;
};

}  // namespace kiv
