#pragma once
// The calendar command parser as the coordinator holds it, so that the coordinator can ask it
// first without linking the back-ends: a spoken command either creates exactly one event, is no
// calendar write at all, or is one whose details cannot be pinned down.
#include "conductorcore/ConductorCalendarEventPayload.h"
#include "conductorcore/ConductorDate.h"

#include <string_view>
#include <variant>

namespace kiv {

struct CalendarEventCommandParseResult {
  // The command asks for exactly this event; its start lies from 60 s before the instant of the
  // parse to 732 days after it, and it lasts from 300 s to one day.
  struct Event {
    ConductorCalendarEventPayload payload;
    friend bool operator==(const Event&, const Event&) = default;
  };
  // Planning goes on with the other planners.
  struct NotCalendarIntent {
    friend bool operator==(const NotCalendarIntent&, const NotCalendarIntent&) = default;
  };
  // A calendar write whose details are missing, unclear or out of bounds: planning ends.
  struct NeedsClarification {
    friend bool operator==(const NeedsClarification&, const NeedsClarification&) = default;
  };
  std::variant<Event, NotCalendarIntent, NeedsClarification> value;

  friend bool operator==(const CalendarEventCommandParseResult&, const CalendarEventCommandParseResult&) = default;
};

class CalendarEventCommandParsing {
 public:
  virtual ~CalendarEventCommandParsing() = default;
  // `localeIdentifier` is the recognition locale (such as "ja-JP"); `now` the present instant.
  // Never fails: every refusal is one of the two non-event results. In one time zone the same
  // arguments always give the same result.
  virtual CalendarEventCommandParseResult parse(std::string_view transcript, std::string_view localeIdentifier,
                                                ConductorDate now) const = 0;
};

}  // namespace kiv
