#pragma once
// A calendar store whose status, access answer, known zones, default calendar and save error the
// test sets. It logs every call in order and keeps each saved event. A call is answered at once
// unless the test holds calls, in which case answerHeldRequest() answers the oldest held one
// later, from any thread.
#include "platform/CalendarStore.h"

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kiv {

class SimulatedCalendarStore : public CalendarStore {
 public:
  struct Saved {
    Event event;
    Span span = Span::thisEvent;
    bool commit = false;
    friend bool operator==(const Saved&, const Saved&) = default;
  };

  // A writable default calendar, permission to write, and every zone known.
  SimulatedCalendarStore();

  void setStatus(AuthorizationStatus status);
  // What the request answers; a granted answer moves the status to write-only, a refusal to denied.
  void setAccessAnswer(bool granted, std::optional<PlatformError> error = std::nullopt);
  // Holds the access request, the calendar lookup and the save until answerHeldRequest().
  void setHoldsRequests(bool holds);
  void setUnknownTimeZones(std::set<std::string> zones);
  void setDefaultCalendar(std::optional<Calendar> calendar);
  void setSaveError(std::optional<PlatformError> error);

  // Answers the oldest held call; false when none is held.
  bool answerHeldRequest();

  // Calls in order: "authorizationStatus", "requestWriteOnlyAccess", "defaultCalendar", "save".
  std::vector<std::string> calls() const;
  std::vector<Saved> saved() const;

  AuthorizationStatus eventAuthorizationStatus() const override;
  void requestWriteOnlyAccessToEvents(AccessAnswer answer) override;
  bool knowsTimeZone(const std::string& identifier) const override;
  void defaultCalendarForNewEvents(CalendarAnswer answer) override;
  void saveEvent(const Event& event, Span span, bool commit, SaveAnswer answer) override;

 private:
  void log(std::string call) const;
  // Runs `reply` now, outside the lock as a real store answers from its own thread, or holds it.
  void answer(std::function<void()> reply);

  mutable std::mutex mutex_;
  AuthorizationStatus status_ = AuthorizationStatus::writeOnly;
  bool granted_ = true;
  std::optional<PlatformError> requestError_;
  bool holdsRequests_ = false;
  std::deque<std::function<void()>> held_;
  std::set<std::string> unknownZones_;
  std::optional<Calendar> defaultCalendar_;
  std::optional<PlatformError> saveError_;
  mutable std::vector<std::string> calls_;
  std::vector<Saved> saved_;
};

}  // namespace kiv
