// The eight back-end kinds on fake back-ends, one row per step of the dispatch: what each
// back-end is asked, the connector and outcome of its every answer and error class, the result
// passed on or wrapped, the web hand-off, cancellation, and the refusals that call nothing.
#include "KivVeskVoice/ConductorBackends/CalendarEventCreationError.h"
#include "KivVeskVoice/ConductorBackends/ConductorOnlineQueryError.h"
#include "KivVeskVoice/ConductorBackends/LocalFileSearchError.h"
#include "KivVeskVoice/ConductorBackends/SongRecognitionError.h"
#include "KivVeskVoice/ConductorBackends/WeatherLookupError.h"
#include "KivVeskVoice/ConductorContracts/ConductorConnector.h"
#include "KivVeskVoice/ConductorContracts/tests/QueryResultFixtures.h"
#include "KivVeskVoice/ConductorExecutor/tests/ExecutorTestSupport.h"
#include "common/ManualExecutor.h"
#include "platform/PlatformError.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace kiv {
namespace {

using namespace executor_testing;
using Outcome = ConductorActionOutcome;
using Payload = ConductorReadQueryPayload;
using Mode = ConductorWebSearchMode;
using KnowledgeKind = KnowledgeSearchOutput::Kind;
namespace Connector = ConductorConnector;
namespace fx = testing_support;
namespace sop = system_output_property;

ConductorActionPlan webPlan(Mode mode) { return planOf("query.web", Payload::Web{"capital of japan", mode}); }

KnowledgeKind knowledgeKind(Mode mode) {
  switch (mode) {
    case Mode::fact: return KnowledgeKind::fact;
    case Mode::news: return KnowledgeKind::latestNews;
    case Mode::general: break;
  }
  return KnowledgeKind::generalWeb;
}

const ConductorURL handoffURL = fx::url("https://search.example.com/search?q=capital+of+japan");

template <class T>
std::function<ConductorAsyncResult<T, ConductorBackendError>()> succeeds(T value) {
  return [value] { return ConductorAsyncResult<T, ConductorBackendError>::success(value); };
}
template <class T>
std::function<ConductorAsyncResult<T, ConductorBackendError>()> fails(ConductorBackendError error) {
  return [error] { return ConductorAsyncResult<T, ConductorBackendError>::failure(error); };
}
template <class T>
std::function<ConductorAsyncResult<T, ConductorBackendError>()> cancelled() {
  return [] { return ConductorAsyncResult<T, ConductorBackendError>::cancelled(); };
}

class Dispatch : public ::testing::Test {
 protected:
  LocalConductorActionExecutor& executor() {
    if (!executor_) {
      executor_ = std::make_unique<LocalConductorActionExecutor>(
          main_, std::make_shared<CanonicalAppleApplicationVerifier>(),
          [this](const std::string& url) {
            opened_.push_back(url);
            return opens_;
          },
          fakes_.backends());
    }
    return *executor_;
  }

  // Runs the plan on a fresh authorization and waits for the response.
  ConductorExecutionResponse run(const ConductorActionPlan& plan) {
    std::optional<ConductorExecutionResponse> response;
    executor().execute(plan, confirmed(plan, now()), catalog(), secondsAfterNow(1),
                       [&](ConductorExecutionResponse r) { response = std::move(r); });
    // The file search answers from a thread of its own.
    main_.runUntilIdle();
    testsupport::pumpUntil(main_, [&] { return response.has_value(); }, std::chrono::seconds(10));
    EXPECT_TRUE(response.has_value());
    return response.value_or(ConductorExecutionResponse{
        ConductorActionReceipt(Uuid(), plan, "no response", Outcome::cancelled, ConductorDate{}), std::nullopt});
  }

  static void expectReceipt(const ConductorExecutionResponse& response, const ConductorActionPlan& plan,
                            std::string_view connector, Outcome outcome, const std::string& name) {
    EXPECT_EQ(response.receipt.connector(), connector) << name;
    EXPECT_EQ(response.receipt.outcome(), outcome) << name;
    EXPECT_EQ(response.receipt.planID(), plan.id()) << name;
    EXPECT_EQ(response.receipt.executedAt(), secondsAfterNow(1)) << name;
  }

