#pragma once
// The user's calendars through Evolution Data Server (EDS), the calendar store that GNOME
// Calendar, Evolution and the GNOME clock show, on the session bus. Linux asks no calendar
// permission, so the status is write-only and no request is ever made. The calendar for new
// events is the source registry's default calendar (the built-in "Personal" one unless the user
// chose another); none, one whose client is read-only, or no calendar service on the bus
// answers no calendar. A save writes exactly one VEVENT (summary, start, end; all-day events as
// DATE values) and nothing else. Its zone is added to the calendar first and the times refer to
// it by the TZID the calendar stores; EDS's own error comes back unchanged.
//
// Every EDS call runs on the store's own thread, since a calendar service that is still starting
// takes a second or more: answers come from that thread. The client of a calendar found writable
// is kept for the save that follows, then let go.
#include "platform/CalendarStore.h"

#include <memory>

namespace kiv {

class EvolutionCalendarStore final : public CalendarStore {
 public:
  EvolutionCalendarStore();
  // Cancels what EDS is still doing for us, then waits for the store's thread.
  ~EvolutionCalendarStore() override;
  EvolutionCalendarStore(const EvolutionCalendarStore&) = delete;
  EvolutionCalendarStore& operator=(const EvolutionCalendarStore&) = delete;

  AuthorizationStatus eventAuthorizationStatus() const override { return AuthorizationStatus::writeOnly; }
  void requestWriteOnlyAccessToEvents(AccessAnswer answer) override { answer(true, std::nullopt); }
  // The zones of libical, which writes the calendar's VTIMEZONE.
  bool knowsTimeZone(const std::string& identifier) const override;
  void defaultCalendarForNewEvents(CalendarAnswer answer) override;
  void saveEvent(const Event& event, Span span, bool commit, SaveAnswer answer) override;

 private:
  struct Service;
  std::unique_ptr<Service> service_;
};

}  // namespace kiv
