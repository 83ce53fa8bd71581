#include "KivVeskVoice/ConductorContracts/ConductorAsync.h"
#include "KivVeskVoice/ConductorContracts/ConductorBackendError.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryBackends.h"
#include "QueryResultFixtures.h"
#include "common/ManualExecutor.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace kiv {
namespace {

enum class LookupError { timedOut, unavailable };
enum class OtherError { timedOut };
struct StatusError {
  int code = 0;
  friend bool operator==(const StatusError&, const StatusError&) = default;
};

using Result = ConductorAsyncResult<int, LookupError>;

// Collects what a completion receives, and on which thread.
struct Received {
  std::vector<Result> results;
  std::thread::id thread;
  ConductorAsyncCompletion<int, LookupError> completion() {
    return [this](Result r) {
      results.push_back(std::move(r));
      thread = std::this_thread::get_id();
    };
  }
};

TEST(ConductorAsyncTest, DeliversExactlyOnceOnTheMainExecutor) {
  ManualExecutor main;
  Received received;
  ConductorAsyncCall<int, LookupError> call(main, received.completion());
  call.succeed(7);
  call.fail(LookupError::unavailable);  // only the first result counts
  EXPECT_TRUE(received.results.empty()) << "never inside the producer's call";
  main.runUntilIdle();
  ASSERT_EQ(received.results.size(), 1u);
  EXPECT_TRUE(received.results[0].hasValue());
  EXPECT_EQ(received.results[0].value(), 7);
  call.handle().cancel();  // after the answer: nothing more
  main.runUntilIdle();
  EXPECT_EQ(received.results.size(), 1u);
}

TEST(ConductorAsyncTest, CancellationIsItsOwnResultAndWinsOnceCancelReturned) {
  struct Case {
    const char* name;
    bool resolveBeforeCancel;  // the answer is already posted when the caller cancels
    bool resolveAfterCancel;
  };
  const Case cases[] = {
      {"cancelled while working", false, false},
      {"answer arrives after the cancel", false, true},
      {"answer posted but not yet delivered", true, false},
  };
  for (const Case& c : cases) {
    ManualExecutor main;
    Received received;
    ConductorAsyncCall<int, LookupError> call(main, received.completion());
    if (c.resolveBeforeCancel) call.fail(LookupError::timedOut);
    call.handle().cancel();
    EXPECT_TRUE(received.results.empty()) << c.name << ": never inside cancel()";
    if (c.resolveAfterCancel) call.succeed(1);
    main.runUntilIdle();
    ASSERT_EQ(received.results.size(), 1u) << c.name;
    EXPECT_TRUE(received.results[0].isCancelled()) << c.name;
    EXPECT_FALSE(received.results[0].hasError()) << c.name;
    EXPECT_EQ(received.results[0], Result::cancelled()) << c.name;
  }
  // An error is never the cancellation, even the back-end's own time-out.
  EXPECT_NE(Result::failure(LookupError::timedOut), Result::cancelled());
}

TEST(ConductorAsyncTest, ACancelReachesTheCallerEvenWhenTheProducerLetGo) {
  ManualExecutor main;
  Received received;
  ConductorCancellationHandle handle;
  {
    ConductorAsyncCall<int, LookupError> call(main, received.completion());
    handle = call.handle();
  }
  handle.cancel();
  main.runUntilIdle();
  ASSERT_EQ(received.results.size(), 1u);
  EXPECT_TRUE(received.results[0].isCancelled());
}

TEST(ConductorAsyncTest, TheCompletionIsReleasedOnceItHasRun) {
  ManualExecutor main;
  auto owner = std::make_shared<int>(0);
  std::weak_ptr<int> watched = owner;
  ConductorAsyncCall<int, LookupError> call(main, [owner = std::move(owner)](Result) { ++*owner; });
  call.succeed(1);
  EXPECT_FALSE(watched.expired());
  main.runUntilIdle();
  EXPECT_TRUE(watched.expired()) << "the handle must not keep the caller's captures alive";
}

// A fake back-end on the virtual clock: answers `delay` after it is asked.
class SlowWeather : public ConductorWeatherLookingUp {
 public:
  SlowWeather(ManualExecutor& main, Executor::Duration delay) : main_(main), delay_(delay) {}
  ConductorCancellationHandle lookup(std::string_view place, Completion completion) override {
    ConductorAsyncCall<ConductorQueryResult, ConductorBackendError> call(main_, std::move(completion));
    main_.postAfter(delay_, [call, place = std::string(place)] {
      auto output = testing_support::weather();
      output.requestedPlace = place;
      call.succeed(testing_support::result(output));
    });
    return call.handle();
  }

 private:
  ManualExecutor& main_;
  Executor::Duration delay_;
};

TEST(ConductorAsyncTest, AnAnswerLaterThanTheCallersCancelIsDropped) {
  using namespace std::chrono_literals;
  ManualExecutor main;
  SlowWeather weather(main, 5s);
  std::vector<ConductorAsyncResult<ConductorQueryResult, ConductorBackendError>> answers;
  auto handle = weather.lookup("Kyoto", [&](auto r) { answers.push_back(std::move(r)); });
  main.postAfter(3s, [handle] { handle.cancel(); });
  main.advance(3s);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].isCancelled());
  main.advance(10s);
  EXPECT_EQ(answers.size(), 1u);

  auto answered = weather.lookup("Kyoto", [&](auto r) { answers.push_back(std::move(r)); });
  main.advance(5s);
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_TRUE(answers[1].hasValue());
  EXPECT_EQ(std::get<WeatherLookupOutput>(answers[1].value().output.value).requestedPlace, "Kyoto");
}

