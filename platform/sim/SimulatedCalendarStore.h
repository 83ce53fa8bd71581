#pragma once
// A calendar store whose status, access answer, default calendar and save error the test sets.
// It logs every call in order and keeps each saved event. A request is answered at once unless
// the test holds it, in which case answerHeldRequest() answers it later, from any thread.
#include "platform/CalendarStore.h"

#include <mutex>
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

  // A writable default calendar and permission to write.
  SimulatedCalendarStore();

  void setStatus(AuthorizationStatus status);
  // What the request answers; a granted answer moves the status to write-only, a refusal to denied.
  void setAccessAnswer(bool granted, std::optional<PlatformError> error = std::nullopt);
  void setHoldsRequests(bool holds);
  void setDefaultCalendar(std::optional<Calendar> calendar);
  void setSaveError(std::optional<PlatformError> error);

  // Answers the request held last; false when none is held.
  bool answerHeldRequest();

  // Calls in order: "authorizationStatus", "requestWriteOnlyAccess", "defaultCalendar", "save".
  std::vector<std::string> calls() const;
  std::vector<Saved> saved() const;

  AuthorizationStatus eventAuthorizationStatus() const override;
  void requestWriteOnlyAccessToEvents(AccessAnswer answer) override;
  std::optional<Calendar> defaultCalendarForNewEvents() const override;
  std::optional<PlatformError> saveEvent(const Event& event, Span span, bool commit) override;

 private:
  void log(std::string call) const;
  void deliver(AccessAnswer answer);

  mutable std::mutex mutex_;
  AuthorizationStatus status_ = AuthorizationStatus::writeOnly;
  bool granted_ = true;
  std::optional<PlatformError> requestError_;
  bool holdsRequests_ = false;
  std::optional<AccessAnswer> held_;
  std::optional<Calendar> defaultCalendar_;
  std::optional<PlatformError> saveError_;
  mutable std::vector<std::string> calls_;
  std::vector<Saved> saved_;
};

}  // namespace kiv
