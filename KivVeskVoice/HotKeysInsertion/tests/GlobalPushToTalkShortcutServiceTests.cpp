#include "KivVeskVoice/HotKeysInsertion/GlobalPushToTalkShortcutService.h"

#include <gtest/gtest.h>

#include "common/ManualExecutor.h"
#include "platform/EventModifierFlags.h"
#include "platform/sim/SimulatedEventTap.h"
#include "platform/sim/SimulatedHotKeyCenter.h"

namespace kiv {
namespace {

namespace F = EventModifierFlags;
using M = VoiceShortcutModifiers;

class PushToTalkShortcutTest : public ::testing::Test {
 protected:
  GlobalPushToTalkShortcutService make(const VoicePushToTalkShortcut& shortcut, std::uint32_t identifier) {
    return GlobalPushToTalkShortcutService(
        platform, shortcut, identifier, [this] { ++presses; }, [this] { ++releases; }, [this] { ++cancels; });
  }

  ManualExecutor executor;
  SimulatedHotKeyCenter center;
  SimulatedEventTapFactory taps;
  SimulatedInputMonitoringAccess access{false};
  GlobalShortcutPlatform platform{center, ModifierOnlyEventTapHub::make(executor, taps, access)};
  int presses = 0, releases = 0, cancels = 0;
};

TEST_F(PushToTalkShortcutTest, RightCommandAloneUsesTheModifierTap) {
  auto service = make(VoicePushToTalkShortcut::defaultShortcut, 1);
  EXPECT_TRUE(service.requiresInputMonitoring());
  auto denied = service.registerHotKey();
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().errorDescription(), "Input Monitoring permission is required for modifier-only shortcuts.");

  access.granted = true;
  ASSERT_TRUE(service.registerHotKey());
  EXPECT_TRUE(service.isRegistered());
  EXPECT_EQ(center.hotKeyCount(), 0u);
  taps.send({.type = EventTap::flagsChanged, .keyCode = 54, .flags = F::command | F::rightCommandKey});
  taps.send({.type = EventTap::keyDown, .keyCode = 8, .flags = F::command | F::rightCommandKey});
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(cancels, 1);
  service.unregister();
  EXPECT_FALSE(service.isRegistered());
  EXPECT_EQ(taps.liveTapCount(), 0u);
}

TEST_F(PushToTalkShortcutTest, AChordIsASystemHotKeyThatNeverNeedsInputMonitoring) {
  auto service = make({9, {M::command, M::shift}}, 3);  // Command-Shift-V
  EXPECT_FALSE(service.requiresInputMonitoring());
  ASSERT_TRUE(service.registerHotKey());  // Input Monitoring is denied here
  EXPECT_EQ(taps.createdCount(), 0);
  EXPECT_TRUE(center.isRegistered(9, 0x0300));

  center.press(9, 0x0300);
  service.resetActivePress();
  center.release(9, 0x0300);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(releases, 0);
  EXPECT_EQ(cancels, 0);  // other input never cancels a system hot key

  // Its identity carries the given identifier.
  EXPECT_EQ(center.deliver({.identity = HotKeyCenter::Identity{GlobalHotKeyService::signature, 1}}),
            std::vector<std::int32_t>{HotKeyCenter::eventNotHandledErr});
  EXPECT_EQ(center.deliver({.identity = HotKeyCenter::Identity{GlobalHotKeyService::signature, 3}}),
            std::vector<std::int32_t>{HotKeyCenter::noErr});

  auto taken = make({9, {M::command, M::shift}}, 1);
  auto error = taken.registerHotKey();
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().errorDescription(), "This shortcut is already in use by another app.");
}

}  // namespace
}  // namespace kiv
