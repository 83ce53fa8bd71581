#pragma once
// Plans and authorizations for the executor's tests, on top of the action-model test builders,
// and fake back-ends that record each call and answer as the test scripts them.
#include "KivVeskVoice/ConductorExecutor/LocalConductorActionExecutor.h"
#include "conductorcore/ConductorConfirmationGate.h"
#include "conductorcore/tests/ConductorTestSupport.h"
#include "platform/sim/ScriptedSystemOutputDevice.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::executor_testing {

using namespace kiv::testing_support;

inline constexpr double kSecondMs = 1000.0;
inline ConductorDate secondsAfterNow(double seconds) { return addingSeconds(now(), seconds); }

// What the review window's confirmation grants: `lifetime` seconds from `grantedAt`.
inline ConductorExecutionAuthorization confirmed(const ConductorActionPlan& plan, ConductorDate grantedAt,
                                                 double lifetime = 15) {
  ConductorConfirmationGate gate;
  EXPECT_TRUE(gate.present(plan).has_value());
  auto authorization = gate.confirm(plan, grantedAt, lifetime);
  EXPECT_TRUE(authorization.has_value()) << "confirmation refused";
  return std::move(*authorization);
}

// The website action of the sample catalog, planned at now for 120 s.
inline ConductorActionPlan websitePlan() {
  PlanRequest request;
  request.actionID = "web.docs";
  request.sourceText = "open docs";
  return madePlan(request);
}

// The sample catalog and a volume action.
inline std::vector<ConductorActionDefinition> catalog() {
  auto actions = sampleCatalog();
  actions.push_back(definition("system.audio.up", {"louder"},
                               ConductorActionKind::SystemAudio{ConductorSystemAudioCommand::volumeUp10},
                               ConductorActionRisk::low, "Louder", "Output"));
  return actions;
}

// A plan that plan making accepts over `catalog()`, made at now for 120 s.
inline ConductorActionPlan planOf(std::string actionID, std::optional<ConductorReadQueryPayload> readQuery = std::nullopt,
                                  std::optional<ConductorActionInput> input = std::nullopt,
                                  std::optional<ConductorCalendarEventPayload> event = std::nullopt) {
  PlanRequest request;
  request.actionID = std::move(actionID);
  request.sourceText = "do it";
  request.readQuery = std::move(readQuery);
  request.input = std::move(input);
  request.calendarEvent = std::move(event);
  auto plan = request.make(catalog());
  EXPECT_TRUE(plan.has_value()) << request.actionID;
  return std::move(*plan);
}

// Every host the online lookups fetch from, under ".invalid", which never resolves: a test of
// the default back-ends sends nothing to the public services, online or not. The search page
// handed to the browser keeps its host; it is never fetched.
inline KnowledgeSearchConfiguration unreachableHosts() {
  KnowledgeSearchConfiguration hosts;
  for (std::string* host : {&hosts.wikidataHost, &hosts.wikipediaEnglishHost, &hosts.wikipediaJapaneseHost,
                            &hosts.wikipediaChineseHost, &hosts.wikipediaKoreanHost, &hosts.wikipediaGermanHost,
                            &hosts.wikipediaFrenchHost, &hosts.wikipediaSpanishHost, &hosts.gdeltAPIHost,
                            &hosts.braveAPIHost, &hosts.metNorwayHost})
    *host = "unreachable-" + *host + ".invalid";
  return hosts;
}

inline ConductorActionInput selection(std::string text = "the selected words") {
  return *ConductorActionInput::make(ConductorActionInputSource::selectedText, std::move(text));
}

