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

void SimulatedCalendarStore::setUnknownTimeZones(std::set<std::string> zones) {
  std::lock_guard lock(mutex_);
  unknownZones_ = std::move(zones);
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

void SimulatedCalendarStore::answer(std::function<void()> reply) {
  {
    std::lock_guard lock(mutex_);
    if (holdsRequests_) {
      held_.push_back(std::move(reply));
      return;
    }
  }
  reply();
}

bool SimulatedCalendarStore::answerHeldRequest() {
  std::function<void()> reply;
  {
    std::lock_guard lock(mutex_);
    if (held_.empty()) return false;
    reply = std::move(held_.front());
    held_.pop_front();
  }
  reply();
  return true;
}

CalendarStore::AuthorizationStatus SimulatedCalendarStore::eventAuthorizationStatus() const {
  std::lock_guard lock(mutex_);
  log("authorizationStatus");
  return status_;
}

void SimulatedCalendarStore::requestWriteOnlyAccessToEvents(AccessAnswer answerAccess) {
  {
    std::lock_guard lock(mutex_);
    log("requestWriteOnlyAccess");
  }
  answer([this, answerAccess = std::move(answerAccess)] {
    bool granted = false;
    std::optional<PlatformError> error;
    {
      std::lock_guard lock(mutex_);
      granted = granted_ && !requestError_;
      error = requestError_;
      if (!error) status_ = granted ? AuthorizationStatus::writeOnly : AuthorizationStatus::denied;
    }
    answerAccess(granted, std::move(error));
  });
}

bool SimulatedCalendarStore::knowsTimeZone(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  return !unknownZones_.contains(identifier);
}

void SimulatedCalendarStore::defaultCalendarForNewEvents(CalendarAnswer answerCalendar) {
  std::optional<Calendar> calendar;
  {
    std::lock_guard lock(mutex_);
    log("defaultCalendar");
    calendar = defaultCalendar_;
  }
  answer([answerCalendar = std::move(answerCalendar), calendar = std::move(calendar)] { answerCalendar(calendar); });
}

void SimulatedCalendarStore::saveEvent(const Event& event, Span span, bool commit, SaveAnswer answerSave) {
  std::optional<PlatformError> error;
  {
    std::lock_guard lock(mutex_);
    log("save");
    error = saveError_;
  }
  // The event counts as written only once the answer is given, as a real store's save ends then.
  answer([this, event, span, commit, error = std::move(error), answerSave = std::move(answerSave)] {
    if (!error) {
      std::lock_guard lock(mutex_);
      saved_.push_back(Saved{event, span, commit});
    }
    answerSave(error);
  });
}

}  // namespace kiv
