#include "conductorcore/ConductorActionPolicy.h"

#include "ConductorTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

namespace kiv {
namespace {

using namespace testing_support;
using E = ConductorActionPlanError;
using Q = ConductorReadQueryPayload;

ConductorActionInput selection(std::string text = "selected words") {
  return *ConductorActionInput::make(ConductorActionInputSource::selectedText, std::move(text));
}

// An event starting `startOffset` seconds from now and lasting `duration` seconds.
ConductorCalendarEventPayload event(double startOffset, double duration, bool allDay = false) {
  auto made = ConductorCalendarEventPayload::make(
      "Dentist", atMs(kNowMs + startOffset * 1000), atMs(kNowMs + (startOffset + duration) * 1000), allDay, "UTC",
      allDay ? ConductorCalendarDurationSource::allDay : ConductorCalendarDurationSource::spoken);
  EXPECT_TRUE(made.has_value());
  return *made;
}

std::optional<E> refusal(const PlanRequest& request,
                         const std::vector<ConductorActionDefinition>& catalog = sampleCatalog()) {
  auto plan = request.make(catalog);
  if (plan) return std::nullopt;
  return plan.error();
}

template <class Change>
PlanRequest with(Change change) {
  PlanRequest r;
  change(r);
  return r;
}

TEST(ConductorActionPolicy, RefusesTheEarliestBrokenRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    PlanRequest request;
    std::optional<E> expected;
  };
  const Case cases[] = {
      {"valid", PlanRequest{}, std::nullopt},
      {"empty version and unknown action", with([](PlanRequest& r) {
         r.catalogVersion = "";
         r.actionID = "app.none";
       }),
       E::invalidCatalogVersion},
      {"version of 64", with([](PlanRequest& r) { r.catalogVersion = repeat("v", 64); }), std::nullopt},
      {"version of 65", with([](PlanRequest& r) { r.catalogVersion = repeat("v", 65); }), E::invalidCatalogVersion},
      {"version with blank", with([](PlanRequest& r) { r.catalogVersion = "production 1"; }), E::invalidCatalogVersion},
      {"512 letters", with([](PlanRequest& r) { r.sourceText = repeat("a", 512); }), std::nullopt},
      {"512 letters and a space", with([](PlanRequest& r) { r.sourceText = repeat("a", 512) + " "; }),
       E::invalidSourceText},
      {"spaces only", with([](PlanRequest& r) { r.sourceText = "    "; }), E::invalidSourceText},
      {"line feed inside", with([](PlanRequest& r) { r.sourceText = "open\nmail"; }), E::invalidSourceText},
      {"tab inside", with([](PlanRequest& r) { r.sourceText = "open\tmail"; }), E::invalidSourceText},
      {"unknown action and short lifetime", with([](PlanRequest& r) {
         r.actionID = "app.none";
         r.lifetime = 10;
       }),
       E::unknownOrDuplicateAction},
      {"lifetime 30", with([](PlanRequest& r) { r.lifetime = 30; }), std::nullopt},
      {"lifetime 300", with([](PlanRequest& r) { r.lifetime = 300; }), std::nullopt},
      {"lifetime 29.999", with([](PlanRequest& r) { r.lifetime = 29.999; }), E::invalidLifetime},
      {"lifetime 300.001", with([](PlanRequest& r) { r.lifetime = 300.001; }), E::invalidLifetime},
      {"lifetime not a number", with([&](PlanRequest& r) { r.lifetime = nan; }), E::invalidLifetime},
      {"now not a number", with([&](PlanRequest& r) { r.nowMs = nan; }), E::invalidLifetime},
      {"application with input", with([](PlanRequest& r) { r.input = selection(); }), E::unexpectedInput},
      {"website with read query", with([](PlanRequest& r) {
         r.actionID = "web.docs";
         r.readQuery = Q::SongIdentification{};
       }),
       E::unexpectedInput},
      {"selected-text shortcut without input", with([](PlanRequest& r) { r.actionID = "shortcut.summarize"; }),
       E::missingRequiredInput},
      {"selected-text shortcut with input and query", with([](PlanRequest& r) {
         r.actionID = "shortcut.summarize";
         r.input = selection();
         r.readQuery = Q::SongIdentification{};
       }),
       E::missingRequiredInput},
      {"selected-text shortcut with input", with([](PlanRequest& r) {
         r.actionID = "shortcut.summarize";
         r.input = selection();
       }),
       std::nullopt},
      {"calendar without event", with([](PlanRequest& r) { r.actionID = "system.calendar.create"; }),
       E::missingRequiredInput},
      {"query action with stray input", with([](PlanRequest& r) {
         r.actionID = "query.song";
         r.input = selection();
         r.readQuery = Q::SongIdentification{};
       }),
       E::missingRequiredInput},
      {"query action without query", with([](PlanRequest& r) { r.actionID = "query.weather"; }),
       E::missingRequiredInput},
      {"weather query for web action", with([](PlanRequest& r) {
         r.actionID = "query.web";
         r.readQuery = Q::Weather{"Paris"};
       }),
       E::invalidReadQuery},
      {"invalid weather query", with([](PlanRequest& r) {
         r.actionID = "query.weather";
         r.readQuery = Q::Weather{"Paris/France"};
       }),
       E::invalidReadQuery},
      {"valid weather query", with([](PlanRequest& r) {
         r.actionID = "query.weather";
         r.readQuery = Q::Weather{"Paris"};
       }),
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.request), c.expected) << c.name;
}

TEST(ConductorActionPolicy, DuplicateIdentifierNamesNoAction) {
  auto catalog = sampleCatalog();
  catalog.push_back(definition("app.mail", {"mail again"}));
  EXPECT_EQ(refusal(PlanRequest{}, catalog), E::unknownOrDuplicateAction);
}

TEST(ConductorActionPolicy, CalendarTimingBounds) {
  struct Case {
    const char* name;
    ConductorCalendarEventPayload event;
    bool ok;
  };
  const Case cases[] = {
      {"starts 60 s ago", event(-60, 1800), true},
      {"starts 61 s ago", event(-61, 1800), false},
      {"starts in 732 days", event(63'244'800, 1800), true},
      {"starts a second later", event(63'244'801, 1800), false},
      {"lasts 300 s", event(3600, 300), true},
      {"lasts 299 s", event(3600, 299), false},
      {"lasts 86400 s", event(3600, 86'400), true},
      {"lasts 86401 s", event(3600, 86'401), false},
      {"all day", event(3600, 86'400, true), true},
      {"all day over two days", event(3600, 2 * 86'400, true), false},
  };
  for (const auto& c : cases) {
    PlanRequest r;
    r.actionID = "system.calendar.create";
    r.sourceText = "add dentist to my calendar";
    r.calendarEvent = c.event;
    EXPECT_EQ(refusal(r), c.ok ? std::nullopt : std::optional(E::invalidCalendarEvent)) << c.name;
  }
}

TEST(ConductorActionPolicy, BuildsACompleteBoundPlan) {
  PlanRequest r;
  r.actionID = "query.weather";
  r.sourceText = "  \n what's the weather in Paris \t";
  r.readQuery = Q::Weather{"Paris"};
  r.source = ConductorPlannerSource::gemma4;
  r.lifetime = 45.5;
  auto plan = madePlan(r);
  EXPECT_EQ(plan.schemaVersion(), 4);
  EXPECT_EQ(plan.id(), fixedUuid());
  EXPECT_EQ(plan.sourceText(), "what's the weather in Paris");
  EXPECT_EQ(plan.source(), ConductorPlannerSource::gemma4);
  EXPECT_EQ(plan.catalogVersion(), kCatalogVersion);
  EXPECT_EQ(plan.issuedAt(), now());
  EXPECT_EQ(secondsBetween(plan.issuedAt(), plan.expiresAt()), 45.5);
  EXPECT_EQ(plan.action(), sampleCatalog()[9]);
  EXPECT_EQ(plan.readQuery(), Q(Q::Weather{"Paris"}));
  EXPECT_FALSE(plan.input());
  EXPECT_FALSE(plan.calendarEvent());
  EXPECT_TRUE(plan.hasValidDigest());
  EXPECT_TRUE(ConductorActionPolicy::hasValidReadQueryContract(plan));
  // A pure function of its arguments.
  EXPECT_EQ(r.make(), plan);
}

TEST(ConductorActionPolicy, ReadQueryContract) {
  auto weather = madePlan(with([](PlanRequest& r) {
    r.actionID = "query.weather";
    r.readQuery = Q::Weather{"Paris"};
  }));
  auto app = madePlan(PlanRequest{});
  EXPECT_TRUE(ConductorActionPolicy::hasValidReadQueryContract(weather));
  EXPECT_TRUE(ConductorActionPolicy::hasValidReadQueryContract(app));
  // Plans that only decoding can produce.
  EXPECT_FALSE(ConductorActionPolicy::hasValidReadQueryContract(
      forged(app, [](Json& j) { j["readQuery"] = Q(Q::Weather{"Paris"}).toJson(); })));
  EXPECT_FALSE(
      ConductorActionPolicy::hasValidReadQueryContract(forged(weather, [](Json& j) { j.erase("readQuery"); })));
  EXPECT_FALSE(ConductorActionPolicy::hasValidReadQueryContract(
      forged(weather, [](Json& j) { j["readQuery"] = Q(Q::Weather{"a/b"}).toJson(); })));
  EXPECT_FALSE(ConductorActionPolicy::hasValidReadQueryContract(
      forged(weather, [](Json& j) { j["readQuery"] = Q(Q::SongIdentification{}).toJson(); })));
}

}  // namespace
}  // namespace kiv
