// The executor's frame on a manual main executor: the Intent Lock's refusals with the nonce
// spent, the application and website kinds with a fake verifier and opener, the receipt, and
// the executor with its default back-ends as the application builds it on Linux.
#include "KivVeskVoice/ConductorBackends/tests/CommandsFolder.h"
#include "KivVeskVoice/ConductorContracts/ConductorConnector.h"
#include "KivVeskVoice/ConductorExecutor/LocalConductorActionExecutor.h"
#include "KivVeskVoice/ConductorExecutor/tests/ExecutorTestSupport.h"
#include "common/ManualExecutor.h"
#include "platform/linux/XdgOpenWorkspace.h"
#include "platform/sim/SimulatedSystemLocale.h"
#include "platform/sim/SimulatedWorkspace.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/PrivateCalendarService.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/XdgOpenStandIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

namespace kiv {
namespace {

using namespace executor_testing;
using Outcome = ConductorActionOutcome;

class FakeApplicationVerifier final : public CanonicalAppleApplicationVerifying {
 public:
  std::optional<std::string> verifiedApplicationURL(std::string_view bundleIdentifier) const override {
    asked.emplace_back(bundleIdentifier);
    auto found = verified.find(std::string(bundleIdentifier));
    if (found == verified.end()) return std::nullopt;
    return found->second;
  }
  std::map<std::string, std::string> verified;
  mutable std::vector<std::string> asked;
};

struct Call {
  ConductorActionPlan plan;
  ConductorExecutionAuthorization authorization;
  std::vector<ConductorActionDefinition> snapshot = sampleCatalog();
  ConductorDate at = secondsAfterNow(1);
};

class ExecutorFrame : public ::testing::Test {
 protected:
  ExecutorFrame() { verifier_->verified["com.apple.mail"] = "file:///System/Applications/Mail.app/"; }

  std::unique_ptr<LocalConductorActionExecutor> makeExecutor() {
    return std::make_unique<LocalConductorActionExecutor>(
        main_, verifier_,
        [this](const std::string& url) {
          opened_.push_back(url);
          if (onOpen_) onOpen_();
          return opens_;
        },
        backends_.backends());
  }

  ConductorExecutionResponse run(LocalConductorActionExecutor& executor, const Call& call) {
    std::vector<ConductorExecutionResponse> responses;
    executor.execute(call.plan, call.authorization, call.snapshot, call.at,
                     [&](ConductorExecutionResponse response) { responses.push_back(std::move(response)); });
    // The file search answers from a thread of its own.
    main_.runUntilIdle();
    testsupport::pumpUntil(main_, [&] { return !responses.empty(); }, std::chrono::seconds(10));
    main_.runUntilIdle();
    EXPECT_EQ(responses.size(), 1u);
    return responses.empty() ? ConductorExecutionResponse{blockedFor(call.plan), std::nullopt} : responses.front();
  }
  ConductorExecutionResponse run(const Call& call) { return run(*executor_, call); }

  static ConductorActionReceipt blockedFor(const ConductorActionPlan& plan) {
    return ConductorActionReceipt(Uuid(), plan, "none", Outcome::blocked, ConductorDate{});
  }

  static void expectReceipt(const ConductorExecutionResponse& response, const ConductorActionPlan& plan,
                            std::string_view connector, Outcome outcome, ConductorDate at, const std::string& name) {
    const auto& receipt = response.receipt;
    EXPECT_EQ(receipt.connector(), connector) << name;
    EXPECT_EQ(receipt.outcome(), outcome) << name;
    EXPECT_EQ(receipt.planID(), plan.id()) << name;
    EXPECT_EQ(receipt.actionID(), plan.action().id()) << name;
    EXPECT_EQ(receipt.actionTitle(), plan.action().title()) << name;
    EXPECT_EQ(receipt.target(), plan.action().target()) << name;
    EXPECT_EQ(receipt.executedAt(), at) << name;
    EXPECT_FALSE(receipt.id().isNil()) << name;
    EXPECT_FALSE(response.queryResult.has_value()) << name;
  }