inline ConductorCalendarEventPayload dentist() {
  const auto start = secondsAfterNow(86'400);
  return *ConductorCalendarEventPayload::make("Dentist", start, addingSeconds(start, 1800), false, "Asia/Tokyo",
                                              ConductorCalendarDurationSource::defaultThirtyMinutes);
}

// A back-end error of a type no back-end names: "any other error".
struct OtherError {
  friend bool operator==(const OtherError&, const OtherError&) = default;
};

// One asynchronous back-end operation as a test scripts it: every call is recorded with its
// argument and answered on the main executor with what `answer` makes, or held until cancelled
// when there is no `answer`.
template <class T>
class ScriptedCalls {
 public:
  using Result = ConductorAsyncResult<T, ConductorBackendError>;

  explicit ScriptedCalls(Executor& main) : main_(main) {}

  std::function<Result()> answer;
  std::vector<std::string> calls;

  ConductorCancellationHandle start(std::string argument, ConductorAsyncCompletion<T, ConductorBackendError> completion) {
    calls.push_back(std::move(argument));
    ConductorAsyncCall<T, ConductorBackendError> call(main_, std::move(completion));
    if (answer) call.resolve(answer());
    else held.push_back(call);
    return call.handle();
  }
  // Answers the calls held so far.
  void resolveHeld(const Result& result) {
    for (const auto& call : held) call.resolve(result);
    held.clear();
  }
  std::vector<ConductorAsyncCall<T, ConductorBackendError>> held;

 private:
  Executor& main_;
};

class FakeShortcutsRunner final : public AppleShortcutsCommandRunning {
 public:
  struct Run {
    std::string name;
    std::optional<std::string> selectedText;
    friend bool operator==(const Run&, const Run&) = default;
  };
  explicit FakeShortcutsRunner(Executor& main) : main_(main) {}
  void run(std::string name, std::optional<std::string> selectedText, Completion completion) override {
    runs.push_back({std::move(name), std::move(selectedText)});
    main_.post([completion = std::move(completion), result = result] { completion(result); });
  }
  AppleShortcutsRunResult result = AppleShortcutsRunResult::completed;
  std::vector<Run> runs;

 private:
  Executor& main_;
};

class FakeCalendarEventCreator final : public CalendarEventCreating {
 public:
  explicit FakeCalendarEventCreator(Executor& main) : script(main) {}
  ConductorCancellationHandle create(const ConductorCalendarEventPayload& payload, Completion completion) override {
    return script.start(payload.title(), std::move(completion));
  }
  ScriptedCalls<std::monostate> script;
};

// Called on the executor's threads, one per search: the record is kept under a lock.
class FakeLocalFileSearch final : public ConductorLocalFileSearching {
 public:
  std::expected<LocalFileSearchOutput, ConductorBackendError> searchLocalFiles(std::string_view query) override {
    {
      std::lock_guard lock(mutex_);
      queries.emplace_back(query);
    }
    return answer(query);
  }
  std::function<std::expected<LocalFileSearchOutput, ConductorBackendError>(std::string_view)> answer =
      [](std::string_view query) { return LocalFileSearchOutput{std::string(query), true}; };
  std::vector<std::string> queries;

 private:
  std::mutex mutex_;
};

class FakeWeatherLookup final : public ConductorWeatherLookingUp {
 public:
  explicit FakeWeatherLookup(Executor& main) : script(main) {}
  ConductorCancellationHandle lookup(std::string_view place, Completion completion) override {
    return script.start(std::string(place), std::move(completion));
  }
  ScriptedCalls<ConductorQueryResult> script;
};

class FakeSongRecognition final : public ConductorSongRecognizing {
 public:
  explicit FakeSongRecognition(Executor& main) : script(main) {}
  ConductorCancellationHandle identifySong(Completion completion) override { return script.start("", std::move(completion)); }
  ScriptedCalls<SongRecognitionOutput> script;
};

// Records each call as "<lookup>: <query>" with the lookup "fact", "news" or "general".
class FakeKnowledgeSearch final : public ConductorKnowledgeSearching {
 public:
  explicit FakeKnowledgeSearch(Executor& main) : script(main) {}
  ConductorCancellationHandle lookupFact(std::string_view query, Completion completion) override {
    return script.start("fact: " + std::string(query), std::move(completion));
  }
  ConductorCancellationHandle latestNews(std::string_view query, Completion completion) override {
    return script.start("news: " + std::string(query), std::move(completion));
  }
  ConductorCancellationHandle generalWebSearch(std::string_view query, Completion completion) override {
    return script.start("general: " + std::string(query), std::move(completion));
  }
  ScriptedCalls<ConductorQueryResult> script;
};

// All seven back-ends as fakes; the output device starts without any device.
struct FakeBackends {
  explicit FakeBackends(Executor& main)
      : shortcuts(std::make_shared<FakeShortcutsRunner>(main)),
        calendar(std::make_shared<FakeCalendarEventCreator>(main)),
        weather(std::make_shared<FakeWeatherLookup>(main)),
        song(std::make_shared<FakeSongRecognition>(main)),
        knowledge(std::make_shared<FakeKnowledgeSearch>(main)) {}

  LocalConductorActionExecutor::Backends backends() const {
    return {shortcuts, std::make_shared<SystemOutputAudioController>(outputDevice), calendar, files, weather, song,
            knowledge};
  }
  // How many calls reached any back-end.
  std::size_t callCount() const {
    return shortcuts->runs.size() + outputDevice->writes().size() + calendar->script.calls.size() +
           files->queries.size() + weather->script.calls.size() + song->script.calls.size() +
           knowledge->script.calls.size();
  }

  std::shared_ptr<FakeShortcutsRunner> shortcuts;
  std::shared_ptr<ScriptedSystemOutputDevice> outputDevice = std::make_shared<ScriptedSystemOutputDevice>();
  std::shared_ptr<FakeCalendarEventCreator> calendar;
  std::shared_ptr<FakeLocalFileSearch> files = std::make_shared<FakeLocalFileSearch>();
  std::shared_ptr<FakeWeatherLookup> weather;
  std::shared_ptr<FakeSongRecognition> song;
  std::shared_ptr<FakeKnowledgeSearch> knowledge;
};

}  // namespace kiv::executor_testing
