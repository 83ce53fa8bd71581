#pragma once
// The executor's seam to the calendar: write one reviewed event into the user's default
// calendar. A refusal before anything is written is the creator's own error; any other failure
// (the permission request's, the save's) comes through as the calendar reported it, so the
// executor can tell "blocked" from "failed".
#include "KivVeskVoice/ConductorContracts/ConductorAsync.h"
#include "KivVeskVoice/ConductorContracts/ConductorBackendError.h"
#include "conductorcore/ConductorCalendarEventPayload.h"

#include <variant>

namespace kiv {

class CalendarEventCreating {
 public:
  // A value only says the event was saved.
  using Completion = ConductorAsyncCompletion<std::monostate, ConductorBackendError>;
  virtual ~CalendarEventCreating() = default;
  // Call on the main executor; `completion` runs there later, exactly once.
  virtual ConductorCancellationHandle create(const ConductorCalendarEventPayload& payload, Completion completion) = 0;
};

}  // namespace kiv
