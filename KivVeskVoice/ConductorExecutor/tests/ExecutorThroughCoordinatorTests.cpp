// The coordinator running the real executor over fake back-ends: every kind, connector and
// outcome the executor can give passes the coordinator's checks as it is, save the refused
// browser hand-off; a website reaches the workspace and an application is blocked on Linux.
#include "KivVeskVoice/ConductorBackends/CalendarEventCreationError.h"
#include "KivVeskVoice/ConductorBackends/ConductorOnlineQueryError.h"
#include "KivVeskVoice/ConductorBackends/LocalFileSearchError.h"
#include "KivVeskVoice/ConductorBackends/SongRecognitionError.h"
#include "KivVeskVoice/ConductorContracts/ConductorConnector.h"
#include "KivVeskVoice/ConductorContracts/tests/QueryResultFixtures.h"
#include "KivVeskVoice/ConductorExecutor/tests/ExecutorTestSupport.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"
#include "conductorcore/ConductorActionPolicy.h"
#include "platform/PlatformError.h"
#include "platform/sim/SimulatedSystemLocale.h"
#include "platform/sim/SimulatedWorkspace.h"

#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace coordinator_testing;
using Probe = ConductorCoordinatorProbe;
using Outcome = ConductorActionOutcome;
using Payload = ConductorReadQueryPayload;
using Mode = ConductorWebSearchMode;
using KnowledgeKind = KnowledgeSearchOutput::Kind;
using executor_testing::FakeBackends;
using executor_testing::OtherError;
namespace Connector = ConductorConnector;
namespace fx = testing_support;
namespace sop = system_output_property;

constexpr std::string_view routineText = "sandwich time => Sandwich";
constexpr std::string_view query = "capital of japan";

class ExecutorThroughCoordinator : public ::testing::Test {
 protected:
  ExecutorThroughCoordinator() {
    coordinator.setShortcutNamesText(std::string(routineText));
    coordinator.replaceContextRoutines({{Uuid::random(), "summarize this", "Summarize"}});
  }

  // The coordinator's clock is the wall clock, which the executor dates its own results by.
  ConductorDate now = LocalConductorActionExecutor::systemNow();
  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  ScriptedCalendarParser calendar;
  HeldPlanner planner;
  ScriptedContextReader reader;
  FakeBackends fakes{main};
  std::vector<std::string> opened;
  bool opens = true;
  LocalConductorActionExecutor executor{main, std::make_shared<CanonicalAppleApplicationVerifier>(),
                                        [this](const std::string& url) {
                                          opened.push_back(url);
                                          return opens;
                                        },
                                        fakes.backends()};
  ConductorCoordinator coordinator{main, defaults, planner, executor, reader, calendar, [this] { return now; }};

