#include "textcore/ModifierOnlyHotKeyArmReducer.h"
#include "textcore/ModifierOnlyHotKeyPressReducer.h"

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

namespace kiv {
namespace {

using P = ModifierOnlyHotKeyPressReducer;
using PA = P::Action;
using PS = P::State;
using Arm = ModifierOnlyHotKeyArmReducer;
using AA = Arm::Action;
using AS = Arm::State;

static_assert(std::is_trivially_copyable_v<P> && sizeof(P) <= 3, "a reducer is a few flags");
static_assert(std::is_trivially_copyable_v<Arm> && sizeof(Arm) <= 2, "a reducer is a few flags");

// Press reducer states, named by the flags that are set (target pressed, press active,
// suppressed).
constexpr PS none{}, T{true, false, false}, TA{true, true, false}, TS{true, false, true}, A_{false, true, false},
    S_{false, false, true}, TAS{true, true, true}, AS_{false, true, true};

enum class Op { down, downEligible, up, companion, cancel, tapDisabled, clear };

std::optional<PA> apply(P& r, Op op) {
  switch (op) {
    case Op::down:
      return r.targetFlagsChanged(true, false);
    case Op::downEligible:
      return r.targetFlagsChanged(true, true);
    case Op::up:
      // Eligibility is not consulted for a release.
      return r.targetFlagsChanged(false, true);
    case Op::companion:
      return r.companionInput();
    case Op::cancel:
      r.cancelUntilRelease();
      return std::nullopt;
    case Op::tapDisabled:
      return r.eventTapDisabled();
    case Op::clear:
      r.clearRegistrationState();
      return std::nullopt;
  }
  return std::nullopt;
}

TEST(ModifierOnlyHotKeyPressReducerTest, EveryTransition) {
  struct Row {
    const char* name;
    PS before;
    Op op;
    PS after;
    std::optional<PA> result;
  };
  const Row rows[] = {
      // Key goes down.
      {"repeated down flag is ignored", TA, Op::downEligible, TA, PA::none},
      {"repeated down flag while suppressed", TS, Op::downEligible, TS, PA::none},
      {"clean press", none, Op::downEligible, TA, PA::deliverPress},
      {"press inside a chord", none, Op::down, TS, PA::none},
      {"eligible press while still suppressed", S_, Op::downEligible, TS, PA::none},
      // Key goes up.
      {"up with nothing set", none, Op::up, none, PA::none},
      {"up ends a suppression", TS, Op::up, none, PA::none},
      {"suppression is tested before the active press", TAS, Op::up, none, PA::none},
      {"up of a delivered press", TA, Op::up, none, PA::deliverRelease},
      {"up of an active press whose key was not seen down", A_, Op::up, none, PA::deliverRelease},
      {"up when only the key was down", T, Op::up, none, PA::none},
      // Other input.
      {"companion input cancels a delivered press", TA, Op::companion, TS, PA::deliverCancel},
      {"companion input after the cancel", TS, Op::companion, TS, PA::none},
      {"companion input with the key up", none, Op::companion, none, PA::none},
      {"companion input with the key down but no press", T, Op::companion, T, PA::none},
      {"companion input with a press but the key up", A_, Op::companion, A_, PA::none},
      // Cancel from outside.
      {"cancel while the key is down", TA, Op::cancel, TS, std::nullopt},
      {"cancel when only the key is down", T, Op::cancel, TS, std::nullopt},
      {"cancel with the key up leaves no suppression", A_, Op::cancel, none, std::nullopt},
      {"cancel of an up key clears a stale suppression", AS_, Op::cancel, none, std::nullopt},
      {"cancel with nothing held", none, Op::cancel, none, std::nullopt},
      {"cancel with a lone suppression changes nothing", S_, Op::cancel, S_, std::nullopt},
      // Lost event source.
      {"tap disabled during a press", TA, Op::tapDisabled, none, PA::deliverCancel},
      {"tap disabled with an active press, key up", A_, Op::tapDisabled, none, PA::deliverCancel},
      {"tap disabled while suppressed", TS, Op::tapDisabled, none, PA::none},
      {"tap disabled while idle", none, Op::tapDisabled, none, PA::none},
      // Unregistration.
      {"clear an active press", TA, Op::clear, none, std::nullopt},
      {"clear a suppression", TS, Op::clear, none, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    P r(row.before);
    EXPECT_EQ(apply(r, row.op), row.result);
    EXPECT_EQ(r.state(), row.after);
    EXPECT_EQ(r.isTargetPressed(), row.after.isTargetPressed);
    EXPECT_EQ(r.isPressActive(), row.after.isPressActive);
    EXPECT_EQ(r.suppressesPressesUntilRelease(), row.after.suppressesPressesUntilRelease);
  }
}

TEST(ModifierOnlyHotKeyPressReducerTest, ChordStaysSilentUntilTheKeyIsLifted) {
  P r;
  // Right Command pressed while Shift is held.
  EXPECT_EQ(r.targetFlagsChanged(true, false), PA::none);
  EXPECT_TRUE(r.suppressesPressesUntilRelease());
  EXPECT_EQ(r.targetFlagsChanged(false, false), PA::none);
  EXPECT_EQ(r, P());
  EXPECT_EQ(r.targetFlagsChanged(true, true), PA::deliverPress);

  // A key pressed while the target is held cancels once; the release then says nothing.
  EXPECT_EQ(r.companionInput(), PA::deliverCancel);
  EXPECT_EQ(r.companionInput(), PA::none);
  EXPECT_EQ(r.targetFlagsChanged(false, true), PA::none);
  EXPECT_EQ(r.targetFlagsChanged(true, true), PA::deliverPress);
}

enum class ArmOp { none, press, release, cancel, elapsedHeld, elapsedUp, reset };

std::optional<AA> apply(Arm& r, ArmOp op) {
  switch (op) {
    case ArmOp::none:
      return r.receive(PA::none);
    case ArmOp::press:
      return r.receive(PA::deliverPress);
    case ArmOp::release:
      return r.receive(PA::deliverRelease);
    case ArmOp::cancel:
      return r.receive(PA::deliverCancel);
    case ArmOp::elapsedHeld:
      return r.armDelayElapsed(true);
    case ArmOp::elapsedUp:
      return r.armDelayElapsed(false);
    case ArmOp::reset:
      r.reset();
      return std::nullopt;
  }
  return std::nullopt;
}

TEST(ModifierOnlyHotKeyArmReducerTest, EveryTransition) {
  constexpr AS idle{}, pending{true, false}, delivered{false, true}, both{true, true};
  struct Row {
    const char* name;
    AS before;
    ArmOp op;
    AS after;
    std::optional<AA> result;
  };
  const Row rows[] = {
      {"none passes through while pending", pending, ArmOp::none, pending, AA::none},
      {"none passes through after delivery", delivered, ArmOp::none, delivered, AA::none},
      {"press schedules the arm", idle, ArmOp::press, pending, AA::scheduleArm},
      {"second press while pending", pending, ArmOp::press, pending, AA::none},
      {"press after delivery", delivered, ArmOp::press, delivered, AA::none},
      {"release of a delivered press", delivered, ArmOp::release, idle, AA::deliverRelease},
      {"release with delivery and a pending arm", both, ArmOp::release, idle, AA::deliverRelease},
      {"release inside the delay is silent", pending, ArmOp::release, idle, AA::none},
      {"release with nothing", idle, ArmOp::release, idle, AA::none},
      {"cancel of a delivered press", delivered, ArmOp::cancel, idle, AA::deliverCancel},
      {"cancel inside the delay is silent", pending, ArmOp::cancel, idle, AA::none},
      {"cancel with nothing", idle, ArmOp::cancel, idle, AA::none},
      {"delay ends with the key held", pending, ArmOp::elapsedHeld, delivered, AA::deliverPress},
      {"delay ends after the key went up", pending, ArmOp::elapsedUp, idle, AA::none},
      {"stale delay with nothing pending", idle, ArmOp::elapsedHeld, idle, AA::none},
      {"stale delay after delivery", delivered, ArmOp::elapsedHeld, delivered, AA::none},
      {"reset after delivery", delivered, ArmOp::reset, idle, std::nullopt},
      {"reset while pending", pending, ArmOp::reset, idle, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Arm r(row.before);
    EXPECT_EQ(apply(r, row.op), row.result);
    EXPECT_EQ(r.state(), row.after);
    EXPECT_EQ(r.isArmPending(), row.after.isArmPending);
    EXPECT_EQ(r.hasDeliveredPress(), row.after.hasDeliveredPress);
  }
}

// The two reducers chained the way the modifier-only service chains them.
struct Chain {
  P press;
  Arm arm;
  AA feed(PA a) { return arm.receive(a); }
  AA elapsed() { return arm.armDelayElapsed(press.isPressActive()); }
};

TEST(ModifierOnlyHotKeyArmReducerTest, TapsAndChordsNeverReachTheOwner) {
  {
    SCOPED_TRACE("tap shorter than the delay");
    Chain c;
    EXPECT_EQ(c.feed(c.press.targetFlagsChanged(true, true)), AA::scheduleArm);
    EXPECT_EQ(c.feed(c.press.targetFlagsChanged(false, true)), AA::none);
    EXPECT_EQ(c.elapsed(), AA::none);
  }
  {
    SCOPED_TRACE("held past the delay");
    Chain c;
    EXPECT_EQ(c.feed(c.press.targetFlagsChanged(true, true)), AA::scheduleArm);
    EXPECT_EQ(c.elapsed(), AA::deliverPress);
    EXPECT_EQ(c.feed(c.press.targetFlagsChanged(false, true)), AA::deliverRelease);
  }
  {
    SCOPED_TRACE("another key inside the delay");
    Chain c;
    EXPECT_EQ(c.feed(c.press.targetFlagsChanged(true, true)), AA::scheduleArm);
    EXPECT_EQ(c.feed(c.press.companionInput()), AA::none);
    EXPECT_EQ(c.elapsed(), AA::none);
    EXPECT_EQ(c.feed(c.press.targetFlagsChanged(false, true)), AA::none);
  }
  {
    SCOPED_TRACE("another key after the press was delivered");
    Chain c;
    c.feed(c.press.targetFlagsChanged(true, true));
    EXPECT_EQ(c.elapsed(), AA::deliverPress);
    EXPECT_EQ(c.feed(c.press.companionInput()), AA::deliverCancel);
    EXPECT_EQ(c.feed(c.press.targetFlagsChanged(false, true)), AA::none);
  }
}

}  // namespace
}  // namespace kiv
