#pragma once
// Writes one reviewed event into the default calendar, asking at most for permission to add
// events (never to read them). The steps run in a fixed order so that each refusal happens
// before anything later is touched: permission, then the event's time zone (known to ICU and to
// the store), then the default calendar, then one save of this one event, committed at once. It
// keeps nothing between events and never retries.
#include "KivVeskVoice/ConductorContracts/CalendarEventCreating.h"
#include "common/Executor.h"
#include "platform/CalendarStore.h"

#include <memory>

namespace kiv {

class EventKitCalendarEventCreator final : public CalendarEventCreating {
 public:
  // `main` is the executor the creator is called on; it must outlive every creation in flight.
  EventKitCalendarEventCreator(Executor& main, std::shared_ptr<CalendarStore> store);

  // The waits are for the user's answer to the permission request, the store's default calendar
  // and the save; each answer is brought back to `main` before anything else is looked at. Once
  // cancelled, nothing more is asked of the store.
  ConductorCancellationHandle create(const ConductorCalendarEventPayload& payload, Completion completion) override;

 private:
  Executor& main_;
  std::shared_ptr<CalendarStore> store_;
};

}  // namespace kiv
