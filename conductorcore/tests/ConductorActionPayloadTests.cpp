#include "conductorcore/ConductorActionInput.h"
#include "conductorcore/ConductorCalendarEventPayload.h"

#include "ConductorTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

namespace kiv {
namespace {

using testing_support::atMs;
using testing_support::kNowMs;

using testing_support::repeat;

TEST(ConductorActionInput, BoundsInBytesAndRefusedScalars) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"one space", " ", true},
      {"8192 bytes", repeat("a", 8192), true},
      {"8193 bytes", repeat("a", 8193), false},
      {"2731 three-byte scalars", repeat("あ", 2731), false},  // 8193 bytes, fewer than 8192 scalars
      {"2730 three-byte scalars", repeat("あ", 2730), true},
      {"tabs and line feeds", "\tline one\nline two\t", true},
      {"carriage return", "a\rb", false},
      {"nul", std::string("a\0b", 3), false},
      {"delete", "a\x7F", false},
      {"zero-width space", "a\u200Bb", false},
      {"right-to-left override", "a\u202Eb", false},
      {"first strong isolate", "a\u2068b", false},
      {"not UTF-8", "a\xC3", false},
  };
  for (const auto& c : cases) {
    auto input = ConductorActionInput::make(ConductorActionInputSource::selectedText, c.text);
    EXPECT_EQ(input.has_value(), c.ok) << c.name;
    if (input) {
      EXPECT_EQ(input->text(), c.text) << c.name;  // kept exactly, never trimmed
    } else {
      EXPECT_EQ(input.error(), ConductorActionPlanError::invalidInput) << c.name;
    }
  }
}

TEST(ConductorActionInput, JsonFormAndUnvalidatedDecoding) {
  auto input = *ConductorActionInput::make(ConductorActionInputSource::selectedText, "a/b");
  EXPECT_EQ(canonicalJson(input.toJson()), R"({"source":"selectedText","text":"a/b"})");
  auto decoded = ConductorActionInput::fromJson(*parseJson(R"({"source":"selectedText","text":""})"));
  ASSERT_TRUE(decoded);  // decoding checks types only
  EXPECT_EQ(decoded->text(), "");
  EXPECT_FALSE(ConductorActionInput::fromJson(*parseJson(R"({"source":"clipboard","text":"x"})")));
}

struct EventRequest {
  std::string title = "Dentist";
  double startMs = kNowMs + 3600e3;
  double endMs = kNowMs + 5400e3;
  bool isAllDay = false;
  std::string zone = "Europe/Berlin";
  ConductorCalendarDurationSource duration = ConductorCalendarDurationSource::defaultThirtyMinutes;

  auto make() const {
    return ConductorCalendarEventPayload::make(title, atMs(startMs), atMs(endMs), isAllDay, zone, duration);
  }
};

TEST(ConductorCalendarEventPayload, RefusesEachBrokenField) {
  auto with = [](auto change) {
    EventRequest r;
    change(r);
    return r;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    EventRequest request;
    bool ok;
  };
  const Case cases[] = {
      {"valid", EventRequest{}, true},
      {"blank title", with([](EventRequest& r) { r.title = "    "; }), false},
      {"title 120 after trim", with([](EventRequest& r) { r.title = "  " + repeat("é", 120) + " \n"; }), true},
      {"title 121", with([](EventRequest& r) { r.title = repeat("e", 121); }), false},
      {"title with tab", with([](EventRequest& r) { r.title = "Den\ttist"; }), false},
      {"title with line feed", with([](EventRequest& r) { r.title = "Den\ntist"; }), false},
      {"title with isolate", with([](EventRequest& r) { r.title = "Den\u2066tist"; }), false},
      {"start not finite", with([&](EventRequest& r) { r.startMs = nan; }), false},
      {"end not finite", with([&](EventRequest& r) { r.endMs = inf; }), false},
      {"end equals start", with([](EventRequest& r) { r.endMs = r.startMs; }), false},
      {"end before start", with([](EventRequest& r) { r.endMs = r.startMs - 1; }), false},
      {"one second long", with([](EventRequest& r) { r.endMs = r.startMs + 1000; }), true},
      {"unknown zone", with([](EventRequest& r) { r.zone = "Mars/Olympus"; }), false},
      {"empty zone", with([](EventRequest& r) { r.zone = ""; }), false},
      {"UTC zone", with([](EventRequest& r) { r.zone = "UTC"; }), true},
      {"all-day flag without allDay source", with([](EventRequest& r) { r.isAllDay = true; }), false},
      {"allDay source without flag",
       with([](EventRequest& r) { r.duration = ConductorCalendarDurationSource::allDay; }), false},
      {"all day", with([](EventRequest& r) {
         r.isAllDay = true;
         r.duration = ConductorCalendarDurationSource::allDay;
       }),
       true},
  };
  for (const auto& c : cases) {
    auto event = c.request.make();
    EXPECT_EQ(event.has_value(), c.ok) << c.name;
    if (!event) {
      EXPECT_EQ(event.error(), ConductorActionPlanError::invalidCalendarEvent) << c.name;
    }
  }
}

TEST(ConductorCalendarEventPayload, StoresTrimmedTitleAndZoneAsGiven) {
  EventRequest r;
  r.title = "  Team  Sync  ";
  r.zone = "America/Argentina/Buenos_Aires";
  auto event = r.make();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->title(), "Team  Sync");
  EXPECT_EQ(event->timeZoneIdentifier(), "America/Argentina/Buenos_Aires");
  EXPECT_EQ(canonicalJson(event->toJson()),
            R"({"durationSource":"defaultThirtyMinutes","endDate":1700005400000,"isAllDay":false,)"
            R"("startDate":1700003600000,"timeZoneIdentifier":"America/Argentina/Buenos_Aires","title":"Team  Sync"})");
  EXPECT_EQ(ConductorCalendarEventPayload::fromJson(event->toJson()), *event);
}

TEST(ConductorCalendarEventPayload, DecodingChecksTypesOnly) {
  auto decoded = ConductorCalendarEventPayload::fromJson(*parseJson(
      R"({"title":"","startDate":5,"endDate":1,"isAllDay":true,"timeZoneIdentifier":"nowhere","durationSource":"spoken"})"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->title(), "");
  EXPECT_FALSE(ConductorCalendarEventPayload::fromJson(*parseJson(
      R"({"title":"x","startDate":5,"endDate":6,"isAllDay":false,"timeZoneIdentifier":"UTC","durationSource":"later"})")));
  EXPECT_FALSE(ConductorCalendarEventPayload::fromJson(*parseJson(R"({"title":"x"})")));
}

}  // namespace
}  // namespace kiv