  ManualExecutor main_;
  FakeBackends fakes_{main_};
  std::vector<std::string> opened_;
  bool opens_ = true;
  std::unique_ptr<LocalConductorActionExecutor> executor_;
};

TEST_F(Dispatch, AShortcutGetsTheSelectedTextOnlyFromItsOwnKindAndItsResultNamesTheOutcome) {
  using Run = FakeShortcutsRunner::Run;
  const auto withText = planOf("shortcut.summarize", std::nullopt, selection());
  // Plan making refuses an input for a plain Shortcut; a forged plan carries one all the same.
  const auto dailyWithInput = forged(planOf("shortcut.daily"), [&](Json& j) { j["input"] = selection().toJson(); });
  const auto summarizeWithout = forged(withText, [](Json& j) { j.erase("input"); });
  const struct {
    const char* name;
    ConductorActionPlan plan;
    std::vector<Run> runs;
  } plans[] = {
      {"a Shortcut", planOf("shortcut.daily"), {{"Daily", std::nullopt}}},
      {"a Shortcut on a plan that carries selected text", dailyWithInput, {{"Daily", std::nullopt}}},
      {"a Shortcut with the selected text", withText, {{"Summarize", "the selected words"}}},
  };
  const struct {
    AppleShortcutsRunResult result;
    Outcome outcome;
  } results[] = {
      {AppleShortcutsRunResult::completed, Outcome::completed},
      {AppleShortcutsRunResult::failed, Outcome::failed},
      {AppleShortcutsRunResult::timedOut, Outcome::timedOut},
      {AppleShortcutsRunResult::blocked, Outcome::blocked},
  };
  for (const auto& p : plans) {
    for (const auto& r : results) {
      fakes_.shortcuts->runs.clear();
      fakes_.shortcuts->result = r.result;
      const auto response = run(p.plan);
      expectReceipt(response, p.plan, Connector::shortcuts, r.outcome, p.name);
      EXPECT_FALSE(response.queryResult.has_value()) << p.name;
      EXPECT_EQ(fakes_.shortcuts->runs, p.runs) << p.name;
    }
  }

  fakes_.shortcuts->runs.clear();
  expectReceipt(run(summarizeWithout), summarizeWithout, Connector::intentLock, Outcome::blocked,
                "selected-text Shortcut without input");
  EXPECT_TRUE(fakes_.shortcuts->runs.empty()) << "the runner is not called";
}

TEST_F(Dispatch, OutputAudioRefusalsAreBlockedAndItsOtherErrorsFailed) {
  using Address = SystemOutputPropertyAddress;
  constexpr std::uint32_t device = 7;
  const Address defaultDevice{sop::defaultOutputDevice, sop::scopeGlobal, 0};
  const Address mainMute{sop::mute, sop::scopeOutput, 0};
  const Address virtualMain{sop::virtualMainVolume, sop::scopeOutput, 0};
  const auto mute = planOf("system.audio.mute");
  const auto louder = planOf("system.audio.up");
  const struct {
    const char* name;
    ConductorActionPlan plan;
    std::function<void(ScriptedSystemOutputDevice&)> setUp;
    Outcome outcome;
    std::size_t writes;
  } cases[] = {
      {"mute on a device with a mute control", mute,
       [&](auto& d) {
         d.setUInt32(sop::systemObject, defaultDevice, device);
         d.setUInt32(device, mainMute, 0);
       },
       Outcome::completed, 1},
      {"volume up on a device with a main volume", louder,
       [&](auto& d) {
         d.setUInt32(sop::systemObject, defaultDevice, device);
         d.setFloat(device, virtualMain, 0.5f);
       },
       Outcome::completed, 1},
      {"volume up without a default output device", louder,
       [&](auto& d) { d.setUInt32(sop::systemObject, defaultDevice, 0); }, Outcome::blocked, 0},
      {"volume up on a device without a volume control", louder,
       [&](auto& d) { d.setUInt32(sop::systemObject, defaultDevice, device); }, Outcome::blocked, 0},
      {"mute on a device without a mute control", mute,
       [&](auto& d) { d.setUInt32(sop::systemObject, defaultDevice, device); }, Outcome::blocked, 0},
      {"the default device cannot be read", mute, [](auto&) {}, Outcome::failed, 0},
      {"the write fails", mute,
       [&](auto& d) {
         d.setUInt32(sop::systemObject, defaultDevice, device);
         d.setUInt32(device, mainMute, 0).writeStatuses = {static_cast<std::int32_t>(fourCharCode("!hog"))};
       },
       Outcome::failed, 1},
  };
  for (const auto& c : cases) {
    fakes_.outputDevice = std::make_shared<ScriptedSystemOutputDevice>();
    c.setUp(*fakes_.outputDevice);
    executor_.reset();
    const auto response = run(c.plan);
    expectReceipt(response, c.plan, Connector::coreAudio, c.outcome, c.name);
    EXPECT_EQ(fakes_.outputDevice->writes().size(), c.writes) << c.name;
    EXPECT_FALSE(response.queryResult.has_value()) << c.name;
  }
}

TEST_F(Dispatch, ACalendarEventIsWrittenFromThePlanAndOnlyTheCreatorsOwnRefusalsAreBlocked) {
  const auto plan = planOf("system.calendar.create", std::nullopt, std::nullopt, dentist());
  using Script = std::function<ConductorAsyncResult<std::monostate, ConductorBackendError>()>;
  const struct {
    const char* name;
    Script answer;
    Outcome outcome;
  } cases[] = {
      {"saved", succeeds(std::monostate{}), Outcome::completed},
      {"permission denied", fails<std::monostate>(CalendarEventCreationError::permissionDenied), Outcome::blocked},
      {"permission restricted", fails<std::monostate>(CalendarEventCreationError::permissionRestricted),
       Outcome::blocked},
      {"no writable default calendar", fails<std::monostate>(CalendarEventCreationError::noWritableDefaultCalendar),
       Outcome::blocked},
      {"invalid time zone", fails<std::monostate>(CalendarEventCreationError::invalidTimeZone), Outcome::blocked},
      {"the save's own error", fails<std::monostate>(PlatformError{"Calendar", 3, "The disk is full."}),
       Outcome::failed},
      {"cancelled", cancelled<std::monostate>(), Outcome::failed},
  };
  for (const auto& c : cases) {
    fakes_.calendar->script.calls.clear();
    fakes_.calendar->script.answer = c.answer;
    expectReceipt(run(plan), plan, Connector::eventKit, c.outcome, c.name);
    EXPECT_EQ(fakes_.calendar->script.calls, std::vector<std::string>{"Dentist"}) << c.name;
  }

  fakes_.calendar->script.calls.clear();
  const auto withoutEvent = forged(plan, [](Json& j) { j.erase("calendarEvent"); });
  expectReceipt(run(withoutEvent), withoutEvent, Connector::intentLock, Outcome::blocked, "no event");
  EXPECT_TRUE(fakes_.calendar->script.calls.empty());
}

TEST_F(Dispatch, AFileSearchIsHandedOffWithAResultTheExecutorDatesItself) {
  const auto plan = planOf("query.files", Payload::LocalFiles{"quarterly report", 3});
  const auto before = LocalConductorActionExecutor::systemNow();
  const auto response = run(plan);
  const auto after = LocalConductorActionExecutor::systemNow();
  expectReceipt(response, plan, Connector::fileSearch, Outcome::handedOff, "accepted");
  EXPECT_EQ(fakes_.files->queries, std::vector<std::string>{"quarterly report"});
  ASSERT_TRUE(response.queryResult.has_value());
  EXPECT_EQ(response.queryResult->output, ConductorQueryOutput(LocalFileSearchOutput{"quarterly report", true}));
  EXPECT_GE(response.queryResult->generatedAt, before) << "the system clock, not the run's instant";
  EXPECT_LE(response.queryResult->generatedAt, after);
  EXPECT_FALSE(response.queryResult->expiresAt.has_value());

  // The service refuses an empty or over-long query, and the file manager may refuse the rest;
  // a file manager that did not answer may still show the search.
  for (const auto& [error, outcome] : {std::pair{LocalFileSearchError::invalidQuery, Outcome::failed},
                                       std::pair{LocalFileSearchError::finderRejectedQuery, Outcome::failed},
                                       std::pair{LocalFileSearchError::fileManagerDidNotAnswer, Outcome::timedOut}}) {
    fakes_.files->answer = [error](std::string_view) { return std::unexpected(ConductorBackendError(error)); };
    const auto refused = run(plan);
    expectReceipt(refused, plan, Connector::fileSearch, outcome, errorDescription(error));
    EXPECT_FALSE(refused.queryResult.has_value());
  }
}

// The file manager is asked on a thread of its own: while it has not answered, the main
// executor runs everything else; its answer comes back there, and a run stopped meanwhile
// says the answer is missing. An executor gone before the answer hears nothing more.
TEST_F(Dispatch, AFileSearchNeverHoldsTheMainExecutor) {
  const auto plan = planOf("query.files", Payload::LocalFiles{"quarterly report", 3});
  // The file manager answers only once the test opens the gate; shared, since the threads that
  // ask it may end after the test's own frame.
  struct Gate {
    std::mutex mutex;
    std::atomic<int> answered = 0;
  };
  auto gate = std::make_shared<Gate>();
  std::unique_lock held(gate->mutex);
  fakes_.files->answer = [gate](std::string_view query) -> std::expected<LocalFileSearchOutput, ConductorBackendError> {
    std::lock_guard wait(gate->mutex);
    ++gate->answered;
    return LocalFileSearchOutput{std::string(query), true};
  };
  auto ask = [&](std::optional<ConductorExecutionResponse>& response) {
    return executor().execute(plan, confirmed(plan, now()), catalog(), secondsAfterNow(1),
                              [&response](ConductorExecutionResponse r) { response = std::move(r); });
  };
  std::optional<ConductorExecutionResponse> first;
  ask(first);
  bool ran = false;
  main_.post([&] { ran = true; });
  main_.runUntilIdle();
  EXPECT_TRUE(ran) << "the main executor ran on while the file manager was asked";
  EXPECT_FALSE(first.has_value());
  held.unlock();
  ASSERT_TRUE(testsupport::pumpUntil(main_, [&] { return first.has_value(); }, std::chrono::seconds(10)));
  expectReceipt(*first, plan, Connector::fileSearch, Outcome::handedOff, "answered later");

  held.lock();
  std::optional<ConductorExecutionResponse> stopped;
  ask(stopped).cancel();
  main_.runUntilIdle();
  ASSERT_TRUE(stopped.has_value());
  expectReceipt(*stopped, plan, Connector::fileSearch, Outcome::timedOut, "stopped while asking");

  std::optional<ConductorExecutionResponse> orphaned;
  ask(orphaned);
  executor_.reset();
  held.unlock();
  ASSERT_TRUE(testsupport::pumpUntil(main_, [&] { return gate->answered == 3; }, std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  main_.runUntilIdle();
  EXPECT_FALSE(orphaned.has_value()) << "the executor had gone";
}

TEST_F(Dispatch, AWeatherResultIsFiledUnderItsProviderAndPassedOnUnchanged) {
  const auto plan = planOf("query.weather", Payload::Weather{"Tokyo"});
  auto metNorway = fx::weather();
  metNorway.provider = WeatherLookupOutput::Provider::metNorway;
  const auto fromMetNorway = fx::result(metNorway);
  const auto fromWeatherKit = fx::result(fx::weather());
  using Script = std::function<ConductorAsyncResult<ConductorQueryResult, ConductorBackendError>()>;
  const struct {
    const char* name;
    Script answer;
    std::string_view connector;
    Outcome outcome;
    std::optional<ConductorQueryResult> result;
  } cases[] = {
      {"MET Norway", succeeds(fromMetNorway), Connector::metNorway, Outcome::completed, fromMetNorway},
      {"WeatherKit", succeeds(fromWeatherKit), Connector::weatherKit, Outcome::completed, fromWeatherKit},
      // Not weather at all: the coordinator's result check is what refuses it.
      {"another output", succeeds(fx::result(fx::song())), Connector::weatherKit, Outcome::completed,
       fx::result(fx::song())},
      {"cancelled", cancelled<ConductorQueryResult>(), Connector::weatherKit, Outcome::timedOut, std::nullopt},
      {"place not found", fails<ConductorQueryResult>(WeatherLookupError::placeNotFound), Connector::weatherKit,
       Outcome::failed, std::nullopt},
      {"any other error", fails<ConductorQueryResult>(OtherError{}), Connector::weatherKit, Outcome::failed,
       std::nullopt},
  };
  for (const auto& c : cases) {
    fakes_.weather->script.calls.clear();
    fakes_.weather->script.answer = c.answer;
    const auto response = run(plan);
    expectReceipt(response, plan, c.connector, c.outcome, c.name);
    EXPECT_EQ(response.queryResult, c.result) << c.name;
    EXPECT_EQ(fakes_.weather->script.calls, std::vector<std::string>{"Tokyo"}) << c.name;
  }
}

TEST_F(Dispatch, ASongIsIdentifiedOnlyOnASongRequestAndEachErrorHasItsOutcome) {
  const auto plan = planOf("query.song", Payload::SongIdentification{});
  const auto before = LocalConductorActionExecutor::systemNow();
  fakes_.song->script.answer = succeeds(fx::song());
  const auto response = run(plan);
  expectReceipt(response, plan, Connector::shazamKit, Outcome::completed, "identified");
  ASSERT_TRUE(response.queryResult.has_value());
  EXPECT_EQ(response.queryResult->output, ConductorQueryOutput(fx::song()));
  EXPECT_GE(response.queryResult->generatedAt, before);
  EXPECT_LE(response.queryResult->generatedAt, LocalConductorActionExecutor::systemNow());
  EXPECT_FALSE(response.queryResult->expiresAt.has_value());

  const struct {
    std::string name;
    std::function<ConductorAsyncResult<SongRecognitionOutput, ConductorBackendError>()> answer;
    Outcome outcome;
  } errors[] = {
      {"microphone denied", fails<SongRecognitionOutput>(SongRecognitionError::microphoneDenied), Outcome::blocked},
      {"timed out", fails<SongRecognitionOutput>(SongRecognitionError::timedOut), Outcome::timedOut},
      {"cancelled", cancelled<SongRecognitionOutput>(), Outcome::timedOut},
      {"no match", fails<SongRecognitionOutput>(SongRecognitionError::noMatch), Outcome::failed},
      {"invalid match", fails<SongRecognitionOutput>(SongRecognitionError::invalidMatch), Outcome::failed},
      {"service unavailable", fails<SongRecognitionOutput>(SongRecognitionError::shazamServiceUnavailable),
       Outcome::failed},
      {"any other error", fails<SongRecognitionOutput>(OtherError{}), Outcome::failed},
  };
  for (const auto& e : errors) {
    fakes_.song->script.answer = e.answer;
    const auto failed = run(plan);
    expectReceipt(failed, plan, Connector::shazamKit, e.outcome, e.name);
    EXPECT_FALSE(failed.queryResult.has_value()) << e.name;
  }
  EXPECT_EQ(fakes_.song->script.calls.size(), 8u);

  // Without a read query, or with another one: the microphone is never requested.
  fakes_.song->script.calls.clear();
  for (const auto& other : {forged(plan, [](Json& j) { j.erase("readQuery"); }),
                            forged(plan, [](Json& j) { j["readQuery"] = Payload(Payload::Weather{"Tokyo"}).toJson(); })}) {
    expectReceipt(run(other), other, Connector::intentLock, Outcome::blocked, "not a song request");
  }
  EXPECT_TRUE(fakes_.song->script.calls.empty());
}

TEST_F(Dispatch, AWebSearchAsksTheLookupOfItsModeAndOnlyTheGeneralOneOpensItsHandOff) {
  const struct {
    Mode mode;
    const char* call;
    std::string_view connector;
  } modes[] = {
      {Mode::fact, "fact: capital of japan", Connector::wikimedia},
      {Mode::news, "news: capital of japan", Connector::gdelt},
      {Mode::general, "general: capital of japan", Connector::braveSearch},
  };
  for (const auto& m : modes) {
    const auto plan = webPlan(m.mode);
    const std::string name(rawValue(m.mode));
    const auto listed = fx::result(fx::knowledge(knowledgeKind(m.mode), {fx::item("Tokyo", "The capital.")}, handoffURL));
    const auto handoff = fx::result(fx::knowledge(knowledgeKind(m.mode), {}, handoffURL));
    const auto nothing = fx::result(fx::knowledge(knowledgeKind(m.mode), {}));
    const bool general = m.mode == Mode::general;
    const struct {
      std::string name;
      ConductorQueryResult result;
      bool opensAndAccepts;
      std::string_view connector;
      Outcome outcome;
      bool keepsResult;
      std::vector<std::string> opened;
    } answers[] = {
        {"items", listed, true, m.connector, Outcome::completed, true, {}},
        {"no items, no hand-off", nothing, true, m.connector, Outcome::completed, true, {}},
        {"hand-off accepted", handoff, true, general ? Connector::webSearchHandoff : m.connector,
         general ? Outcome::handedOff : Outcome::completed, true,
         general ? std::vector{handoffURL.absoluteString()} : std::vector<std::string>{}},
        {"hand-off refused", handoff, false, general ? Connector::webSearchHandoff : m.connector,
         general ? Outcome::failed : Outcome::completed, !general,
         general ? std::vector{handoffURL.absoluteString()} : std::vector<std::string>{}},
    };
    for (const auto& a : answers) {
      const std::string row = name + ", " + a.name;
      fakes_.knowledge->script.calls.clear();
      fakes_.knowledge->script.answer = succeeds(a.result);
      opens_ = a.opensAndAccepts;
      opened_.clear();
      const auto response = run(plan);
      expectReceipt(response, plan, a.connector, a.outcome, row);
      EXPECT_EQ(response.queryResult, a.keepsResult ? std::optional(a.result) : std::nullopt) << row;
      EXPECT_EQ(opened_, a.opened) << row;
      EXPECT_EQ(fakes_.knowledge->script.calls, std::vector<std::string>{m.call}) << row;
    }

    using E = ConductorOnlineQueryError;
    const struct {
      std::string name;
      std::function<ConductorAsyncResult<ConductorQueryResult, ConductorBackendError>()> answer;
      Outcome outcome;
    } errors[] = {
        {"cancelled", cancelled<ConductorQueryResult>(), Outcome::timedOut},
        {"timed out", fails<ConductorQueryResult>(E(E::TimedOut{})), Outcome::timedOut},
        {"HTTP 503", fails<ConductorQueryResult>(E(E::HttpStatus{503})), Outcome::failed},
        {"invalid request", fails<ConductorQueryResult>(E(E::InvalidRequest{})), Outcome::failed},
        {"insecure transport", fails<ConductorQueryResult>(E(E::InsecureTransport{})), Outcome::failed},
        {"unexpected host", fails<ConductorQueryResult>(E(E::UnexpectedHost{})), Outcome::failed},
        {"response too large", fails<ConductorQueryResult>(E(E::ResponseTooLarge{})), Outcome::failed},
        {"invalid response", fails<ConductorQueryResult>(E(E::InvalidResponse{})), Outcome::failed},
        {"unsupported content type", fails<ConductorQueryResult>(E(E::UnsupportedContentType{})), Outcome::failed},
        {"decoding failed", fails<ConductorQueryResult>(E(E::DecodingFailed{})), Outcome::failed},
        {"service unavailable", fails<ConductorQueryResult>(E(E::ServiceUnavailable{})), Outcome::failed},
        {"any other error", fails<ConductorQueryResult>(OtherError{}), Outcome::failed},
    };
    opened_.clear();
    for (const auto& e : errors) {
      fakes_.knowledge->script.answer = e.answer;
      const auto response = run(plan);
      expectReceipt(response, plan, m.connector, e.outcome, name + ", " + e.name);
      EXPECT_FALSE(response.queryResult.has_value()) << name << ", " << e.name;
    }
    EXPECT_TRUE(opened_.empty()) << name;
  }
}

// A failure carries the back-end's own reason, so the user learns why: offline, a place not
// found, a refusal by the server, a file manager that would not search.
TEST_F(Dispatch, EachFailureCarriesItsOwnReason) {
  using Online = ConductorOnlineQueryError;
  const auto weather = planOf("query.weather", Payload::Weather{"Atlantis"});
  const auto web = webPlan(Mode::fact);
  const auto files = planOf("query.files", Payload::LocalFiles{"quarterly report", 3});
  const struct {
    const char* name;
    ConductorActionPlan plan;
    ConductorBackendError error;
    std::string reason;
  } cases[] = {
      {"offline", weather, Online(Online::Unreachable{}),
       "The online service could not be reached. Check that this computer is connected to the internet."},
      {"unknown place", weather, WeatherLookupError::placeNotFound, "That place could not be located."},
      {"refused by the server", weather, Online(Online::HttpStatus{403}), "The online service returned HTTP 403."},
      {"web search offline", web, Online(Online::Unreachable{}),
       "The online service could not be reached. Check that this computer is connected to the internet."},
      {"no file manager answered", files, LocalFileSearchError::finderRejectedQuery,
       "Finder could not start this file search."},
  };
  for (const auto& c : cases) {
    fakes_.weather->script.answer = fails<ConductorQueryResult>(c.error);
    fakes_.knowledge->script.answer = fails<ConductorQueryResult>(c.error);
    fakes_.files->answer = [error = c.error](std::string_view) { return std::unexpected(error); };
    const auto response = run(c.plan);
    EXPECT_EQ(response.receipt.outcome(), Outcome::failed) << c.name;
    EXPECT_EQ(response.failureReason, c.reason) << c.name;
  }
  // Success and a time-out without an error have no reason to give.
  fakes_.files->answer = [](std::string_view query) { return LocalFileSearchOutput{std::string(query), true}; };
  EXPECT_EQ(run(files).failureReason, std::nullopt);
}

TEST_F(Dispatch, AReadQueryOfAnotherKindIsRefusedBeforeAnyBackEndIsAsked) {
  // Plans forged with no read query or the payload of another kind.
  const auto weather = Payload(Payload::Weather{"Tokyo"}).toJson();
  const auto web = Payload(Payload::Web{"capital of japan", Mode::general}).toJson();
  const ConductorActionPlan plans[] = {
      forged(planOf("query.files", Payload::LocalFiles{"report", 3}), [](Json& j) { j.erase("readQuery"); }),
      forged(planOf("query.files", Payload::LocalFiles{"report", 3}), [&](Json& j) { j["readQuery"] = weather; }),
      // An empty query never reaches the file search: the plan check refuses it first.
      forged(planOf("query.files", Payload::LocalFiles{"report", 3}),
             [](Json& j) { j["readQuery"]["localFiles"]["query"] = "   "; }),
      forged(planOf("query.weather", Payload::Weather{"Tokyo"}), [&](Json& j) { j["readQuery"] = web; }),
      forged(webPlan(Mode::news), [&](Json& j) { j["readQuery"] = weather; }),
      forged(webPlan(Mode::fact), [](Json& j) { j.erase("readQuery"); }),
  };
  for (const auto& plan : plans) {
    const auto response = run(plan);
    expectReceipt(response, plan, Connector::intentLock, Outcome::blocked, plan.action().id());
    EXPECT_FALSE(response.queryResult.has_value());
  }
  EXPECT_EQ(fakes_.callCount(), 0u);
}

TEST_F(Dispatch, CancellingARunStopsTheBackEndAndTheResponseStillComes) {
  const struct {
    const char* name;
    ConductorActionPlan plan;
    std::string_view connector;
    Outcome outcome;
  } cases[] = {
      {"weather", planOf("query.weather", Payload::Weather{"Tokyo"}), Connector::weatherKit, Outcome::timedOut},
      {"song", planOf("query.song", Payload::SongIdentification{}), Connector::shazamKit, Outcome::timedOut},
      {"news", webPlan(Mode::news), Connector::gdelt, Outcome::timedOut},
      {"calendar", planOf("system.calendar.create", std::nullopt, std::nullopt, dentist()), Connector::eventKit,
       Outcome::failed},
  };
  // No scripted answers: every call is held until cancelled.
  for (const auto& c : cases) {
    std::optional<ConductorExecutionResponse> response;
    auto handle = executor().execute(c.plan, confirmed(c.plan, now()), catalog(), secondsAfterNow(1),
                                     [&](ConductorExecutionResponse r) { response = std::move(r); });
    main_.runUntilIdle();
    EXPECT_FALSE(response.has_value()) << c.name << ": held";
    handle.cancel();
    main_.runUntilIdle();
    ASSERT_TRUE(response.has_value()) << c.name;
    expectReceipt(*response, c.plan, c.connector, c.outcome, c.name);
  }
}

TEST_F(Dispatch, AWebAnswerAfterTheExecutorIsGoneOpensNothing) {
  const auto plan = webPlan(Mode::general);
  std::optional<ConductorExecutionResponse> response;
  executor().execute(plan, confirmed(plan, now()), catalog(), secondsAfterNow(1),
                     [&](ConductorExecutionResponse r) { response = std::move(r); });
  executor_.reset();
  ASSERT_EQ(fakes_.knowledge->script.held.size(), 1u);
  // The lookup answers only now, with a hand-off that nobody is left to open.
  fakes_.knowledge->script.resolveHeld(ConductorAsyncResult<ConductorQueryResult, ConductorBackendError>::success(
      fx::result(fx::knowledge(KnowledgeKind::generalWeb, {}, handoffURL))));
  main_.runUntilIdle();
  EXPECT_TRUE(opened_.empty());
  ASSERT_TRUE(response.has_value());
  expectReceipt(*response, plan, Connector::webSearchHandoff, Outcome::failed, "late hand-off");
  EXPECT_FALSE(response->queryResult.has_value());
}

}  // namespace
}  // namespace kiv