TEST(ConductorAsyncTest, QueueWorkAnswersOnTheMainThreadAndSeesCancellation) {
  ManualExecutor main;
  SerialQueue queue("com.kivvoice.tests.conductor-async");
  Received received;

  // Work that runs to its end.
  runConductorWork<int, LookupError>(queue, main, [](const TaskHandle&) { return Result::success(3); },
                                     received.completion());
  ASSERT_TRUE(main.waitForWork(std::chrono::seconds(10)));
  main.runUntilIdle();
  ASSERT_EQ(received.results.size(), 1u);
  EXPECT_EQ(received.results[0].value(), 3);
  EXPECT_EQ(received.thread, std::this_thread::get_id());

  // Work that is cancelled while it runs notices it at its checkpoint; work queued behind it
  // and cancelled before it starts never runs.
  std::promise<void> started;
  std::promise<void> proceed;
  std::atomic<bool> sawCancel = false;
  std::atomic<bool> secondRan = false;
  Received first;
  Received second;
  auto running = runConductorWork<int, LookupError>(
      queue, main,
      [&](const TaskHandle& token) {
        started.set_value();
        proceed.get_future().wait();
        sawCancel = token.isCancelled();
        return Result::success(4);
      },
      first.completion());
  auto waiting = runConductorWork<int, LookupError>(
      queue, main,
      [&](const TaskHandle&) {
        secondRan = true;
        return Result::success(5);
      },
      second.completion());
  started.get_future().wait();
  running.cancel();
  waiting.cancel();
  proceed.set_value();
  // Drain the queue: a marker posted after both is delivered once they are done.
  std::promise<void> drained;
  queue.async([&] { drained.set_value(); });
  drained.get_future().wait();
  main.runUntilIdle();
  EXPECT_TRUE(sawCancel);
  EXPECT_FALSE(secondRan);
  ASSERT_EQ(first.results.size(), 1u);
  EXPECT_TRUE(first.results[0].isCancelled());
  ASSERT_EQ(second.results.size(), 1u);
  EXPECT_TRUE(second.results[0].isCancelled());
}

TEST(ConductorCancellationHandleTest, ReactionsRunOnceAndLateOnesAtOnce) {
  auto handle = ConductorCancellationHandle::make();
  int runs = 0;
  handle.onCancel([&] { ++runs; });
  EXPECT_FALSE(handle.isCancelled());
  EXPECT_FALSE(handle.token().isCancelled());
  handle.cancel();
  handle.cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(handle.token().isCancelled());
  handle.onCancel([&] { ++runs; });
  EXPECT_EQ(runs, 2);

  ConductorCancellationHandle empty;
  empty.cancel();
  EXPECT_FALSE(empty.isCancelled());
  EXPECT_FALSE(empty);
}

TEST(ConductorBackendErrorTest, KeepsTheErrorsTypeAndValue) {
  const ConductorBackendError timedOut = LookupError::timedOut;
  ASSERT_NE(timedOut.as<LookupError>(), nullptr);
  EXPECT_EQ(*timedOut.as<LookupError>(), LookupError::timedOut);
  EXPECT_TRUE(timedOut.is(LookupError::timedOut));
  EXPECT_FALSE(timedOut.is(LookupError::unavailable));
  // The same numeric case of another enumeration is another error.
  EXPECT_EQ(timedOut.as<OtherError>(), nullptr);
  EXPECT_FALSE(timedOut.is(OtherError::timedOut));
  EXPECT_NE(timedOut, ConductorBackendError(OtherError::timedOut));
  EXPECT_EQ(timedOut, ConductorBackendError(LookupError::timedOut));

  EXPECT_EQ(ConductorBackendError(StatusError{429}), ConductorBackendError(StatusError{429}));
  EXPECT_NE(ConductorBackendError(StatusError{429}), ConductorBackendError(StatusError{302}));
  EXPECT_TRUE(ConductorBackendError(StatusError{429}).is(StatusError{429}));

  static_assert(!std::is_constructible_v<ConductorBackendError, ConductorCancelled>,
                "a cancellation is never an error");
}

TEST(ConductorBackendErrorTest, ResultsHoldingItCompareAlsoInsideContainers) {
  using Result = ConductorAsyncResult<int, ConductorBackendError>;
  const std::vector<Result> results{Result::success(1), Result::failure(LookupError::timedOut), Result::cancelled()};
  EXPECT_EQ(results, results);
  EXPECT_NE(results, (std::vector<Result>{Result::success(1), Result::failure(OtherError::timedOut),
                                          Result::cancelled()}));
  const std::optional<Result> held = Result::failure(StatusError{429});
  EXPECT_EQ(held, held);
}

}  // namespace
}  // namespace kiv
