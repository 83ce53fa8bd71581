#include "KivVeskVoice/HotKeysInsertion/GlobalHotKeyService.h"

#include <gtest/gtest.h>

#include "common/FourCharCode.h"
#include "platform/sim/SimulatedHotKeyCenter.h"

namespace kiv {
namespace {

using Service = GlobalHotKeyService;
using HotKeyError = Service::ServiceError;
using Center = HotKeyCenter;

constexpr std::uint32_t kKeyA = 0;
constexpr std::uint32_t kCommandShift = Center::commandKey | Center::shiftKey;

struct Counts {
  int presses = 0;
  int releases = 0;
};

class GlobalHotKeyServiceTest : public ::testing::Test {
 protected:
  std::unique_ptr<Service> make(Service::Configuration configuration, Counts& counts) {
    return std::make_unique<Service>(
        center, configuration, [&counts] { ++counts.presses; }, [&counts] { ++counts.releases; });
  }

  SimulatedHotKeyCenter center;
  Counts counts;
  std::unique_ptr<Service> service =
      make({.keyCode = kKeyA, .modifiers = kCommandShift, .identifier = 1}, counts);
};

TEST_F(GlobalHotKeyServiceTest, RegistersExclusivelyAndRefusesASecondRegistration) {
  ASSERT_TRUE(service->registerHotKey());
  EXPECT_TRUE(service->isRegistered());
  EXPECT_TRUE(center.isRegistered(kKeyA, kCommandShift));
  EXPECT_EQ(center.handlerCount(), 1u);

  EXPECT_EQ(service->registerHotKey(), std::unexpected(HotKeyError{HotKeyError::AlreadyRegistered{}}));
  EXPECT_EQ(center.handlerCount(), 1u);
  EXPECT_EQ(center.hotKeyCount(), 1u);
  EXPECT_TRUE(service->isRegistered());

  service->unregister();
  EXPECT_FALSE(service->isRegistered());
  EXPECT_EQ(center.handlerCount(), 0u);
  EXPECT_EQ(center.hotKeyCount(), 0u);
  service->unregister();  // harmless when nothing is registered
  ASSERT_TRUE(service->registerHotKey());  // and it can come back
}

TEST(GlobalHotKeyServiceFailureTest, FailedRegistrationsLeaveNothingInstalled) {
  struct Case {
    const char* name;
    std::function<void(SimulatedHotKeyCenter&)> script;
    HotKeyError expected;
  };
  const Case cases[] = {
      {"handler refused", [](auto& c) { c.failNextHandlerInstallation(-50); },
       HotKeyError{HotKeyError::EventHandlerInstallationFailed{-50}}},
      {"handler without handle", [](auto& c) { c.failNextHandlerInstallation(Center::noErr); },
       HotKeyError{HotKeyError::EventHandlerInstallationFailed{0}}},
      {"taken by another app", [](auto& c) { c.holdForOtherApplication(kKeyA, kCommandShift); },
       HotKeyError{HotKeyError::HotKeyRegistrationFailed{-9878}}},
      {"hot key without handle", [](auto& c) { c.failNextRegistration(Center::noErr); },
       HotKeyError{HotKeyError::HotKeyRegistrationFailed{0}}},
  };
  for (const auto& c : cases) {
    SimulatedHotKeyCenter center;
    Service service(center, {.keyCode = kKeyA, .modifiers = kCommandShift, .identifier = 1}, [] {});
    c.script(center);
    EXPECT_EQ(service.registerHotKey(), std::unexpected(c.expected)) << c.name;
    EXPECT_FALSE(service.isRegistered()) << c.name;
    EXPECT_EQ(center.handlerCount(), 0u) << c.name;
    EXPECT_EQ(center.hotKeyCount(), 0u) << c.name;
  }
}

// Whole sentences: the status is the log's.
TEST(GlobalHotKeyServiceErrorTest, DescriptionsAreWholeSentences) {
  const std::int32_t abcd = static_cast<std::int32_t>(fourCharCode("abcd"));
  const std::pair<HotKeyError, std::string> cases[] = {
      {HotKeyError{HotKeyError::EventHandlerInstallationFailed{abcd}}, "KivVoice could not start listening for its keys."},
      {HotKeyError{HotKeyError::EventHandlerInstallationFailed{-50}}, "KivVoice could not start listening for its keys."},
      {HotKeyError{HotKeyError::HotKeyRegistrationFailed{-9878}}, "This shortcut is already in use by another app."},
      {HotKeyError{HotKeyError::HotKeyRegistrationFailed{-50}}, "The desktop did not let KivVoice take this shortcut."},
      {HotKeyError{HotKeyError::HotKeyRegistrationFailed{abcd}}, "The desktop did not let KivVoice take this shortcut."},
      {HotKeyError{HotKeyError::AlreadyRegistered{}}, "The global hot key is already registered."},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.errorDescription(), text);
}

TEST_F(GlobalHotKeyServiceTest, EachServiceSeesOnlyItsOwnIdentifier) {
  Counts second;
  auto other = make({.keyCode = 1, .modifiers = Center::optionKey, .identifier = 2}, second);
  ASSERT_TRUE(service->registerHotKey());
  ASSERT_TRUE(other->registerHotKey());

  // The newer handler is asked first and passes the older service's event on.
  EXPECT_EQ(center.press(kKeyA, kCommandShift), (std::vector<std::int32_t>{Center::eventNotHandledErr, Center::noErr}));
  EXPECT_EQ(center.press(1, Center::optionKey), (std::vector<std::int32_t>{Center::noErr}));
  EXPECT_EQ(counts.presses, 1);
  EXPECT_EQ(second.presses, 1);
  center.release(1, Center::optionKey);
  EXPECT_EQ(second.releases, 1);
  EXPECT_EQ(counts.releases, 0);
}

TEST_F(GlobalHotKeyServiceTest, ForeignOrUnreadableEventsArePassedOn) {
  ASSERT_TRUE(service->registerHotKey());
  const std::uint32_t kvhk = fourCharCode("KVHK");
  const std::pair<Center::Event, std::int32_t> cases[] = {
      {{.identity = Center::Identity{fourCharCode("ABCD"), 1}}, Center::eventNotHandledErr},
      {{.identity = Center::Identity{kvhk, 3}}, Center::eventNotHandledErr},
      {{.identity = std::nullopt}, Center::eventParameterNotFoundErr},
      {{.kind = 7, .identity = Center::Identity{kvhk, 1}}, Center::eventNotHandledErr},
      {{.eventClass = fourCharCode("mous"), .identity = Center::Identity{kvhk, 1}}, Center::eventNotHandledErr},
  };
  for (const auto& [event, status] : cases) EXPECT_EQ(center.deliver(event), std::vector<std::int32_t>{status});
  EXPECT_EQ(counts.presses, 0);
  EXPECT_EQ(center.deliver({.identity = Center::Identity{kvhk, 1}}), std::vector<std::int32_t>{Center::noErr});
  EXPECT_EQ(counts.presses, 1);
}

TEST_F(GlobalHotKeyServiceTest, RepeatedPressesDeliverOnePressAndOneRelease) {
  ASSERT_TRUE(service->registerHotKey());
  for (int i = 0; i < 5; ++i) center.press(kKeyA, kCommandShift);
  center.release(kKeyA, kCommandShift);
  center.release(kKeyA, kCommandShift);
  EXPECT_EQ(counts.presses, 1);
  EXPECT_EQ(counts.releases, 1);
}

TEST_F(GlobalHotKeyServiceTest, ResetActivePressSwallowsItsRelease) {
  ASSERT_TRUE(service->registerHotKey());
  center.press(kKeyA, kCommandShift);
  service->resetActivePress();
  center.press(kKeyA, kCommandShift);  // key repeat of the cancelled press
  center.release(kKeyA, kCommandShift);
  EXPECT_EQ(counts.presses, 1);
  EXPECT_EQ(counts.releases, 0);
  center.press(kKeyA, kCommandShift);
  center.release(kKeyA, kCommandShift);
  EXPECT_EQ(counts.presses, 2);
  EXPECT_EQ(counts.releases, 1);
}

TEST_F(GlobalHotKeyServiceTest, EventsAfterUnregisterOrDestructionCallNothing) {
  ASSERT_TRUE(service->registerHotKey());
  center.press(kKeyA, kCommandShift);
  auto queued = center.newestHandler();
  service->unregister();
  const Center::Event release{.kind = Center::hotKeyReleasedKind,
                              .identity = Center::Identity{Service::signature, 1}};
  queued(release);
  queued(Center::Event{.identity = Center::Identity{Service::signature, 1}});
  EXPECT_EQ(counts.presses, 1);
  EXPECT_EQ(counts.releases, 0);

  // Unregistering cleared the press: a new registration starts clean.
  ASSERT_TRUE(service->registerHotKey());
  center.press(kKeyA, kCommandShift);
  EXPECT_EQ(counts.presses, 2);
  queued = center.newestHandler();
  service.reset();
  EXPECT_EQ(center.handlerCount(), 0u);
  EXPECT_EQ(center.hotKeyCount(), 0u);
  EXPECT_EQ(queued(release), Center::eventNotHandledErr);
}

TEST(GlobalHotKeyServiceConfigurationTest, ShortcutsMapToTheHotKeyMask) {
  using M = VoiceShortcutModifiers;
  const std::pair<VoicePushToTalkShortcut, std::uint32_t> cases[] = {
      {{49, M::option}, 0x0800},
      {{0, M::command}, 0x0100},
      {{0, {M::command, M::shift}}, 0x0300},
      {{96, {M::control, M::option, M::shift, M::command}}, 0x1B00},
      {{122, M{}}, 0},
  };
  for (const auto& [shortcut, mask] : cases) {
    auto configuration = Service::Configuration::pushToTalk(shortcut, 3);
    EXPECT_EQ(configuration, (Service::Configuration{.keyCode = shortcut.keyCode, .modifiers = mask, .identifier = 3}));
  }
  EXPECT_EQ(Service::Configuration::optionShiftSpace,
            (Service::Configuration{.keyCode = 49, .modifiers = 0x0A00, .identifier = 2}));
  EXPECT_EQ(Service::signature, 0x4B56484Bu);
}

TEST(GlobalHotKeyServiceUndoTest, AKeyWithoutReleaseCallbackIgnoresReleases) {
  SimulatedHotKeyCenter center;
  int presses = 0;
  Service undo(center, Service::Configuration::optionShiftSpace, [&] { ++presses; });
  ASSERT_TRUE(undo.registerHotKey());
  center.press(49, 0x0A00);
  center.release(49, 0x0A00);
  center.press(49, 0x0A00);
  EXPECT_EQ(presses, 2);
}

}  // namespace
}  // namespace kiv
