#include "KivVeskVoice/HotKeysInsertion/GlobalModifierOnlyHotKeyService.h"

#include <gtest/gtest.h>

#include "KivVeskVoice/HotKeysInsertion/tests/ShortcutCalls.h"

#include <chrono>

#include "common/ManualExecutor.h"
#include "platform/EventModifierFlags.h"
#include "platform/sim/SimulatedEventTap.h"

namespace kiv {
namespace {

namespace F = EventModifierFlags;
using ModifierOnlyService = GlobalModifierOnlyHotKeyService;
using Key = ModifierOnlyService::Configuration::Key;
using Kind = ModifierOnlyEventSnapshot::Kind;
using std::chrono::milliseconds;

constexpr std::uint16_t kRightCommand = 54;
constexpr std::uint16_t kLeftCommand = 55;
constexpr std::uint16_t kShift = 56;
constexpr std::uint16_t kFunction = 63;
constexpr std::uint16_t kC = 8;
constexpr std::uint16_t kLeftArrow = 123;
constexpr std::uint64_t kRightCommandDown = F::command | F::rightCommandKey;
constexpr std::uint64_t kLeftCommandDown = F::command | F::leftCommandKey;

EventTap::Event flags(std::uint16_t keyCode, std::uint64_t value) {
  return {.type = EventTap::flagsChanged, .keyCode = keyCode, .flags = value};
}
EventTap::Event keyDown(std::uint16_t keyCode, std::uint64_t value = 0) {
  return {.type = EventTap::keyDown, .keyCode = keyCode, .flags = value};
}

using Calls = testing::ShortcutCalls;

class ModifierOnlyTest : public ::testing::Test {
 protected:
  std::unique_ptr<ModifierOnlyService> make(Key key, Calls& calls) {
    return std::make_unique<ModifierOnlyService>(
        hub, ModifierOnlyService::Configuration{.key = key}, [&calls] { ++calls.presses; }, [&calls] { ++calls.releases; },
        [&calls] { ++calls.cancels; });
  }
  void send(const EventTap::Event& event) {
    taps.send(event);
    executor.runUntilIdle();
  }