  ManualExecutor main_;
  std::shared_ptr<FakeApplicationVerifier> verifier_ = std::make_shared<FakeApplicationVerifier>();
  std::vector<std::string> opened_;
  bool opens_ = true;
  std::function<void()> onOpen_;
  FakeBackends backends_{main_};
  std::unique_ptr<LocalConductorActionExecutor> executor_ = makeExecutor();
};

TEST_F(ExecutorFrame, TheIntentLockRefusesAndTheNonceIsSpentAllTheSame) {
  const auto plan = websitePlan();
  PlanRequest otherRequest;
  otherRequest.actionID = "web.docs";
  otherRequest.sourceText = "open docs";
  otherRequest.id = Uuid::random();
  const auto otherPlan = madePlan(otherRequest);
  PlanRequest shortRequest = otherRequest;
  shortRequest.lifetime = 30;
  const auto shortPlan = madePlan(shortRequest);
  PlanRequest oldCatalogRequest = otherRequest;
  oldCatalogRequest.catalogVersion = "production.1.4.0.0";
  const auto oldCatalogPlan = madePlan(oldCatalogRequest);

  auto retitled = sampleCatalog();
  for (auto& d : retitled) {
    if (d.id() == "web.docs") {
      d = definition("web.docs", {"open docs"}, ConductorActionKind::OpenHTTPSURL{"https://docs.example.com/start"},
                     ConductorActionRisk::medium, "Documents", "docs.example.com");
    }
  }
  auto without = sampleCatalog();
  std::erase_if(without, [](const auto& d) { return d.id() == "web.docs"; });
  auto twice = sampleCatalog();
  const ConductorActionDefinition docs = *uniqueDefinition(twice, "web.docs");
  twice.push_back(docs);

  // Each refused call, and the instant at which the same authorization, with the plan it was
  // granted for and the full catalog, would have passed had its nonce not been spent.
  const struct {
    const char* name;
    ConductorActionPlan refusedPlan;
    ConductorActionPlan authorizedPlan;
    ConductorDate grantedAt;
    std::vector<ConductorActionDefinition> snapshot;
    ConductorDate at;
    std::optional<ConductorDate> wouldPassAt;
  } cases[] = {
      {"the action absent from the snapshot", plan, plan, now(), without, secondsAfterNow(1), secondsAfterNow(1)},
      {"the action listed twice", plan, plan, now(), twice, secondsAfterNow(1), secondsAfterNow(1)},
      {"the action changed in the snapshot", plan, plan, now(), retitled, secondsAfterNow(1), secondsAfterNow(1)},
      {"an expired plan", shortPlan, shortPlan, secondsAfterNow(20), sampleCatalog(), secondsAfterNow(30),
       secondsAfterNow(25)},
      {"an expired authorization", plan, plan, now(), sampleCatalog(), secondsAfterNow(15), secondsAfterNow(14.999)},
      {"a wrong digest", tampered(plan, [](Json& j) { j["sourceText"] = "open the docs"; }), plan, now(),
       sampleCatalog(), secondsAfterNow(1), secondsAfterNow(1)},
      {"a wrong catalog version", oldCatalogPlan, oldCatalogPlan, now(), sampleCatalog(), secondsAfterNow(1),
       std::nullopt},
      {"an authorization for another plan", plan, otherPlan, now(), sampleCatalog(), secondsAfterNow(1),
       secondsAfterNow(1)},
  };
  for (const auto& c : cases) {
    const auto authorization = confirmed(c.authorizedPlan, c.grantedAt);
    auto executor = makeExecutor();
    opened_.clear();
    expectReceipt(run(*executor, {c.refusedPlan, authorization, c.snapshot, c.at}), c.refusedPlan,
                  ConductorConnector::intentLock, Outcome::blocked, c.at, c.name);
    EXPECT_TRUE(opened_.empty()) << c.name;
    if (!c.wouldPassAt) continue;

    const Call wouldPass{c.authorizedPlan, authorization, sampleCatalog(), *c.wouldPassAt};
    auto fresh = makeExecutor();
    EXPECT_EQ(run(*fresh, wouldPass).receipt.outcome(), Outcome::handedOff) << c.name << ": the follow-up is valid";
    expectReceipt(run(*executor, wouldPass), c.authorizedPlan, ConductorConnector::intentLock, Outcome::blocked,
                  *c.wouldPassAt, std::string(c.name) + ", then with the spent nonce");
    EXPECT_EQ(opened_.size(), 1u) << c.name << ": only the fresh executor opened";
  }
}

TEST_F(ExecutorFrame, AReusedAuthorizationIsRefusedAlsoWhenTheTwoCallsOverlap) {
  const auto plan = websitePlan();
  const auto authorization = confirmed(plan, now());
  std::vector<ConductorExecutionResponse> responses;
  for (int i = 0; i < 2; ++i) {
    executor_->execute(plan, authorization, sampleCatalog(), secondsAfterNow(1),
                       [&](ConductorExecutionResponse response) { responses.push_back(std::move(response)); });
  }
  EXPECT_TRUE(responses.empty()) << "the response comes on the main executor, after execute returns";
  main_.runUntilIdle();
  ASSERT_EQ(responses.size(), 2u);
  expectReceipt(responses[0], plan, ConductorConnector::workspace, Outcome::handedOff, secondsAfterNow(1), "first");
  expectReceipt(responses[1], plan, ConductorConnector::intentLock, Outcome::blocked, secondsAfterNow(1), "second");
  EXPECT_EQ(opened_, std::vector<std::string>{"https://docs.example.com/start"});
  EXPECT_NE(responses[0].receipt.id(), responses[1].receipt.id());

  // A third time, later: still refused.
  expectReceipt(run({plan, authorization, sampleCatalog(), secondsAfterNow(14)}), plan, ConductorConnector::intentLock,
                Outcome::blocked, secondsAfterNow(14), "third");
}

// A website plan whose address plan making would refuse, as a forged plan carries it, with a
// snapshot that holds the same action.
Call forgedWebsite(const std::string& address) {
  const auto plan = forged(websitePlan(), [&](Json& j) { j["action"]["kind"]["openHTTPSURL"]["_0"] = address; });
  return {plan, confirmed(plan, now()), {plan.action()}};
}

TEST_F(ExecutorFrame, AWebsiteOpensOnlyAnAcceptableHTTPSAddressAndReportsWhatTheSystemAnswered) {
  const struct {
    const char* address;
    bool opens;
    Outcome outcome;
  } cases[] = {
      {"https://docs.example.com/start", true, Outcome::handedOff},
      {"https://docs.example.com/start", false, Outcome::failed},
      {"https://docs.example.com:443/start", true, Outcome::handedOff},
      {"http://docs.example.com/start", true, Outcome::blocked},
      {"https://user@docs.example.com/start", true, Outcome::blocked},
      {"https://user:secret@docs.example.com/start", true, Outcome::blocked},
      {"https://docs.example.com:8443/start", true, Outcome::blocked},
      {"https://localhost/start", true, Outcome::blocked},
  };
  for (const auto& c : cases) {
    const Call call = forgedWebsite(c.address);
    opens_ = c.opens;
    opened_.clear();
    expectReceipt(run(call), call.plan, ConductorConnector::workspace, c.outcome, call.at, c.address);
    const bool attempted = c.outcome != Outcome::blocked;
    EXPECT_EQ(opened_, attempted ? std::vector<std::string>{c.address} : std::vector<std::string>{}) << c.address;
  }
}

TEST_F(ExecutorFrame, AnApplicationOpensOnlyAtTheURLTheVerifierAnswers) {
  PlanRequest notes;
  notes.actionID = "app.notes";
  notes.sourceText = "open notes";
  const struct {
    const char* name;
    ConductorActionPlan plan;
    bool opens;
    Outcome outcome;
    std::vector<std::string> opened;
  } cases[] = {
      {"verified and opened", madePlan({}), true, Outcome::handedOff, {"file:///System/Applications/Mail.app/"}},
      {"verified, the system refuses", madePlan({}), false, Outcome::failed, {"file:///System/Applications/Mail.app/"}},
      {"not verified", madePlan(notes), true, Outcome::blocked, {}},
  };
  for (const auto& c : cases) {
    opens_ = c.opens;
    opened_.clear();
    verifier_->asked.clear();
    const Call call{c.plan, confirmed(c.plan, now())};
    expectReceipt(run(call), c.plan, ConductorConnector::workspace, c.outcome, call.at, c.name);
    EXPECT_EQ(opened_, c.opened) << c.name;
    EXPECT_EQ(verifier_->asked.size(), 1u) << c.name;
  }
}

// What the opener started goes with the receipt, by name; an opener that refuses (no trusted
// application may open it) blocks the action, as an unverified application is.
TEST_F(ExecutorFrame, TheApplicationStartedIsNamedAndARefusalBlocks) {
  using Answer = ApplicationStart::Answer;
  const struct {
    const char* name;
    ApplicationStart start;
    Outcome outcome;
    std::optional<std::string> started;
  } cases[] = {
      {"started, named", {Answer::started, "Thunderbird Mail"}, Outcome::handedOff, "Thunderbird Mail"},
      {"started, unnamed", {Answer::started}, Outcome::handedOff, std::nullopt},
      {"refused", {Answer::refused}, Outcome::blocked, std::nullopt},
      {"failed", {Answer::failed}, Outcome::failed, std::nullopt},
  };
  for (const auto& c : cases) {
    LocalConductorActionExecutor executor(
        main_, verifier_, [&](const std::string&) { return c.start; }, backends_.backends());
    for (const auto& plan : {madePlan({}), websitePlan()}) {
      const Call call{plan, confirmed(plan, now())};
      const auto response = run(executor, call);
      expectReceipt(response, plan, ConductorConnector::workspace, c.outcome, call.at, c.name);
      EXPECT_EQ(response.startedApplication, c.started) << c.name;
    }
  }
}

TEST_F(ExecutorFrame, TheReceiptIsDatedAtTheInstantPassedInEvenAfterASlowOpen) {
  // The opener takes 30 s of the main executor's clock.
  onOpen_ = [this] { main_.advance(std::chrono::seconds(30)); };
  const auto plan = websitePlan();
  const auto before = main_.now();
  const auto response = run({plan, confirmed(plan, now()), sampleCatalog(), secondsAfterNow(2.5)});
  EXPECT_EQ(main_.now() - before, std::chrono::seconds(30));
  expectReceipt(response, plan, ConductorConnector::workspace, Outcome::handedOff, secondsAfterNow(2.5), "slow open");
}

TEST(LocalConductorActionExecutor, OnLinuxWebsitesGoThroughTheWorkspaceAndApplicationsAreNeverOpened) {
  ManualExecutor main;
  SimulatedWorkspace workspace;
  SimulatedSystemLocale locale;
  LocalConductorActionExecutor executor(main, workspace, locale, unreachableHosts());
  auto run = [&](const ConductorActionPlan& plan) {
    std::optional<ConductorExecutionResponse> response;
    executor.execute(plan, confirmed(plan, now()), sampleCatalog(), secondsAfterNow(1),
                     [&](ConductorExecutionResponse r) { response = std::move(r); });
    main.runUntilIdle();
    return response.value().receipt;
  };

  const auto mail = run(madePlan({}));
  EXPECT_EQ(mail.connector(), ConductorConnector::workspace);
  EXPECT_EQ(mail.outcome(), Outcome::blocked);
  EXPECT_TRUE(workspace.openedURLs.empty());

  EXPECT_EQ(run(websitePlan()).outcome(), Outcome::handedOff);
  workspace.opensURLs = false;
  EXPECT_EQ(run(websitePlan()).outcome(), Outcome::failed);
  EXPECT_EQ(workspace.openedURLs,
            (std::vector<std::string>{"https://docs.example.com/start", "https://docs.example.com/start"}));
}

// On Linux a website opens only in a default browser the system installed (the desktop tests
// start one); the desktop's opener, found on PATH, is never asked. Without such a browser the
// action is blocked, as an application action without a trusted counterpart is.
TEST(LocalConductorActionExecutor, OnLinuxAWebsiteNeverReachesTheOpenerOnThePath) {
  ManualExecutor main;
  XdgOpenWorkspace workspace(&main);
  workspace.setApplications(DesktopApplications(std::vector<DesktopApplications::Rule>{
      {.bundleIdentifier = "com.apple.Safari", .contentTypes = {"x-kivtest/no-such-type"}}}));
  SimulatedSystemLocale locale;
  LocalConductorActionExecutor executor(main, workspace, locale, unreachableHosts());
  const auto plan = websitePlan();
  testsupport::XdgOpenStandIn opener;
  std::optional<ConductorExecutionResponse> response;
  executor.execute(plan, confirmed(plan, now()), sampleCatalog(), secondsAfterNow(1),
                   [&](ConductorExecutionResponse r) { response = std::move(r); });
  main.runUntilIdle();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->receipt.connector(), ConductorConnector::workspace);
  EXPECT_EQ(response->receipt.outcome(), Outcome::blocked);
  EXPECT_EQ(response->startedApplication, std::nullopt);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  main.runUntilIdle();
  EXPECT_FALSE(opener.wasStarted());
}

TEST(LocalConductorActionExecutor, OnLinuxBackEndsWithoutACounterpartRefuseOrFailAndNeverSucceed) {
  // A session bus without a calendar service, as on a desktop that has none (and never the
  // user's own calendar).
  testing::PrivateCalendarService withoutCalendar(false);
  // The routine's command is looked for in a temporary home, never the user's.
  testing::CommandsFolder commands;
  testing::ScopedEnvironment environment;
  environment.set("HOME", commands.home().string());
  environment.set("XDG_CONFIG_HOME", commands.configHome().string());
  ManualExecutor main;
  SimulatedWorkspace workspace;
  workspace.acceptsSearches = false;  // as a desktop whose file manager takes no search
  SimulatedSystemLocale locale;
  LocalConductorActionExecutor executor(main, workspace, locale, unreachableHosts());
  auto plan = [](std::string id, std::optional<ConductorReadQueryPayload> query = std::nullopt,
                 std::optional<ConductorCalendarEventPayload> event = std::nullopt) {
    return planOf(std::move(id), std::move(query), std::nullopt, std::move(event));
  };
  // The output volume is left out: it would change the sound of whoever runs the tests.
  const struct {
    const char* name;
    ConductorActionPlan plan;
    std::string_view connector;
    Outcome outcome;
  } cases[] = {
      {"a routine without its command", plan("shortcut.daily"), ConductorConnector::shortcuts, Outcome::blocked},
      {"a calendar event: no calendar service", plan("system.calendar.create", std::nullopt, dentist()),
       ConductorConnector::eventKit, Outcome::blocked},
      {"a file search: the file manager takes none",
       plan("query.files", ConductorReadQueryPayload::LocalFiles{"report", 3}), ConductorConnector::fileSearch,
       Outcome::failed},
      // Found offline; its service is out of reach.
      {"the weather: no weather service", plan("query.weather", ConductorReadQueryPayload::Weather{"Tokyo"}),
       ConductorConnector::weatherKit, Outcome::failed},
      {"a song: no song recognition", plan("query.song", ConductorReadQueryPayload::SongIdentification{}),
       ConductorConnector::shazamKit, Outcome::failed},
      // Without a search key the general search is a results page for the browser, sent nowhere.
      {"a general web search", plan("query.web", ConductorReadQueryPayload::Web{"capital of japan",
                                                                                 ConductorWebSearchMode::general}),
       ConductorConnector::webSearchHandoff, Outcome::handedOff},
  };
  for (const auto& c : cases) {
    std::optional<ConductorExecutionResponse> response;
    executor.execute(c.plan, confirmed(c.plan, now()), catalog(), secondsAfterNow(1),
                     [&](ConductorExecutionResponse r) { response = std::move(r); });
    ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return response.has_value(); }, std::chrono::seconds(20)))
        << c.name;
    EXPECT_EQ(response->receipt.connector(), c.connector) << c.name;
    EXPECT_EQ(response->receipt.outcome(), c.outcome) << c.name;
  }
  ASSERT_EQ(workspace.openedURLs.size(), 1u);
  EXPECT_TRUE(workspace.openedURLs[0].starts_with("https://search.brave.com/")) << workspace.openedURLs[0];
  EXPECT_EQ(workspace.searchRequests.size(), 1u);
}

}  // namespace
}  // namespace kiv
