#include "textcore/PushToTalkReducer.h"

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>
#include <vector>

namespace kiv {
namespace {

using R = PushToTalkReducer;
using A = R::Action;
using S = R::State;
using Phase = R::SessionPhase;

static_assert(std::is_trivially_copyable_v<R> && sizeof(R) <= 3, "a reducer is a few flags");

const std::vector<Phase> allPhases = {Phase::Ready{true}, Phase::Ready{false}, Phase::Idle{},    Phase::Listening{},
                                      Phase::Processing{},  Phase::Inserted{},   Phase::Failed{}};

bool isBusy(const Phase& p) { return p == Phase::Listening{} || p == Phase::Processing{}; }

TEST(PushToTalkReducerTest, PressInEveryPhase) {
  constexpr S pressed{true, false, false};
  for (const auto& phase : allPhases) {
    SCOPED_TRACE(phase.value.index());
    R fresh;
    EXPECT_EQ(fresh.press(phase), isBusy(phase) ? A::none : A::startCapture);
    EXPECT_EQ(fresh.state(), pressed);

    // A second press of the same key changes nothing, whatever it finds.
    for (S before : {pressed, S{true, true, true}}) {
      R r(before);
      EXPECT_EQ(r.press(phase), A::none);
      EXPECT_EQ(r.state(), before);
    }
  }
}

TEST(PushToTalkReducerTest, ReleaseInEveryPhase) {
  constexpr S idle{}, owning{true, true, true}, notOwning{true, false, false}, endedEarly{true, false, true};
  for (const auto& phase : allPhases) {
    SCOPED_TRACE(phase.value.index());
    struct Row {
      S before;
      A result;
    };
    const Row rows[] = {
        {idle, A::none},                                               // no press: unchanged
        {owning, phase == Phase::Listening{} ? A::stopCapture : A::none},  // only its own listening capture
        {notOwning, A::none},
        {endedEarly, A::none},  // the capture ended on its own while the key was held
    };
    for (const auto& row : rows) {
      R r(row.before);
      EXPECT_EQ(r.release(phase), row.result);
      EXPECT_EQ(r.state(), idle);
    }
  }
}

TEST(PushToTalkReducerTest, CaptureBookkeeping) {
  struct Row {
    const char* name;
    S before;
    std::optional<bool> started;  // captureStartResolved(started); absent: the other operation
    bool reset;                   // reset() rather than captureEnded()
    S after;
  };
  const Row rows[] = {
      {"start succeeded for an active press", {true, false, false}, true, false, {true, true, true}},
      {"start failed", {true, false, false}, false, false, {true, false, false}},
      {"start resolved after the press went away", {}, true, false, {}},
      {"a failed start clears an earlier ownership", {true, true, true}, false, false, {true, false, false}},
      {"capture ended keeps the wait for release", {true, true, true}, std::nullopt, false, {true, false, true}},
      {"capture ended with nothing owned", {}, std::nullopt, false, {}},
      {"reset", {true, true, true}, std::nullopt, true, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    R r(row.before);
    if (row.started) {
      r.captureStartResolved(*row.started);
    } else if (row.reset) {
      r.reset();
    } else {
      r.captureEnded();
    }
    EXPECT_EQ(r.state(), row.after);
    EXPECT_EQ(r.isPressActive(), row.after.isPressActive);
    EXPECT_EQ(r.ownsCapture(), row.after.ownsCapture);
    EXPECT_EQ(r.requiresReleaseBeforeCompletion(), row.after.requiresReleaseBeforeCompletion);
  }
}

TEST(PushToTalkReducerTest, OneDictationFromPressToRelease) {
  R r;
  EXPECT_EQ(r.press(Phase::Ready{true}), A::startCapture);  // a ready result does not block
  r.captureStartResolved(true);
  EXPECT_TRUE(r.requiresReleaseBeforeCompletion());
  EXPECT_EQ(r.release(Phase::Listening{}), A::stopCapture);

  // The start failed: its release stops nothing.
  EXPECT_EQ(r.press(Phase::Idle{}), A::startCapture);
  r.captureStartResolved(false);
  EXPECT_EQ(r.release(Phase::Listening{}), A::none);

  // A press while the previous dictation is still processing is consumed without effect.
  EXPECT_EQ(r.press(Phase::Processing{}), A::none);
  EXPECT_EQ(r.release(Phase::Processing{}), A::none);
  EXPECT_EQ(r, R());
}

}  // namespace
}  // namespace kiv
