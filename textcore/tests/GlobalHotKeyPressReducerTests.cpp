#include "textcore/GlobalHotKeyPressReducer.h"

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

namespace kiv {
namespace {

using GR = GlobalHotKeyPressReducer;
using GA = GR::Action;
using GS = GR::State;

static_assert(std::is_trivially_copyable_v<GR> && sizeof(GR) <= 2, "a reducer is a couple of flags");

enum class GOp { press, release, cancelUntilRelease, clearRegistrationState };

std::optional<GA> apply(GR& r, GOp op) {
  switch (op) {
    case GOp::press:
      return r.press();
    case GOp::release:
      return r.release();
    case GOp::cancelUntilRelease:
      r.cancelUntilRelease();
      return std::nullopt;
    case GOp::clearRegistrationState:
      r.clearRegistrationState();
      return std::nullopt;
  }
  return std::nullopt;
}

TEST(GlobalHotKeyPressReducerTest, EveryTransition) {
  constexpr GS idle{}, active{true, false}, suppressed{false, true}, both{true, true};
  struct Row {
    const char* name;
    GS before;
    GOp op;
    GS after;
    std::optional<GA> result;
  };
  const Row rows[] = {
      {"press while a press is active (key repeat)", active, GOp::press, active, GA::none},
      {"press while suppressed", suppressed, GOp::press, suppressed, GA::none},
      {"press with both flags", both, GOp::press, both, GA::none},
      {"press from idle", idle, GOp::press, active, GA::deliverPress},
      {"release ends a suppression silently", suppressed, GOp::release, idle, GA::none},
      {"suppression is tested before the active press", both, GOp::release, active, GA::none},
      {"release of an active press", active, GOp::release, idle, GA::deliverRelease},
      {"release with no press", idle, GOp::release, idle, GA::none},
      {"cancel an active press", active, GOp::cancelUntilRelease, suppressed, std::nullopt},
      {"cancel again while suppressed", suppressed, GOp::cancelUntilRelease, suppressed, std::nullopt},
      {"cancel with nothing to cancel", idle, GOp::cancelUntilRelease, idle, std::nullopt},
      {"clear an active press", active, GOp::clearRegistrationState, idle, std::nullopt},
      {"clear a suppression", suppressed, GOp::clearRegistrationState, idle, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    GR r(row.before);
    EXPECT_EQ(apply(r, row.op), row.result);
    EXPECT_EQ(r.state(), row.after);
    EXPECT_EQ(r.isPressActive(), row.after.isPressActive);
    EXPECT_EQ(r.suppressesPressesUntilRelease(), row.after.suppressesPressesUntilRelease);
  }
}

TEST(GlobalHotKeyPressReducerTest, CancelledPressSwallowsExactlyOneRelease) {
  GR r;
  EXPECT_EQ(r.press(), GA::deliverPress);
  EXPECT_EQ(r.press(), GA::none);  // key repeat
  r.cancelUntilRelease();
  EXPECT_EQ(r.press(), GA::none);    // still held after the cancel
  EXPECT_EQ(r.release(), GA::none);  // the cancelled press's release
  EXPECT_EQ(r.release(), GA::none);  // a stray release delivers nothing either
  EXPECT_EQ(r.press(), GA::deliverPress);
  EXPECT_EQ(r.release(), GA::deliverRelease);
  EXPECT_EQ(r, GR());
}

}  // namespace
}  // namespace kiv
