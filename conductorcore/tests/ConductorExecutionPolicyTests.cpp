#include "conductorcore/ConductorConfirmationGate.h"
#include "conductorcore/ConductorExecutionPolicy.h"

#include "ConductorTestSupport.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace testing_support;
using E = ConductorActionPlanError;
using Q = ConductorReadQueryPayload;
using Direct = ConductorDirectExecutionPolicy;

PlanRequest request(std::string actionID, std::string sourceText, std::optional<Q> query = std::nullopt,
                    ConductorPlannerSource source = ConductorPlannerSource::deterministic) {
  PlanRequest r;
  r.actionID = std::move(actionID);
  r.sourceText = std::move(sourceText);
  r.readQuery = std::move(query);
  r.source = source;
  return r;
}

ConductorExecutionAuthorization confirmed(const ConductorActionPlan& plan, double nowMs = kNowMs,
                                          double lifetime = 15) {
  ConductorConfirmationGate gate;
  EXPECT_TRUE(gate.present(plan));
  auto authorization = gate.confirm(plan, atMs(nowMs), lifetime);
  EXPECT_TRUE(authorization.has_value());
  return *authorization;
}

TEST(ConductorDirectExecutionPolicy, OnlyPlansADeterministicStageCanReDerive) {
  PlanRequest summarize = request("shortcut.summarize", "summarize this");
  summarize.input = *ConductorActionInput::make(ConductorActionInputSource::selectedText, "text");
  PlanRequest calendar = request("system.calendar.create", "add to my calendar");
  calendar.calendarEvent = *ConductorCalendarEventPayload::make("Dentist", atMs(kNowMs + 3600e3), atMs(kNowMs + 5400e3),
                                                                false, "UTC", ConductorCalendarDurationSource::spoken);
  auto lowWebsite = forged(madePlan(request("web.docs", "open docs")), [](Json& j) { j["action"]["risk"] = 0; });

  struct Case {
    const char* name;
    ConductorActionPlan plan;
    bool eligible;
  };
  const Case cases[] = {
      {"low application", madePlan(request("app.mail", "open mail")), true},
      {"application chosen by a model",
       madePlan(request("app.mail", "open mail", std::nullopt, ConductorPlannerSource::gemma4)), false},
      {"application chosen by the system model",
       madePlan(request("app.mail", "open mail", std::nullopt, ConductorPlannerSource::appleFoundationModels)), false},
      {"medium application", madePlan(request("app.notes", "open notes")), false},
      {"medium website", madePlan(request("web.docs", "open docs")), true},
      {"high website", madePlan(request("web.bank", "open bank")), false},
      {"low website", lowWebsite, false},
      {"low audio", madePlan(request("system.audio.mute", "mute")), true},
      {"shortcut", madePlan(request("shortcut.daily", "run daily")), false},
      {"shortcut with selected text", madePlan(summarize), false},
      {"calendar", madePlan(calendar), false},
      {"weather that parses back",
       madePlan(request("query.weather", "what's the weather in Paris", Q::Weather{"Paris"})), true},
      {"weather whose words name another place",
       madePlan(request("query.weather", "what's the weather in Rome", Q::Weather{"Paris"})), false},
      {"weather whose words are a news request",
       madePlan(request("query.weather", "latest Paris news", Q::Weather{"Paris"})), false},
      {"song", madePlan(request("query.song", "what song is this", Q::SongIdentification{})), true},
      {"files", madePlan(request("query.files", "find the tax report files", Q::LocalFiles{"tax report", 10})), true},
      {"files with another result count",
       madePlan(request("query.files", "find the tax report files", Q::LocalFiles{"tax report", 5})), false},
      {"fact",
       madePlan(request("query.web", "who wrote Hamlet", Q::Web{"who wrote Hamlet", ConductorWebSearchMode::fact})),
       true},
      {"fact under another mode",
       madePlan(request("query.web", "who wrote Hamlet", Q::Web{"who wrote Hamlet", ConductorWebSearchMode::general})),
       false},
      {"web search declared medium",
       madePlan(
           request("query.web.reviewed", "who wrote Hamlet", Q::Web{"who wrote Hamlet", ConductorWebSearchMode::fact})),
       false},
      {"model-chosen query",
       madePlan(request("query.song", "what song is this", Q::SongIdentification{}, ConductorPlannerSource::gemma4)),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(Direct::isEligible(c.plan), c.eligible) << c.name;
}

TEST(ConductorDirectExecutionPolicy, AuthorizeProvesThePlanAgainstTheSnapshot) {
  const auto catalog = sampleCatalog();
  const auto mail = madePlan(request("app.mail", "open mail"));
  const double expiry = kNowMs + 120'000;

  auto snapshotWith = [&](auto change) {
    auto snapshot = catalog;
    change(snapshot);
    return snapshot;
  };
  struct Case {
    const char* name;
    ConductorActionPlan plan;
    std::vector<ConductorActionDefinition> snapshot;
    std::string version;
    double nowMs;
    std::optional<E> expected;
  };
  const Case cases[] = {
      {"valid", mail, catalog, std::string(kCatalogVersion), kNowMs, std::nullopt},
      {"contents changed after making", tampered(mail, [](Json& j) { j["sourceText"] = "open bank"; }), catalog,
       std::string(kCatalogVersion), kNowMs, E::invalidDigest},
      {"chosen by a model", madePlan(request("app.mail", "open mail", std::nullopt, ConductorPlannerSource::gemma4)),
       catalog, std::string(kCatalogVersion), kNowMs, E::directExecutionNotAllowed},
      {"another catalog version", mail, catalog, "production.1.6.0.0", kNowMs, E::directExecutionNotAllowed},
      {"action twice in the snapshot", mail,
       snapshotWith([](auto& s) { s.push_back(definition("app.mail", {"mail"})); }), std::string(kCatalogVersion),
       kNowMs, E::unknownOrDuplicateAction},
      {"action gone from the snapshot", mail, snapshotWith([](auto& s) { s.erase(s.begin()); }),
       std::string(kCatalogVersion), kNowMs, E::unknownOrDuplicateAction},
      {"snapshot definition differs in its title", mail, snapshotWith([](auto& s) {
         s[0] = definition("app.mail", {"open mail"}, ConductorActionKind::OpenApplication{"com.apple.mail"},
                           ConductorActionRisk::low, "Mail!");
       }),
       std::string(kCatalogVersion), kNowMs, E::unknownOrDuplicateAction},
      {"alias now shared with a second action", mail,
       snapshotWith([](auto& s) { s.push_back(definition("app.mail-beta", {"Open Mail"})); }),
       std::string(kCatalogVersion), kNowMs, E::directExecutionNotAllowed},
      {"words that do not name the action", madePlan(request("app.mail", "launch my mail please")), catalog,
       std::string(kCatalogVersion), kNowMs, E::directExecutionNotAllowed},
      {"at the plan's expiry", mail, catalog, std::string(kCatalogVersion), expiry, E::expired},
      {"just before the plan's expiry", mail, catalog, std::string(kCatalogVersion), expiry - 1, std::nullopt},
  };
  for (const auto& c : cases) {
    auto result = Direct::authorize(c.plan, c.snapshot, c.version, atMs(c.nowMs), 15);
    EXPECT_EQ(result ? std::nullopt : std::optional(result.error()), c.expected) << c.name;
  }

  auto weather = madePlan(request("query.weather", "weather in Paris", Q::Weather{"Paris"}));
  auto authorization = Direct::authorize(weather, catalog, kCatalogVersion, now(), 45);
  ASSERT_TRUE(authorization);
  EXPECT_EQ(authorization->planID(), weather.id());
  EXPECT_EQ(authorization->planDigest(), weather.digest());
  EXPECT_EQ(authorization->grantedAt(), now());
  EXPECT_EQ(authorization->expiresAt(), atMs(kNowMs + 30'000));  // clamped like the gate's
  EXPECT_TRUE(ConductorExecutionPolicy::validate(weather, *authorization, kCatalogVersion, now()));
}

TEST(ConductorExecutionPolicy, NothingThatFailsACheckCanRun) {
  const auto plan = madePlan(request("app.mail", "open mail"));
  const auto other = madePlan(request("web.docs", "open docs"));
  const auto authorization = confirmed(plan);  // valid until now + 15 s
  const auto sameIdOtherContents = forged(plan, [](Json& j) { j["sourceText"] = "open mail now"; });
  // A consistent plan carrying a query it must not have; its authorization matches it exactly.
  const auto strayQuery = forged(plan, [](Json& j) { j["readQuery"] = Q(Q::SongIdentification{}).toJson(); });
  const auto strayAuthorization = confirmed(strayQuery);

  struct Case {
    const char* name;
    ConductorActionPlan plan;
    ConductorExecutionAuthorization authorization;
    std::string version;
    double nowMs;
    std::optional<E> expected;
  };
  const Case cases[] = {
      {"valid", plan, authorization, std::string(kCatalogVersion), kNowMs, std::nullopt},
      {"one millisecond before the authorization ends", plan, authorization, std::string(kCatalogVersion),
       kNowMs + 14'999, std::nullopt},
      {"contents changed after authorization",
       tampered(plan, [](Json& j) { j["action"]["kind"]["openApplication"]["bundleIdentifier"] = "com.evil.app"; }),
       authorization, std::string(kCatalogVersion), kNowMs, E::invalidDigest},
      {"read query that breaks the contract", strayQuery, strayAuthorization, std::string(kCatalogVersion), kNowMs,
       E::invalidReadQuery},
      {"another catalog version", plan, authorization, "production.0.9", kNowMs, E::authorizationMismatch},
      {"authorization for another plan", other, authorization, std::string(kCatalogVersion), kNowMs,
       E::authorizationMismatch},
      {"same identifier, other contents", sameIdOtherContents, authorization, std::string(kCatalogVersion), kNowMs,
       E::authorizationMismatch},
      {"at the authorization's expiry", plan, authorization, std::string(kCatalogVersion), kNowMs + 15'000, E::expired},
  };
  for (const auto& c : cases) {
    auto result = ConductorExecutionPolicy::validate(c.plan, c.authorization, c.version, atMs(c.nowMs));
    EXPECT_EQ(result ? std::nullopt : std::optional(result.error()), c.expected) << c.name;
  }

  // The plan's own expiry holds even while the authorization is still fresh.
  const double planExpiry = kNowMs + 120'000;
  const auto late = confirmed(plan, planExpiry - 10'000, 30);
  EXPECT_TRUE(ConductorExecutionPolicy::validate(plan, late, kCatalogVersion, atMs(planExpiry - 1)));
  EXPECT_EQ(ConductorExecutionPolicy::validate(plan, late, kCatalogVersion, atMs(planExpiry)).error(), E::expired);
}

TEST(ConductorExecutionPolicy, SingleUseRestsOnOneConfirmationAndFreshNonces) {
  const auto plan = madePlan(request("app.mail", "open mail"));
  ConductorConfirmationGate gate;
  ASSERT_TRUE(gate.present(plan));
  auto authorization = gate.confirm(plan, now(), 15);
  ASSERT_TRUE(authorization);
  // One review yields one authorization: the gate will not hand out a second.
  EXPECT_EQ(gate.confirm(plan, now(), 15).error(), E::authorizationMismatch);

  // Validation is a pure check and passes again for the same authorization; what makes it
  // single-use is the executor's record of nonces, which can tell every authorization apart.
  EXPECT_TRUE(ConductorExecutionPolicy::validate(plan, *authorization, kCatalogVersion, now()));
  EXPECT_TRUE(ConductorExecutionPolicy::validate(plan, *authorization, kCatalogVersion, now()));
  auto direct = Direct::authorize(plan, sampleCatalog(), kCatalogVersion, now(), 15);
  ASSERT_TRUE(direct);
  EXPECT_NE(direct->nonce(), authorization->nonce());
  EXPECT_NE(Direct::authorize(plan, sampleCatalog(), kCatalogVersion, now(), 15)->nonce(), direct->nonce());
}

}  // namespace
}  // namespace kiv