  ConductorActionPlan plan(ConductorActionKind::Case kind, std::optional<Payload> readQuery = std::nullopt) {
    using Case = ConductorActionKind::Case;
    const auto catalog = ConductorActionCatalog::make(coordinator.shortcutNamesText(), coordinator.contextRoutines());
    const ConductorActionDefinition* found = nullptr;
    for (const auto& d : catalog) {
      if (d.kind().kindCase() == kind && (kind != Case::openHTTPSURL || d.id() == "web.github")) {
        found = &d;
        break;
      }
    }
    EXPECT_NE(found, nullptr);
    std::optional<ConductorActionInput> input;
    if (kind == Case::runShortcutWithSelectedText)
      input = *ConductorActionInput::make(ConductorActionInputSource::selectedText, "selected words");
    std::optional<ConductorCalendarEventPayload> event;
    if (kind == Case::createCalendarEvent) {
      const auto start = addingSeconds(now, 86'400);
      event = *ConductorCalendarEventPayload::make("Dentist", start, addingSeconds(start, 1800), false, "Asia/Tokyo",
                                                   ConductorCalendarDurationSource::defaultThirtyMinutes);
    }
    auto made = ConductorActionPolicy::makePlan({found->id(), ConductorPlannerSource::deterministic}, catalog,
                                                ConductorActionCatalog::catalogVersion, "the spoken command", input,
                                                event, std::move(readQuery), Uuid::random(), now,
                                                ConductorCoordinator::planLifetimeSeconds);
    EXPECT_TRUE(made.has_value()) << found->id();
    return *made;
  }

  // Confirms the plan under review and lets the run end.
  std::optional<ConductorActionReceipt> confirm(const ConductorActionPlan& plan) {
    Probe::presentForReview(coordinator, plan);
    std::optional<std::optional<ConductorActionReceipt>> heard;
    coordinator.confirm(plan.id(), [&](std::optional<ConductorActionReceipt> r) { heard = std::move(r); });
    // The file search answers from a thread of its own.
    main.runUntilIdle();
    testsupport::pumpUntil(main, [&] { return heard.has_value(); }, std::chrono::seconds(10));
    EXPECT_TRUE(heard.has_value());
    return heard.value_or(std::nullopt);
  }

  ConductorQueryResult current(ConductorQueryOutput output) const {
    return {std::move(output), now, addingSeconds(now, 600), ConductorQueryResult::Retention::ephemeral};
  }
  ConductorQueryResult knowledge(Mode mode, bool items) const {
    const auto kind = mode == Mode::fact ? KnowledgeKind::fact
                      : mode == Mode::news ? KnowledgeKind::latestNews
                                           : KnowledgeKind::generalWeb;
    auto output = fx::knowledge(kind, items ? std::vector{fx::item("Tokyo", "The capital.")}
                                            : std::vector<KnowledgeSearchItem>{},
                                fx::url("https://search.example.com/?q=capital"));
    output.query = std::string(query);
    return current(std::move(output));
  }
};

template <class T>
std::function<ConductorAsyncResult<T, ConductorBackendError>()> answer(ConductorAsyncResult<T, ConductorBackendError> r) {
  return [r] { return r; };
}

TEST_F(ExecutorThroughCoordinator, EveryReceiptTheExecutorGivesIsKeptSaveTheRefusedBrowserHandOff) {
  using Case = ConductorActionKind::Case;
  using QR = ConductorAsyncResult<ConductorQueryResult, ConductorBackendError>;
  using Song = ConductorAsyncResult<SongRecognitionOutput, ConductorBackendError>;
  using Event = ConductorAsyncResult<std::monostate, ConductorBackendError>;
  using OQE = ConductorOnlineQueryError;
  const Payload files = Payload::LocalFiles{"report", 3};
  const Payload weather = Payload::Weather{"Tokyo"};
  const Payload song = Payload::SongIdentification{};
  auto web = [](Mode mode) { return Payload(Payload::Web{std::string(query), mode}); };
  auto metNorway = fx::weather();
  metNorway.provider = WeatherLookupOutput::Provider::metNorway;
  constexpr std::uint32_t device = 7;
  auto outputDevice = [&](bool withMute, std::uint32_t id) {
    fakes.outputDevice->setUInt32(sop::systemObject, {sop::defaultOutputDevice, sop::scopeGlobal, 0}, id);
    if (!withMute) return;
    fakes.outputDevice->setUInt32(device, {sop::mute, sop::scopeOutput, 0}, 0);
    fakes.outputDevice->setFloat(device, {sop::virtualMainVolume, sop::scopeOutput, 0}, 0.5f);
  };

  struct Row {
    std::string name;
    Case kind;
    std::optional<Payload> readQuery;
    std::function<void()> setUp;
    std::string_view connector;
    Outcome outcome;
    bool kept = true;
  };
  const std::vector<Row> rows = {
      {"website opened", Case::openHTTPSURL, {}, [&] { opens = true; }, Connector::workspace, Outcome::handedOff},
      {"website refused", Case::openHTTPSURL, {}, [&] { opens = false; }, Connector::workspace, Outcome::failed},
      {"application not verified", Case::openApplication, {}, [] {}, Connector::workspace, Outcome::blocked},
      {"Shortcut completed", Case::runShortcut, {}, [&] { fakes.shortcuts->result = AppleShortcutsRunResult::completed; },
       Connector::shortcuts, Outcome::completed},
      {"Shortcut failed", Case::runShortcut, {}, [&] { fakes.shortcuts->result = AppleShortcutsRunResult::failed; },
       Connector::shortcuts, Outcome::failed},
      {"Shortcut timed out", Case::runShortcut, {}, [&] { fakes.shortcuts->result = AppleShortcutsRunResult::timedOut; },
       Connector::shortcuts, Outcome::timedOut},
      {"Shortcut blocked", Case::runShortcut, {}, [&] { fakes.shortcuts->result = AppleShortcutsRunResult::blocked; },
       Connector::shortcuts, Outcome::blocked},
      {"Context Shortcut completed", Case::runShortcutWithSelectedText, {},
       [&] { fakes.shortcuts->result = AppleShortcutsRunResult::completed; }, Connector::shortcuts, Outcome::completed},
      {"Context Shortcut timed out", Case::runShortcutWithSelectedText, {},
       [&] { fakes.shortcuts->result = AppleShortcutsRunResult::timedOut; }, Connector::shortcuts, Outcome::timedOut},
      {"volume changed", Case::systemAudio, {}, [&] { outputDevice(true, device); }, Connector::coreAudio,
       Outcome::completed},
      {"no output device", Case::systemAudio, {}, [&] { outputDevice(false, 0); }, Connector::coreAudio, Outcome::blocked},
      {"output device unreadable", Case::systemAudio, {}, [] {}, Connector::coreAudio, Outcome::failed},
      {"event saved", Case::createCalendarEvent, {}, [&] { fakes.calendar->script.answer = answer(Event::success({})); },
       Connector::eventKit, Outcome::completed},
      {"calendar refused", Case::createCalendarEvent, {},
       [&] { fakes.calendar->script.answer = answer(Event::failure(CalendarEventCreationError::permissionDenied)); },
       Connector::eventKit, Outcome::blocked},
      {"calendar failed", Case::createCalendarEvent, {},
       [&] { fakes.calendar->script.answer = answer(Event::failure(PlatformError{"Calendar", 1, "Full."})); },
       Connector::eventKit, Outcome::failed},
      {"file search handed off", Case::searchLocalFiles, files, [] {}, Connector::fileSearch, Outcome::handedOff},
      {"file search failed", Case::searchLocalFiles, files,
       [&] { fakes.files->answer = [](std::string_view) { return std::unexpected(ConductorBackendError(OtherError{})); }; },
       Connector::fileSearch, Outcome::failed},
      {"file manager did not answer", Case::searchLocalFiles, files,
       [&] {
         fakes.files->answer = [](std::string_view) {
           return std::unexpected(ConductorBackendError(LocalFileSearchError::fileManagerDidNotAnswer));
         };
       },
       Connector::fileSearch, Outcome::timedOut},
      {"weather from WeatherKit", Case::queryWeather, weather,
       [&] { fakes.weather->script.answer = answer(QR::success(current(fx::weather()))); }, Connector::weatherKit,
       Outcome::completed},
      {"weather from MET Norway", Case::queryWeather, weather,
       [&] { fakes.weather->script.answer = answer(QR::success(current(metNorway))); }, Connector::metNorway,
       Outcome::completed},
      {"weather cancelled", Case::queryWeather, weather, [&] { fakes.weather->script.answer = answer(QR::cancelled()); },
       Connector::weatherKit, Outcome::timedOut},
      {"weather failed", Case::queryWeather, weather,
       [&] { fakes.weather->script.answer = answer(QR::failure(OtherError{})); }, Connector::weatherKit, Outcome::failed},
      {"song identified", Case::identifySong, song, [&] { fakes.song->script.answer = answer(Song::success(fx::song())); },
       Connector::shazamKit, Outcome::completed},
      {"microphone denied", Case::identifySong, song,
       [&] { fakes.song->script.answer = answer(Song::failure(SongRecognitionError::microphoneDenied)); },
       Connector::shazamKit, Outcome::blocked},
      {"song timed out", Case::identifySong, song,
       [&] { fakes.song->script.answer = answer(Song::failure(SongRecognitionError::timedOut)); }, Connector::shazamKit,
       Outcome::timedOut},
      {"no match", Case::identifySong, song,
       [&] { fakes.song->script.answer = answer(Song::failure(SongRecognitionError::noMatch)); }, Connector::shazamKit,
       Outcome::failed},
      {"general hand-off opened", Case::searchWeb, web(Mode::general),
       [&] {
         opens = true;
         fakes.knowledge->script.answer = answer(QR::success(knowledge(Mode::general, false)));
       },
       Connector::webSearchHandoff, Outcome::handedOff},
      {"general hand-off refused", Case::searchWeb, web(Mode::general),
       [&] {
         opens = false;
         fakes.knowledge->script.answer = answer(QR::success(knowledge(Mode::general, false)));
       },
       Connector::webSearchHandoff, Outcome::failed, false},
  };
  std::vector<Row> all = rows;
  for (const auto mode : {Mode::fact, Mode::news, Mode::general}) {
    const std::string_view connector = mode == Mode::fact   ? Connector::wikimedia
                                       : mode == Mode::news ? Connector::gdelt
                                                            : Connector::braveSearch;
    const std::string name(rawValue(mode));
    all.push_back({name + " listed", Case::searchWeb, web(mode),
                   [&, mode] { fakes.knowledge->script.answer = answer(QR::success(knowledge(mode, true))); },
                   connector, Outcome::completed});
    all.push_back({name + " timed out", Case::searchWeb, web(mode),
                   [&] { fakes.knowledge->script.answer = answer(QR::failure(OQE(OQE::TimedOut{}))); }, connector,
                   Outcome::timedOut});
    all.push_back({name + " failed", Case::searchWeb, web(mode),
                   [&] { fakes.knowledge->script.answer = answer(QR::failure(OQE(OQE::HttpStatus{500}))); }, connector,
                   Outcome::failed});
  }
  all.push_back({"news hand-off", Case::searchWeb, web(Mode::news),
                 [&] { fakes.knowledge->script.answer = answer(QR::success(knowledge(Mode::news, false))); },
                 Connector::gdelt, Outcome::completed});
  all.push_back({"the Intent Lock", Case::searchWeb, std::nullopt, [] {}, Connector::intentLock, Outcome::blocked});

  for (const auto& row : all) {
    SCOPED_TRACE(row.name);
    *fakes.outputDevice = ScriptedSystemOutputDevice();
    row.setUp();
    auto planned = row.readQuery || row.kind != Case::searchWeb
                       ? plan(row.kind, row.readQuery)
                       : executor_testing::forged(plan(row.kind, web(Mode::fact)), [](Json& j) { j.erase("readQuery"); });
    const auto receipt = confirm(planned);
    ASSERT_TRUE(receipt.has_value());
    if (!row.kept) {
      EXPECT_EQ(receipt->connector(), Connector::intentLock);
      EXPECT_EQ(receipt->outcome(), Outcome::blocked);
      EXPECT_FALSE(coordinator.latestQueryResult().has_value());
      continue;
    }
    EXPECT_EQ(receipt->connector(), row.connector);
    EXPECT_EQ(receipt->outcome(), row.outcome);
    EXPECT_EQ(coordinator.latestReceipt(), receipt);
    const bool showsResult = planned.action().kind().isReadQuery() &&
                             (row.outcome == Outcome::completed || row.outcome == Outcome::handedOff);
    EXPECT_EQ(coordinator.latestQueryResult().has_value(), showsResult);
  }
}

TEST(ExecutorInTheApplication, AWebsiteIsHandedToTheWorkspaceAndAnApplicationIsBlockedOnLinux) {
  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  ScriptedCalendarParser calendar;
  HeldPlanner planner;
  ScriptedContextReader reader;
  SimulatedWorkspace workspace;
  SimulatedSystemLocale locale;
  LocalConductorActionExecutor executor(main, workspace, locale);
  ConductorCoordinator coordinator(main, defaults, planner, executor, reader, calendar,
                                   &LocalConductorActionExecutor::systemNow);

  // "open github" and "open safari" are aliases, which the planner confirms; they run at once.
  auto runSpoken = [&](std::string transcript) -> std::optional<ConductorActionReceipt> {
    std::optional<ConductorPlanningResult> planned;
    coordinator.preparePlan(std::move(transcript), "en-US", [&](ConductorPlanningResult r) { planned = std::move(r); });
    main.runUntilIdle();
    if (!planner.calls.empty()) planner.answerWithAliasPlanner(planner.calls.size() - 1);
    main.runUntilIdle();
    EXPECT_TRUE(planned && planned->hasValue()) << describe(planned);
    if (!planned || !planned->hasValue()) return std::nullopt;
    std::optional<ConductorCoordinator::ResolutionResult> resolved;
    coordinator.resolvePreparedPlan(planned->value().id(),
                                    [&](ConductorCoordinator::ResolutionResult r) { resolved = std::move(r); });
    main.runUntilIdle();
    if (!resolved || !resolved->has_value() || !resolved->value()) return std::nullopt;
    const auto* executed = std::get_if<ConductorPreparedActionResolution::Executed>(&resolved->value()->value);
    return executed ? std::optional(executed->receipt) : std::nullopt;
  };

  const auto website = runSpoken("open github");
  ASSERT_TRUE(website.has_value());
  EXPECT_EQ(website->connector(), Connector::workspace);
  EXPECT_EQ(website->outcome(), Outcome::handedOff);
  EXPECT_EQ(workspace.openedURLs, std::vector<std::string>{"https://github.com/"});

  const auto application = runSpoken("open safari");
  ASSERT_TRUE(application.has_value());
  EXPECT_EQ(application->connector(), Connector::workspace);
  EXPECT_EQ(application->outcome(), Outcome::blocked);
  EXPECT_EQ(workspace.openedURLs.size(), 1u) << "nothing more was opened";
}

}  // namespace
}  // namespace kiv
