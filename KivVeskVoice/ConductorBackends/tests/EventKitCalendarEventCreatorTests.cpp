// The calendar event creator over a scripted store: the permission steps, the order of the
// checks, what is saved, errors that pass through unchanged, the hand-back of a late answer to
// the main executor, and the sentences.
#include "KivVeskVoice/ConductorBackends/CalendarEventCreationError.h"
#include "KivVeskVoice/ConductorBackends/EventKitCalendarEventCreator.h"
#include "KivVeskVoice/ConductorBackends/tests/BackendOutcome.h"
#include "common/ManualExecutor.h"
#include "platform/sim/SimulatedCalendarStore.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <thread>

namespace kiv {
namespace {

using E = CalendarEventCreationError;
using Status = CalendarStore::AuthorizationStatus;
using Result = ConductorAsyncResult<std::monostate, ConductorBackendError>;
using Calls = std::vector<std::string>;

const ConductorDate kEventStart = conductorDate(1767225600000.0);  // 2026-01-01 00:00 UTC
const PlatformError kRequestError{"EKErrorDomain", 29, "The request could not be shown."};
const PlatformError kSaveError{"EKErrorDomain", 3, "The calendar is read-only."};

// What a result says, as text, so a failing case prints the error's sentence.
std::string outcome(const std::optional<Result>& result) {
  return testing_support::describe(result, [](std::monostate) { return std::string("saved"); });
}
std::string outcome(E error) { return testing_support::sentence(error); }
std::string outcome(const PlatformError& error) { return testing_support::sentence(error); }
const std::string kSaved = "saved";

ConductorCalendarEventPayload dentist() {
  return *ConductorCalendarEventPayload::make("Dentist", kEventStart, addingSeconds(kEventStart, 1800), false,
                                              "Asia/Tokyo", ConductorCalendarDurationSource::spoken);
}

// A payload carried by a decoded plan may name a zone that no database knows.
ConductorCalendarEventPayload withZone(const std::string& zone) {
  Json json = dentist().toJson();
  json["timeZoneIdentifier"] = zone;
  return *ConductorCalendarEventPayload::fromJson(json);
}

class EventKitCalendarEventCreatorTest : public ::testing::Test {
 protected:
  void TearDown() override { VoiceL10n::setTable({}); }

  ConductorCancellationHandle start(const ConductorCalendarEventPayload& payload) {
    return creator.create(payload, [this](Result result) {
      ++answers;
      this->result = std::move(result);
    });
  }
  std::string create(const ConductorCalendarEventPayload& payload = dentist()) {
    start(payload);
    main.runUntilIdle();
    EXPECT_EQ(answers, 1);
    return outcome(result);
  }

