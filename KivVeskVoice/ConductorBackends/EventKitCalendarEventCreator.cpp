#include "KivVeskVoice/ConductorBackends/EventKitCalendarEventCreator.h"

#include "KivVeskVoice/ConductorBackends/CalendarEventCreationError.h"

namespace kiv {
namespace {

using Call = ConductorAsyncCall<std::monostate, ConductorBackendError>;
using Status = CalendarStore::AuthorizationStatus;

// The one save, once the calendar is known to take it.
void saveInto(Executor& main, const std::shared_ptr<CalendarStore>& store, const ConductorCalendarEventPayload& payload,
              const std::optional<CalendarStore::Calendar>& calendar, const Call& call) {
  if (call.isCancelled()) return;
  if (!calendar || !calendar->allowsContentModifications) {
    call.fail(CalendarEventCreationError::noWritableDefaultCalendar);
    return;
  }
  const CalendarStore::Event event{payload.title(),    payload.startDate(),          payload.endDate(),
                                   payload.isAllDay(), payload.timeZoneIdentifier(), calendar->identifier};
  store->saveEvent(event, CalendarStore::Span::thisEvent, true, [&main, call](std::optional<PlatformError> error) {
    main.post([call, error = std::move(error)] {
      if (error) call.fail(*error);
      else call.succeed(std::monostate{});
    });
  });
}

// Everything after permission: the zone, the calendar, one committed save. Each answer of the
// store is brought back to `main` before the next step.
void writeEvent(Executor& main, const std::shared_ptr<CalendarStore>& store,
                const ConductorCalendarEventPayload& payload, const Call& call) {
  const auto& zone = payload.timeZoneIdentifier();
  if (!ConductorCalendarEventPayload::isKnownTimeZone(zone) || !store->knowsTimeZone(zone)) {
    call.fail(CalendarEventCreationError::invalidTimeZone);
    return;
  }
  store->defaultCalendarForNewEvents([&main, store, payload, call](std::optional<CalendarStore::Calendar> calendar) {
    main.post([&main, store, payload, call, calendar = std::move(calendar)] {
      saveInto(main, store, payload, calendar, call);
    });
  });
}

}  // namespace

EventKitCalendarEventCreator::EventKitCalendarEventCreator(Executor& main, std::shared_ptr<CalendarStore> store)
    : main_(main), store_(std::move(store)) {}

ConductorCancellationHandle EventKitCalendarEventCreator::create(const ConductorCalendarEventPayload& payload,
                                                                  Completion completion) {
  Call call(main_, std::move(completion));
  switch (store_->eventAuthorizationStatus()) {
    case Status::notDetermined: {
      // The answer may come on any thread; the store is only touched again on `main`.
      Executor& main = main_;
      store_->requestWriteOnlyAccessToEvents(
          [&main, store = store_, payload, call](bool granted, std::optional<PlatformError> error) mutable {
            main.post([&main, store = std::move(store), payload = std::move(payload), call = std::move(call), granted,
                       error = std::move(error)] {
              if (call.isCancelled()) return;
              if (error) {
                call.fail(*error);
              } else if (!granted) {
                call.fail(CalendarEventCreationError::permissionDenied);
              } else {
                writeEvent(main, store, payload, call);
              }
            });
          });
      break;
    }
    case Status::restricted: call.fail(CalendarEventCreationError::permissionRestricted); break;
    case Status::fullAccess:
    case Status::writeOnly: writeEvent(main_, store_, payload, call); break;
    case Status::denied:
    default: call.fail(CalendarEventCreationError::permissionDenied); break;
  }
  return call.handle();
}

}  // namespace kiv