  ManualExecutor executor;
  SimulatedEventTapFactory taps;
  SimulatedInputMonitoringAccess access{true};
  std::shared_ptr<ModifierOnlyEventTapHub> hub = ModifierOnlyEventTapHub::make(executor, taps, access);
  Calls calls;
  std::unique_ptr<ModifierOnlyService> rightCommand = make(Key::rightCommand, calls);
};

TEST(ModifierOnlyEligibilityTest, OneRowPerFlagCombinationThatMatters) {
  struct Row {
    Key key;
    std::uint64_t flags;
    bool eligible;
  };
  const Row rows[] = {
      {Key::rightCommand, kRightCommandDown, true},
      {Key::rightCommand, kRightCommandDown | F::leftCommandKey, false},  // both Command keys
      {Key::rightCommand, kRightCommandDown | F::shift, false},
      {Key::rightCommand, kRightCommandDown | F::option, false},
      {Key::rightCommand, kRightCommandDown | F::control, false},
      {Key::rightCommand, kRightCommandDown | F::function, false},
      {Key::rightCommand, kRightCommandDown | F::capsLock, true},          // ignored
      {Key::rightCommand, kRightCommandDown | F::numericPad | F::help, true},
      {Key::rightCommand, kRightCommandDown | F::leftShiftKey, true},      // device bits alone do not count
      {Key::rightCommand, F::rightCommandKey, false},                      // no Command flag
      {Key::function, F::function, true},
      {Key::function, F::function | F::capsLock, true},
      {Key::function, F::function | F::shift, false},
      {Key::function, F::function | F::command | F::rightCommandKey, false},
      {Key::function, 0, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ModifierOnlyService::Configuration{row.key}.isEligible(row.flags), row.eligible)
        << (row.key == Key::rightCommand ? "rightCommand " : "function ") << std::hex << row.flags;
  }
  EXPECT_EQ(ModifierOnlyService::Configuration{Key::rightCommand}.armDelay(), milliseconds(0));
  EXPECT_EQ(ModifierOnlyService::Configuration{Key::function}.armDelay(), milliseconds(60));
}

TEST_F(ModifierOnlyTest, RightCommandAloneDeliversPressAtOnceAndRelease) {
  ASSERT_TRUE(rightCommand->registerHotKey());
  taps.send(flags(kRightCommand, kRightCommandDown));
  EXPECT_EQ(calls, (Calls{1, 0, 0}));  // no executor turn needed
  send(flags(kRightCommand, kRightCommandDown));  // a repeated flag event changes nothing
  send(flags(kRightCommand, 0));
  EXPECT_EQ(calls, (Calls{1, 1, 0}));
}

TEST_F(ModifierOnlyTest, CompanionInputCancelsAndTheKeyMustBeLifted) {
  ASSERT_TRUE(rightCommand->registerHotKey());
  send(flags(kRightCommand, kRightCommandDown));
  send(keyDown(kC, kRightCommandDown));
  EXPECT_EQ(calls, (Calls{1, 0, 1}));
  send(keyDown(kC, kRightCommandDown));
  send(flags(kRightCommand, 0));
  EXPECT_EQ(calls, (Calls{1, 0, 1}));

  send(flags(kRightCommand, kRightCommandDown));
  send({.type = EventTap::rightMouseDown, .flags = kRightCommandDown});
  send(flags(kRightCommand, 0));
  EXPECT_EQ(calls, (Calls{2, 0, 2}));

  send(flags(kRightCommand, kRightCommandDown));
  send(flags(kShift, kRightCommandDown | F::shift | F::leftShiftKey));  // another modifier
  EXPECT_EQ(calls, (Calls{3, 0, 3}));
}

TEST_F(ModifierOnlyTest, RightCommandAfterLeftCommandGivesNothing) {
  ASSERT_TRUE(rightCommand->registerHotKey());
  send(flags(kLeftCommand, kLeftCommandDown));
  send(flags(kRightCommand, kLeftCommandDown | F::rightCommandKey));
  send(flags(kRightCommand, kLeftCommandDown));
  send(flags(kLeftCommand, 0));
  EXPECT_EQ(calls, (Calls{}));
  send(flags(kRightCommand, kRightCommandDown));
  EXPECT_EQ(calls, (Calls{1, 0, 0}));
}

TEST_F(ModifierOnlyTest, FunctionKeyArmsAfterSixtyMilliseconds) {
  Calls fn;
  auto function = make(Key::function, fn);
  ASSERT_TRUE(function->registerHotKey());

  send(flags(kFunction, F::function));
  executor.advance(milliseconds(30));
  send(flags(kFunction, 0));
  executor.advance(milliseconds(100));
  EXPECT_EQ(fn, (Calls{}));

  send(flags(kFunction, F::function));
  executor.advance(milliseconds(59));
  EXPECT_EQ(fn, (Calls{}));
  executor.advance(milliseconds(1));
  EXPECT_EQ(fn, (Calls{1, 0, 0}));
  executor.advance(milliseconds(40));
  send(flags(kFunction, 0));
  EXPECT_EQ(fn, (Calls{1, 1, 0}));
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(ModifierOnlyTest, FunctionKeyChordInsideTheDelayIsSilentUntilLifted) {
  Calls fn;
  auto function = make(Key::function, fn);
  ASSERT_TRUE(function->registerHotKey());
  send(flags(kFunction, F::function));
  executor.advance(milliseconds(20));
  send(keyDown(kLeftArrow, F::function));
  EXPECT_EQ(executor.pendingCount(), 0u);  // the arm wait is dropped
  executor.advance(milliseconds(200));
  send(flags(kFunction, 0));
  EXPECT_EQ(fn, (Calls{}));

  send(flags(kFunction, F::function));
  executor.advance(milliseconds(60));
  EXPECT_EQ(fn, (Calls{1, 0, 0}));
  send(keyDown(kLeftArrow, F::function));
  EXPECT_EQ(fn, (Calls{1, 0, 1}));
}

TEST_F(ModifierOnlyTest, DisabledTapCancelsOnceAndIsEnabledAgain) {
  ASSERT_TRUE(rightCommand->registerHotKey());
  send(flags(kRightCommand, kRightCommandDown));
  taps.disableTaps(EventTap::tapDisabledByTimeout);
  EXPECT_FALSE(taps.isLiveTapEnabled());
  EXPECT_EQ(calls, (Calls{1, 0, 0}));  // recovery is always posted
  executor.runUntilIdle();
  EXPECT_EQ(calls, (Calls{1, 0, 1}));
  EXPECT_TRUE(taps.isLiveTapEnabled());
  send(flags(kRightCommand, 0));  // the lost release, arriving late
  EXPECT_EQ(calls, (Calls{1, 0, 1}));
  send(flags(kRightCommand, kRightCommandDown));
  EXPECT_EQ(calls, (Calls{2, 0, 1}));

  // Without access the tap stays off, and it goes when its last subscriber leaves.
  access.granted = false;
  taps.disableTaps(EventTap::tapDisabledByUserInput);
  executor.runUntilIdle();
  EXPECT_EQ(calls, (Calls{2, 0, 2}));
  EXPECT_FALSE(taps.isLiveTapEnabled());
  rightCommand->unregister();
  EXPECT_EQ(taps.liveTapCount(), 0u);
}

TEST_F(ModifierOnlyTest, DisabledTapDuringArmDelayDeliversNothing) {
  Calls fn;
  auto function = make(Key::function, fn);
  ASSERT_TRUE(function->registerHotKey());
  send(flags(kFunction, F::function));
  taps.disableTaps();
  executor.advance(milliseconds(100));
  EXPECT_EQ(fn, (Calls{}));
}

TEST_F(ModifierOnlyTest, RegistrationNeedsInputMonitoringAndAWorkingTap) {
  access.granted = false;
  auto denied = rightCommand->registerHotKey();
  ASSERT_FALSE(denied);
  EXPECT_EQ(ModifierOnlyService::errorDescription(denied.error()),
            "Input Monitoring permission is required for modifier-only shortcuts.");
  EXPECT_EQ(taps.createdCount(), 0);
  access.granted = true;

  taps.failNextCreation();
  auto failed = rightCommand->registerHotKey();
  ASSERT_FALSE(failed);
  EXPECT_EQ(ModifierOnlyService::errorDescription(failed.error()), "The global modifier shortcut monitor could not be installed.");
  EXPECT_EQ(hub->subscriberCount(), 0u);

  ASSERT_TRUE(rightCommand->registerHotKey());
  auto again = rightCommand->registerHotKey();
  ASSERT_FALSE(again);
  EXPECT_EQ(ModifierOnlyService::errorDescription(again.error()), "The global modifier shortcut is already registered.");
  EXPECT_TRUE(rightCommand->isRegistered());
  EXPECT_EQ(hub->subscriberCount(), 1u);
  EXPECT_EQ(taps.lastEventMask(), 0x200140Au);  // flags changed, key down, three mouse downs
}

TEST_F(ModifierOnlyTest, TwoServicesShareOneTap) {
  Calls fn;
  auto function = make(Key::function, fn);
  ASSERT_TRUE(rightCommand->registerHotKey());
  ASSERT_TRUE(function->registerHotKey());
  EXPECT_EQ(taps.createdCount(), 1);
  EXPECT_EQ(taps.liveTapCount(), 1u);
  // The tap knows which keys are held as shortcuts, so a desktop can keep them ours.
  EXPECT_EQ(taps.heldKeys(), (std::set<std::uint16_t>{kRightCommand, kFunction}));

  // Right Command is companion input for the Function key, and the other way round.
  send(flags(kRightCommand, kRightCommandDown));
  send(flags(kRightCommand, 0));
  EXPECT_EQ(calls, (Calls{1, 1, 0}));
  EXPECT_EQ(fn, (Calls{}));

  rightCommand->unregister();
  EXPECT_EQ(taps.liveTapCount(), 1u);
  EXPECT_EQ(taps.heldKeys(), (std::set<std::uint16_t>{kFunction}));
  send(flags(kFunction, F::function));
  executor.advance(milliseconds(60));
  send(flags(kFunction, 0));
  EXPECT_EQ(fn, (Calls{1, 1, 0}));
  EXPECT_EQ(calls, (Calls{1, 1, 0}));

  function->unregister();
  EXPECT_EQ(taps.liveTapCount(), 0u);
  EXPECT_FALSE(hub->hasEventTap());
  ASSERT_TRUE(rightCommand->registerHotKey());  // a later registration installs a new tap
  EXPECT_EQ(taps.createdCount(), 2);
}

TEST_F(ModifierOnlyTest, ResetUnregisterAndDestructionStopAPendingArm) {
  Calls fn;
  auto function = make(Key::function, fn);
  ASSERT_TRUE(function->registerHotKey());

  send(flags(kFunction, F::function));
  function->resetActivePress();
  executor.advance(milliseconds(100));
  send(flags(kFunction, 0));
  EXPECT_EQ(fn, (Calls{}));

  send(flags(kFunction, F::function));
  function->unregister();
  executor.advance(milliseconds(100));
  EXPECT_EQ(fn, (Calls{}));

  ASSERT_TRUE(function->registerHotKey());
  send(flags(kFunction, F::function));
  function.reset();
  executor.advance(milliseconds(100));
  EXPECT_EQ(fn, (Calls{}));
  EXPECT_EQ(hub->subscriberCount(), 0u);
}

TEST_F(ModifierOnlyTest, ResetActivePressDropsTheReleaseAndNeedsALift) {
  ASSERT_TRUE(rightCommand->registerHotKey());
  send(flags(kRightCommand, kRightCommandDown));
  rightCommand->resetActivePress();
  send(flags(kRightCommand, 0));
  EXPECT_EQ(calls, (Calls{1, 0, 0}));
  send(flags(kRightCommand, kRightCommandDown));
  send(flags(kRightCommand, 0));
  EXPECT_EQ(calls, (Calls{2, 1, 0}));
}

TEST_F(ModifierOnlyTest, AServiceUnregisteredDuringADeliveryIgnoresThatEvent) {
  Calls other;
  std::unique_ptr<ModifierOnlyService> second;
  // Whichever of the two hears the press first unregisters the other.
  rightCommand = std::make_unique<ModifierOnlyService>(
      hub, ModifierOnlyService::Configuration{Key::rightCommand}, [&] { ++calls.presses; second->unregister(); }, [] {}, [] {});
  second = std::make_unique<ModifierOnlyService>(
      hub, ModifierOnlyService::Configuration{Key::rightCommand}, [&] { ++other.presses; rightCommand->unregister(); }, [] {}, [] {});
  ASSERT_TRUE(rightCommand->registerHotKey());
  ASSERT_TRUE(second->registerHotKey());
  send(flags(kRightCommand, kRightCommandDown));
  EXPECT_EQ(calls.presses + other.presses, 1);
}

TEST(ModifierOnlyEventTapHubTest, SnapshotsFromTapEvents) {
  using Hub = ModifierOnlyEventTapHub;
  using Snap = ModifierOnlyEventSnapshot;
  const std::pair<EventTap::Event, std::optional<Snap>> cases[] = {
      {flags(54, 0x100010), Snap{Kind::flagsChanged, 54, 0x100010}},
      {keyDown(8, 0x20000), Snap{Kind::keyDown, 8, 0x20000}},
      {{.type = EventTap::leftMouseDown, .keyCode = 0, .flags = 0x80000}, Snap{Kind::mouseDown, std::nullopt, 0x80000}},
      {{.type = EventTap::rightMouseDown}, Snap{Kind::mouseDown, std::nullopt, 0}},
      {{.type = EventTap::otherMouseDown}, Snap{Kind::mouseDown, std::nullopt, 0}},
      {{.type = 11, .keyCode = 8, .flags = 4}, Snap{Kind::other, std::nullopt, 4}},
      {{.type = EventTap::tapDisabledByTimeout}, std::nullopt},
      {{.type = EventTap::tapDisabledByUserInput}, std::nullopt},
  };
  for (const auto& [event, snapshot] : cases) EXPECT_EQ(Hub::snapshot(event), snapshot) << event.type;
}

TEST(ModifierOnlyEventTapHubTest, RecoveryAfterTheHubIsGoneDoesNothing) {
  ManualExecutor executor;
  SimulatedEventTapFactory taps;
  SimulatedInputMonitoringAccess access;
  auto hub = ModifierOnlyEventTapHub::make(executor, taps, access);
  int heard = 0;
  ASSERT_TRUE(hub->subscribe([&](const ModifierOnlyEventSnapshot&) { ++heard; }));
  hub->enqueueTapRecovery();
  hub.reset();
  EXPECT_EQ(taps.liveTapCount(), 0u);
  executor.runUntilIdle();
  EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace kiv