  ManualExecutor main;
  std::shared_ptr<SimulatedCalendarStore> store = std::make_shared<SimulatedCalendarStore>();
  EventKitCalendarEventCreator creator{main, store};
  std::optional<Result> result;
  int answers = 0;
};

TEST_F(EventKitCalendarEventCreatorTest, PermissionDecidesWhetherToAskAndWhetherToSave) {
  struct Case {
    const char* name;
    Status status;
    bool granted;                        // the user's answer, when asked
    std::optional<PlatformError> error;  // the request's own failure, when asked
    std::string expected;
    Calls calls;
  };
  const Calls written = {"authorizationStatus", "defaultCalendar", "save"};
  const Calls askedAndWritten = {"authorizationStatus", "requestWriteOnlyAccess", "defaultCalendar", "save"};
  const Calls asked = {"authorizationStatus", "requestWriteOnlyAccess"};
  const Calls refused = {"authorizationStatus"};
  const Case cases[] = {
      {"write-only", Status::writeOnly, false, {}, kSaved, written},
      {"full access", Status::fullAccess, false, {}, kSaved, written},
      {"first use, granted", Status::notDetermined, true, {}, kSaved, askedAndWritten},
      {"first use, declined", Status::notDetermined, false, {}, outcome(E::permissionDenied), asked},
      {"first use, request failed", Status::notDetermined, true, kRequestError, outcome(kRequestError), asked},
      {"restricted", Status::restricted, true, {}, outcome(E::permissionRestricted), refused},
      {"denied", Status::denied, true, {}, outcome(E::permissionDenied), refused},
      {"unknown status", static_cast<Status>(7), true, {}, outcome(E::permissionDenied), refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scripted = std::make_shared<SimulatedCalendarStore>();
    EventKitCalendarEventCreator fresh{main, scripted};
    scripted->setStatus(c.status);
    scripted->setAccessAnswer(c.granted, c.error);
    std::optional<Result> got;
    fresh.create(dentist(), [&](Result r) { got = std::move(r); });
    main.runUntilIdle();
    EXPECT_EQ(outcome(got), c.expected);
    EXPECT_EQ(scripted->calls(), c.calls);
    EXPECT_EQ(scripted->saved().size(), c.expected == kSaved ? 1u : 0u);
  }
}

TEST_F(EventKitCalendarEventCreatorTest, SavesExactlyThePayloadIntoTheDefaultCalendarForThisEventAndCommits) {
  store->setDefaultCalendar(CalendarStore::Calendar{"work-7", "Work", true});
  ASSERT_EQ(create(), kSaved);
  const SimulatedCalendarStore::Saved expected{
      {"Dentist", kEventStart, addingSeconds(kEventStart, 1800), false, "Asia/Tokyo", "work-7"},
      CalendarStore::Span::thisEvent,
      true};
  EXPECT_EQ(store->saved(), std::vector{expected});
}

TEST_F(EventKitCalendarEventCreatorTest, AllDayEventKeepsItsFlagAndItsDates) {
  const ConductorDate end = addingSeconds(kEventStart, 86400);
  const auto allDay =
      *ConductorCalendarEventPayload::make("Holiday", kEventStart, end, true, "Europe/Berlin",
                                           ConductorCalendarDurationSource::allDay);
  ASSERT_EQ(create(allDay), kSaved);
  ASSERT_EQ(store->saved().size(), 1u);
  const auto& event = store->saved()[0].event;
  EXPECT_TRUE(event.isAllDay);
  EXPECT_EQ(event.startDate, kEventStart);
  EXPECT_EQ(event.endDate, end);
  EXPECT_EQ(event.timeZoneIdentifier, "Europe/Berlin");
}

TEST_F(EventKitCalendarEventCreatorTest, UnknownZoneIsRefusedBeforeTheCalendarIsLookedAt) {
  store->setDefaultCalendar(std::nullopt);  // would be the next refusal
  // The last one ICU knows, but the store's own zone data does not.
  store->setUnknownTimeZones({"America/Nuuk"});
  for (const char* zone : {"Mars/Olympus_Mons", "", "Asia/Tokio", "America/Nuuk"}) {
    SCOPED_TRACE(zone);
    answers = 0;
    EXPECT_EQ(create(withZone(zone)), outcome(E::invalidTimeZone));
  }
  EXPECT_EQ(store->calls(), Calls(4, "authorizationStatus"));
  EXPECT_TRUE(store->saved().empty());
}

TEST_F(EventKitCalendarEventCreatorTest, NoDefaultCalendarOrAReadOnlyOneWritesNothing) {
  for (auto calendar : {std::optional<CalendarStore::Calendar>{},
                        std::optional<CalendarStore::Calendar>{{"holidays", "Holidays", false}}}) {
    store->setDefaultCalendar(calendar);
    answers = 0;
    EXPECT_EQ(create(), outcome(E::noWritableDefaultCalendar));
  }
  EXPECT_TRUE(store->saved().empty());
  EXPECT_EQ(store->calls().back(), "defaultCalendar");
}

TEST_F(EventKitCalendarEventCreatorTest, SaveErrorComesThroughUnchanged) {
  store->setSaveError(kSaveError);
  EXPECT_EQ(create(), outcome(kSaveError));
}

TEST_F(EventKitCalendarEventCreatorTest, LateAnswerFromAnotherThreadIsHandledOnTheMainExecutor) {
  store->setStatus(Status::notDetermined);
  store->setHoldsRequests(true);
  start(dentist());
  main.runUntilIdle();
  EXPECT_EQ(answers, 0);

  std::thread user([&] { EXPECT_TRUE(store->answerHeldRequest()); });
  user.join();
  // Answered, but nothing past the permission happens until the main executor runs.
  EXPECT_EQ(store->calls(), (Calls{"authorizationStatus", "requestWriteOnlyAccess"}));
  store->setHoldsRequests(false);  // the calendar and the save answer at once
  main.runUntilIdle();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(outcome(result), kSaved);
  EXPECT_EQ(store->saved().size(), 1u);
}

TEST_F(EventKitCalendarEventCreatorTest, CancelledWhileWaitingAsksTheStoreNothingMore) {
  // Cancelled while the user is asked, or while the calendar is looked up: the late answer
  // writes nothing.
  const std::pair<Status, Calls> cases[] = {
      {Status::notDetermined, {"authorizationStatus", "requestWriteOnlyAccess"}},
      {Status::writeOnly, {"authorizationStatus", "defaultCalendar"}},
  };
  for (const auto& [status, calls] : cases) {
    auto scripted = std::make_shared<SimulatedCalendarStore>();
    EventKitCalendarEventCreator fresh{main, scripted};
    scripted->setStatus(status);
    scripted->setHoldsRequests(true);
    std::optional<Result> got;
    fresh.create(dentist(), [&](Result r) { got = std::move(r); }).cancel();
    ASSERT_TRUE(scripted->answerHeldRequest());
    main.runUntilIdle();
    EXPECT_EQ(outcome(got), "cancelled");
    EXPECT_EQ(scripted->calls(), calls);
    EXPECT_TRUE(scripted->saved().empty());
  }
}

TEST_F(EventKitCalendarEventCreatorTest, EachAnswerOfTheStoreIsHandledOnTheMainExecutor) {
  store->setHoldsRequests(true);
  start(dentist());
  main.runUntilIdle();
  EXPECT_EQ(store->calls(), (Calls{"authorizationStatus", "defaultCalendar"}));

  std::thread calendarService([&] { EXPECT_TRUE(store->answerHeldRequest()); });
  calendarService.join();
  EXPECT_EQ(store->calls().size(), 2u);  // the save waits for the main executor
  main.runUntilIdle();
  EXPECT_EQ(store->calls().back(), "save");
  EXPECT_EQ(answers, 0);

  std::thread saved([&] { EXPECT_TRUE(store->answerHeldRequest()); });
  saved.join();
  EXPECT_EQ(answers, 0);
  main.runUntilIdle();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(outcome(result), kSaved);
}

TEST(EventKitCalendarEventCreatorLifetime, AnAnswerTheStoreStillHoldsDoesNotKeepTheStore) {
  // A store that holds an answer (the user still asked, a calendar service still starting) must
  // go with its creator; an answer holding the store would keep it alive, or end it on the
  // store's own thread.
  for (const Status status : {Status::notDetermined, Status::writeOnly}) {
    SCOPED_TRACE(static_cast<int>(status));
    ManualExecutor main;
    std::weak_ptr<SimulatedCalendarStore> gone;
    {
      auto store = std::make_shared<SimulatedCalendarStore>();
      gone = store;
      store->setStatus(status);
      store->setHoldsRequests(true);
      EventKitCalendarEventCreator creator{main, store};
      creator.create(dentist(), [](Result) {});
      main.runUntilIdle();
      EXPECT_EQ(store->calls().size(), 2u);
    }
    EXPECT_TRUE(gone.expired());
    main.runUntilIdle();
  }
}

TEST_F(EventKitCalendarEventCreatorTest, SentencesComeThroughTheLocalizableTable) {
  const std::pair<E, const char*> sentences[] = {
      {E::permissionDenied, "Calendar access was not allowed. No event was created."},
      {E::permissionRestricted, "Calendar access is restricted on this Mac. No event was created."},
      {E::noWritableDefaultCalendar, "No writable default calendar is available. No event was created."},
      {E::invalidTimeZone, "The reviewed time zone is invalid. No event was created."},
  };
  for (const auto& [error, sentence] : sentences) EXPECT_EQ(localizedDescription(error), sentence);

  VoiceL10n::setTable({{"The reviewed time zone is invalid. No event was created.",
                        "Die geprüfte Zeitzone ist ungültig. Es wurde kein Termin erstellt."}});
  EXPECT_EQ(localizedDescription(E::invalidTimeZone),
            "Die geprüfte Zeitzone ist ungültig. Es wurde kein Termin erstellt.");
  EXPECT_EQ(localizedDescription(E::permissionDenied), "Calendar access was not allowed. No event was created.");
}

}  // namespace
}  // namespace kiv
