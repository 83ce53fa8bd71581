#include "platform/sim/SimulatedCalendarStore.h"

namespace kiv {

SimulatedCalendarStore::SimulatedCalendarStore()
    : defaultCalendar_(Calendar{"calendar-home", "Home", true}) {}

void SimulatedCalendarStore::setStatus(AuthorizationStatus status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void SimulatedCalendarStore::setAccessAnswer(bool granted, std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  granted_ = granted;
  requestError_ = std::move(error);
}

void SimulatedCalendarStore::setHoldsRequests(bool holds) {
  std::lock_guard lock(mutex_);
  holdsRequests_ = holds;
}

void SimulatedCalendarStore::setDefaultCalendar(std::optional<Calendar> calendar) {
  std::lock_guard lock(mutex_);
  defaultCalendar_ = std::move(calendar);
}

void SimulatedCalendarStore::setSaveError(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  saveError_ = std::move(error);
}

void SimulatedCalendarStore::log(std::string call) const { calls_.push_back(std::move(call)); }

std::vector<std::string> SimulatedCalendarStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<SimulatedCalendarStore::Saved> SimulatedCalendarStore::saved() const {
  std::lock_guard lock(mutex_);
  return saved_;
}

CalendarStore::AuthorizationStatus SimulatedCalendarStore::eventAuthorizationStatus() const {
  std::lock_guard lock(mutex_);
  log("authorizationStatus");
  return status_;
}

void SimulatedCalendarStore::requestWriteOnlyAccessToEvents(AccessAnswer answer) {
  {
    std::lock_guard lock(mutex_);
    log("requestWriteOnlyAccess");
    if (holdsRequests_) {
      held_ = std::move(answer);
      return;
    }
  }
  deliver(std::move(answer));
}

bool SimulatedCalendarStore::answerHeldRequest() {
  std::optional<AccessAnswer> answer;
  {
    std::lock_guard lock(mutex_);
    answer.swap(held_);
  }
  if (!answer) return false;
  deliver(std::move(*answer));
  return true;
}

void SimulatedCalendarStore::deliver(AccessAnswer answer) {
  bool granted = false;
  std::optional<PlatformError> error;
  {
    std::lock_guard lock(mutex_);
    granted = granted_ && !requestError_;
    error = requestError_;
    if (!error) status_ = granted ? AuthorizationStatus::writeOnly : AuthorizationStatus::denied;
  }
  // Outside the lock, as a real store answers from its own thread.
  answer(granted, std::move(error));
}

std::optional<CalendarStore::Calendar> SimulatedCalendarStore::defaultCalendarForNewEvents() const {
  std::lock_guard lock(mutex_);
  log("defaultCalendar");
  return defaultCalendar_;
}

std::optional<PlatformError> SimulatedCalendarStore::saveEvent(const Event& event, Span span, bool commit) {
  std::lock_guard lock(mutex_);
  log("save");
  if (saveError_) return saveError_;
  saved_.push_back(Saved{event, span, commit});
  return std::nullopt;
}

}  // namespace kiv
