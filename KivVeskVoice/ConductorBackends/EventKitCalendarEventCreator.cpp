#include "KivVeskVoice/ConductorBackends/EventKitCalendarEventCreator.h"

#include "KivVeskVoice/ConductorBackends/CalendarEventCreationError.h"

namespace kiv {
namespace {

using EventCreationCall = ConductorAsyncCall<std::monostate, ConductorBackendError>;
using Status = CalendarStore::AuthorizationStatus;

// The one save, once the calendar is known to take it.
void saveInto(Executor& main, const std::shared_ptr<CalendarStore>& store, const ConductorCalendarEventPayload& payload,
              const std::optional<CalendarStore::Calendar>& calendar, const EventCreationCall& call) {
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
// store is brought back to `main` before the next step. What the store keeps or runs on its own
// thread holds it only weakly: the last reference let go there would end the store on its own
// thread, which cannot wait for itself, and one kept by the store would keep it forever.
void writeEvent(Executor& main, const std::shared_ptr<CalendarStore>& store,
                const ConductorCalendarEventPayload& payload, const EventCreationCall& call) {
  const auto& zone = payload.timeZoneIdentifier();
  if (!ConductorCalendarEventPayload::isKnownTimeZone(zone) || !store->knowsTimeZone(zone)) {
    call.fail(CalendarEventCreationError::invalidTimeZone);
    return;
  }
  store->defaultCalendarForNewEvents(
      [&main, weak = std::weak_ptr(store), payload, call](std::optional<CalendarStore::Calendar> calendar) {
        main.post([&main, weak, payload, call, calendar = std::move(calendar)] {
          // Gone with its creator: nothing is left to save into.
          if (const auto store = weak.lock()) saveInto(main, store, payload, calendar, call);
        });
      });
}

}  // namespace

EventKitCalendarEventCreator::EventKitCalendarEventCreator(Executor& main, std::shared_ptr<CalendarStore> store)
    : main_(main), store_(std::move(store)) {}

ConductorCancellationHandle EventKitCalendarEventCreator::create(const ConductorCalendarEventPayload& payload,
                                                                  Completion completion) {
  EventCreationCall call(main_, std::move(completion));
  switch (store_->eventAuthorizationStatus()) {
    case Status::notDetermined: {
      // The answer may come on any thread; the store is only touched again on `main`.
      Executor& main = main_;
      store_->requestWriteOnlyAccessToEvents(
          [&main, weak = std::weak_ptr(store_), payload, call](bool granted, std::optional<PlatformError> error) mutable {
            main.post([&main, weak = std::move(weak), payload = std::move(payload), call = std::move(call), granted,
                       error = std::move(error)] {
              const auto store = weak.lock();
              if (call.isCancelled() || !store) return;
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
