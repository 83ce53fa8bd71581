// The calendar event creator over the desktop's calendar service (Evolution Data Server), which
// each test starts on a private session bus by D-Bus activation. What was written is read back
// through libecal field by field, as a calendar application reads it.
#include "KivVeskVoice/ConductorBackends/CalendarEventCreationError.h"
#include "KivVeskVoice/ConductorBackends/EventKitCalendarEventCreator.h"
#include "KivVeskVoice/ConductorBackends/tests/BackendOutcome.h"
#include "common/ManualExecutor.h"
#include "platform/linux/EvolutionCalendarStore.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/PrivateCalendarService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kiv {
namespace {

using E = CalendarEventCreationError;
using Result = ConductorAsyncResult<std::monostate, ConductorBackendError>;
using testing::PrivateCalendarService;
using testing::StoredCalendarEvent;

// 2026-07-01 10:00 in Berlin (summer time, UTC+2).
const ConductorDate kBerlinMorning = conductorDate(1782892800000.0);
// 2026-07-02 00:00 in Berlin: the start of that day.
const ConductorDate kBerlinMidnight = conductorDate(1782943200000.0);

ConductorCalendarEventPayload payload(const std::string& title, ConductorDate start, double seconds, bool allDay,
                                      const std::string& zone = "Europe/Berlin") {
  return *ConductorCalendarEventPayload::make(title, start, addingSeconds(start, seconds), allDay, zone,
                                              allDay ? ConductorCalendarDurationSource::allDay
                                                     : ConductorCalendarDurationSource::spoken);
}

std::int64_t secondsOf(ConductorDate date) { return static_cast<std::int64_t>(millisecondsSince1970(date) / 1000); }

std::string creationOutcome(const std::optional<Result>& result) {
  return testing_support::describe(result, [](std::monostate) { return std::string("saved"); });
}

// What every event holds and nothing more: no alarm, place, notes or recurrence. The service
// dates its own records of when an event was made and changed.
void expectOnlyTheReviewedFields(const StoredCalendarEvent& event) {
  const std::set<std::string> allowed = {"UID", "DTSTAMP", "SUMMARY", "DTSTART", "DTEND", "CREATED", "LAST-MODIFIED"};
  for (const auto& name : event.properties) EXPECT_TRUE(allowed.contains(name)) << name;
  for (const char* name : {"UID", "DTSTAMP", "SUMMARY", "DTSTART", "DTEND"})
    EXPECT_EQ(std::count(event.properties.begin(), event.properties.end(), name), 1) << name;
  EXPECT_EQ(event.subcomponents, 0);
}

template <bool withService>
class OnPrivateBus : public ::testing::Test {
 protected:
  // Creates one event and waits for its answer (a real service: its first start takes a second).
  std::string create(const ConductorCalendarEventPayload& event) {
    std::optional<Result> got;
    creator.create(event, [&](Result r) { got = std::move(r); });
    main.runUntilIdle();
    testsupport::pumpUntil(main, [&] { return got.has_value(); }, std::chrono::seconds(60));
    return creationOutcome(got);
  }

  PrivateCalendarService service{withService};  // first: the store's thread ends before the bus
  ManualExecutor main;
  EventKitCalendarEventCreator creator{main, std::make_shared<EvolutionCalendarStore>()};
};
using EvolutionCalendar = OnPrivateBus<true>;
using EvolutionCalendarWithoutService = OnPrivateBus<false>;

TEST_F(EvolutionCalendar, TimedAllDayAndUnicodeEventsReadBackFieldByField) {
  struct Case {
    const char* name;
    ConductorCalendarEventPayload event;
    StoredCalendarEvent::Time start;
    StoredCalendarEvent::Time end;
  };
  // The zone's TZID is the one the calendar stores, and resolves back to the zone.
  const Case cases[] = {
      {"timed in Berlin", payload("Lunch with Anna", kBerlinMorning, 5400, false),
       {"20260701T100000", false, "", "Europe/Berlin", secondsOf(kBerlinMorning)},
       {"20260701T113000", false, "", "Europe/Berlin", secondsOf(kBerlinMorning) + 5400}},
      {"all day", payload("Holiday", kBerlinMidnight, 86400, true),
       {"20260702", true, "", "", 0},
       {"20260703", true, "", "", 0}},
      {"emoji and Japanese", payload("🎉 歓迎会 with 田中さん 🍣", kBerlinMorning, 1800, false, "Asia/Tokyo"),
       {"20260701T170000", false, "", "Asia/Tokyo", secondsOf(kBerlinMorning)},
       {"20260701T173000", false, "", "Asia/Tokyo", secondsOf(kBerlinMorning) + 1800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(create(c.event), "saved");
  }

  const auto stored = service.events();
  ASSERT_EQ(stored.size(), std::size(cases));
  std::set<std::string> uids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = std::find_if(stored.begin(), stored.end(),
                                    [&](const StoredCalendarEvent& e) { return e.summary == c.event.title(); });
    ASSERT_NE(found, stored.end());
    uids.insert(found->uid);
    for (const auto& [got, expected] : {std::pair{found->start, c.start}, std::pair{found->end, c.end}}) {
      EXPECT_EQ(got.value, expected.value);
      EXPECT_EQ(got.isDate, expected.isDate);
      EXPECT_EQ(got.zoneLocation, expected.zoneLocation);
      EXPECT_EQ(got.epochSeconds, expected.epochSeconds);
      // A date has no zone; a time names the one zone the calendar stores, by its own TZID.
      EXPECT_EQ(got.tzid.empty(), expected.isDate);
    }
    EXPECT_EQ(found->start.tzid, found->end.tzid);
    expectOnlyTheReviewedFields(*found);
  }
  EXPECT_EQ(uids.size(), std::size(cases));
  EXPECT_FALSE(uids.contains(""));
}

TEST_F(EvolutionCalendar, ReadOnlyDefaultCalendarWritesNothing) {
  // The birthdays calendar shows the contacts' birthdays and takes no events.
  service.setDefaultCalendar(PrivateCalendarService::birthdaysCalendar);
  EXPECT_EQ(create(payload("Lunch with Anna", kBerlinMorning, 3600, false)),
            localizedDescription(E::noWritableDefaultCalendar));
  EXPECT_TRUE(service.events(PrivateCalendarService::birthdaysCalendar).empty());
  EXPECT_TRUE(service.events(PrivateCalendarService::personalCalendar).empty());
}

TEST_F(EvolutionCalendar, UnknownZoneIsRefusedWithoutAskingTheCalendarService) {
  for (const char* zone : {"Mars/Olympus", "Europe/Berlinn"}) {
    SCOPED_TRACE(zone);
    Json json = payload("Lunch with Anna", kBerlinMorning, 3600, false).toJson();
    json["timeZoneIdentifier"] = zone;  // a decoded plan may carry any text here
    EXPECT_EQ(create(*ConductorCalendarEventPayload::fromJson(json)), localizedDescription(E::invalidTimeZone));
  }
  // Nobody asked for the source registry, so the bus never started it.
  EXPECT_FALSE(service.nameHasOwner(PrivateCalendarService::registryBusName));
}

TEST_F(EvolutionCalendarWithoutService, NoCalendarServiceOnTheBusIsNoWritableCalendar) {
  EXPECT_EQ(create(payload("Lunch with Anna", kBerlinMorning, 3600, false)),
            localizedDescription(E::noWritableDefaultCalendar));
}

}  // namespace
}  // namespace kiv
