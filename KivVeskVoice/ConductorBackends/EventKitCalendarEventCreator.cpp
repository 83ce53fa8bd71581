#include "KivVeskVoice/ConductorBackends/EventKitCalendarEventCreator.h"

#include "KivVeskVoice/ConductorBackends/CalendarEventCreationError.h"

namespace kiv {
namespace {

using Call = ConductorAsyncCall<std::monostate, ConductorBackendError>;
using Status = CalendarStore::AuthorizationStatus;

// Everything after permission: the zone, the calendar, one committed save.
void writeEvent(CalendarStore& store, const ConductorCalendarEventPayload& payload, const Call& call) {
  if (!ConductorCalendarEventPayload::isKnownTimeZone(payload.timeZoneIdentifier())) {
    call.fail(CalendarEventCreationError::invalidTimeZone);
    return;
  }
  const auto calendar = store.defaultCalendarForNewEvents();
  if (!calendar || !calendar->allowsContentModifications) {
    call.fail(CalendarEventCreationError::noWritableDefaultCalendar);
    return;
  }
  const CalendarStore::Event event{payload.title(),    payload.startDate(),          payload.endDate(),
                                   payload.isAllDay(), payload.timeZoneIdentifier(), calendar->identifier};
  if (auto error = store.saveEvent(event, CalendarStore::Span::thisEvent, true)) {
    call.fail(std::move(*error));
    return;
  }
  call.succeed(std::monostate{});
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
            main.post([store = std::move(store), payload = std::move(payload), call = std::move(call), granted,
                       error = std::move(error)] {
              if (call.isCancelled()) return;
              if (error) {
                call.fail(*error);
              } else if (!granted) {
                call.fail(CalendarEventCreationError::permissionDenied);
              } else {
                writeEvent(*store, payload, call);
              }
            });
          });
      break;
    }
    case Status::restricted: call.fail(CalendarEventCreationError::permissionRestricted); break;
    case Status::fullAccess:
    case Status::writeOnly: writeEvent(*store_, payload, call); break;
    case Status::denied:
    default: call.fail(CalendarEventCreationError::permissionDenied); break;
  }
  return call.handle();
}

}  // namespace kiv
