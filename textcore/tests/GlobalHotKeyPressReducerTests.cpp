#include "textcore/GlobalHotKeyPressReducer.h"

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

namespace kiv {
namespace {

using R = GlobalHotKeyPressReducer;
using A = R::Action;
using S = R::State;

static_assert(std::is_trivially_copyable_v<R> && sizeof(R) <= 2, "a reducer is a couple of flags");

enum class Op { press, release, cancelUntilRelease, clearRegistrationState };

std::optional<A> apply(R& r, Op op) {
  switch (op) {
    case Op::press:
      return r.press();
    case Op::release:
      return r.release();
    case Op::cancelUntilRelease:
      r.cancelUntilRelease();
      return std::nullopt;
    case Op::clearRegistrationState:
      r.clearRegistrationState();
      return std::nullopt;
  }
  return std::nullopt;
}

TEST(GlobalHotKeyPressReducerTest, EveryTransition) {
  constexpr S idle{}, active{true, false}, suppressed{false, true}, both{true, true};
  struct Row {
    const char* name;
    S before;
    Op op;
    S after;
    std::optional<A> result;
  };
  const Row rows[] = {
      {"press while a press is active (key repeat)", active, Op::press, active, A::none},
      {"press while suppressed", suppressed, Op::press, suppressed, A::none},
      {"press with both flags", both, Op::press, both, A::none},
      {"press from idle", idle, Op::press, active, A::deliverPress},
      {"release ends a suppression silently", suppressed, Op::release, idle, A::none},
      {"suppression is tested before the active press", both, Op::release, active, A::none},
      {"release of an active press", active, Op::release, idle, A::deliverRelease},
      {"release with no press", idle, Op::release, idle, A::none},
      {"cancel an active press", active, Op::cancelUntilRelease, suppressed, std::nullopt},
      {"cancel again while suppressed", suppressed, Op::cancelUntilRelease, suppressed, std::nullopt},
      {"cancel with nothing to cancel", idle, Op::cancelUntilRelease, idle, std::nullopt},
      {"clear an active press", active, Op::clearRegistrationState, idle, std::nullopt},
      {"clear a suppression", suppressed, Op::clearRegistrationState, idle, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    R r(row.before);
    EXPECT_EQ(apply(r, row.op), row.result);
    EXPECT_EQ(r.state(), row.after);
    EXPECT_EQ(r.isPressActive(), row.after.isPressActive);
    EXPECT_EQ(r.suppressesPressesUntilRelease(), row.after.suppressesPressesUntilRelease);
  }
}

TEST(GlobalHotKeyPressReducerTest, CancelledPressSwallowsExactlyOneRelease) {
  R r;
  EXPECT_EQ(r.press(), A::deliverPress);
  EXPECT_EQ(r.press(), A::none);  // key repeat
  r.cancelUntilRelease();
  EXPECT_EQ(r.press(), A::none);    // still held after the cancel
  EXPECT_EQ(r.release(), A::none);  // the cancelled press's release
  EXPECT_EQ(r.release(), A::none);  // a stray release delivers nothing either
  EXPECT_EQ(r.press(), A::deliverPress);
  EXPECT_EQ(r.release(), A::deliverRelease);
  EXPECT_EQ(r, R());
}

}  // namespace
}  // namespace kiv
