// The hot-key and modifier-only services over the real X11 back-end, on a private Xvfb, with
// keys pressed through XTest by X key code (right Ctrl is 105 on Xvfb's evdev keymap).
#include <gtest/gtest.h>

#include "KivVeskVoice/HotKeysInsertion/tests/ShortcutCalls.h"

#include <chrono>
#include <thread>

#include "KivVeskVoice/HotKeysInsertion/GlobalHotKeyService.h"
#include "KivVeskVoice/HotKeysInsertion/GlobalModifierOnlyHotKeyService.h"
#include "common/ManualExecutor.h"
#include "platform/linux/X11EventTap.h"
#include "platform/linux/X11HotKeyCenter.h"
#include "platform/linux/X11ErrorTrap.h"
#include "testsupport/AppWindow.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/XvfbServer.h"

// Xlib's macros (None, Bool, Status) would clash with the headers above: it comes last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kiv {
namespace {

using std::chrono::milliseconds;
using Key = GlobalModifierOnlyHotKeyService::Configuration::Key;

constexpr std::uint32_t kLeftCtrl = 37;
constexpr std::uint32_t kRightCtrl = 105;
constexpr std::uint32_t kLeftShift = 50;
constexpr std::uint32_t kLeftAlt = 64;
constexpr std::uint32_t kSpace = 65;
constexpr std::uint32_t kA = 38;
constexpr std::uint32_t kKeycodeC = 54;
constexpr std::uint32_t kMenu = 135;
constexpr std::uint32_t kF5 = 71;
constexpr std::uint16_t kF5VirtualKey = 96;

using Calls = testing::ShortcutCalls;

class GlobalShortcutsOnX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.isRunning()) << "Xvfb did not start";
    connection = std::make_unique<X11InputConnection>(executor, server.display());
    center = std::make_unique<X11HotKeyCenter>(*connection);
    taps = std::make_unique<X11EventTapFactory>(*connection);
    access = std::make_unique<X11InputMonitoringAccess>(server.display());
    hub = ModifierOnlyEventTapHub::make(executor, *taps, *access);
    rawCounter = connection->addListener([this](const X11InputConnection::Event& event) {
      if (event.type == X11InputConnection::Event::Type::rawKeyPress ||
          event.type == X11InputConnection::Event::Type::rawKeyRelease) {
        ++rawKeyEvents;
      }
    });
    injector = XOpenDisplay(server.display().c_str());
    ASSERT_NE(injector, nullptr);
  }
  void TearDown() override {
    if (injector) XCloseDisplay(injector);
  }

  std::unique_ptr<GlobalModifierOnlyHotKeyService> modifierOnly(Key key, Calls& calls) {
    return std::make_unique<GlobalModifierOnlyHotKeyService>(
        hub, GlobalModifierOnlyHotKeyService::Configuration{key}, [&calls] { ++calls.presses; },
        [&calls] { ++calls.releases; }, [&calls] { ++calls.cancels; });
  }
  std::unique_ptr<GlobalHotKeyService> hotKey(GlobalHotKeyService::Configuration configuration, Calls& calls) {
    return std::make_unique<GlobalHotKeyService>(
        *center, configuration, [&calls] { ++calls.presses; }, [&calls] { ++calls.releases; });
  }

  // Presses or releases keys in order, as the user would.
  void keys(std::initializer_list<std::pair<std::uint32_t, bool>> sequence) {
    for (auto [code, press] : sequence) XTestFakeKeyEvent(injector, code, press ? True : False, CurrentTime);
    XSync(injector, False);
  }
  // Waits until the monitor has heard `count` raw key events in all.
  bool awaitRawKeyEvents(int count) {
    return testsupport::pumpUntil(executor, [&] { return rawKeyEvents >= count; }, milliseconds(5000));
  }
  // Holds Menu, the Function key's stand-in, past its arm delay (on the executor's clock).
  void holdMenuPastTheArmDelay() {
    const int raw = rawKeyEvents;
    keys({{kMenu, true}});
    ASSERT_TRUE(awaitRawKeyEvents(raw + 1));
    executor.advance(milliseconds(60));
  }
  template <class Pred>
  bool await(Pred done) {
    return testsupport::pumpUntil(executor, done, milliseconds(5000));
  }

  XvfbServer server;
  ManualExecutor executor;
  std::unique_ptr<X11InputConnection> connection;
  std::unique_ptr<X11HotKeyCenter> center;
  std::unique_ptr<X11EventTapFactory> taps;
  std::unique_ptr<X11InputMonitoringAccess> access;
  std::shared_ptr<ModifierOnlyEventTapHub> hub;
  std::uint64_t rawCounter = 0;
  int rawKeyEvents = 0;
  Display* injector = nullptr;
};

TEST_F(GlobalShortcutsOnX11Test, RightCtrlAloneGivesOnePressAndOneRelease) {
  EXPECT_TRUE(access->isGranted());
  Calls calls;
  auto service = modifierOnly(Key::rightCommand, calls);
  ASSERT_TRUE(service->registerHotKey());
  keys({{kRightCtrl, true}});
  ASSERT_TRUE(await([&] { return calls.presses == 1; }));
  keys({{kRightCtrl, false}});
  ASSERT_TRUE(await([&] { return calls.releases == 1; }));
  EXPECT_EQ(calls, (Calls{1, 1, 0}));
}

TEST_F(GlobalShortcutsOnX11Test, RightCtrlThenAKeyCancels) {
  Calls calls;
  auto service = modifierOnly(Key::rightCommand, calls);
  ASSERT_TRUE(service->registerHotKey());
  keys({{kRightCtrl, true}, {kKeycodeC, true}, {kKeycodeC, false}, {kRightCtrl, false}});
  ASSERT_TRUE(awaitRawKeyEvents(4));
  EXPECT_EQ(calls, (Calls{1, 0, 1}));
}

TEST_F(GlobalShortcutsOnX11Test, LeftCtrlThenRightCtrlGivesNothing) {
  Calls calls;
  auto service = modifierOnly(Key::rightCommand, calls);
  ASSERT_TRUE(service->registerHotKey());
  keys({{kLeftCtrl, true}, {kRightCtrl, true}, {kRightCtrl, false}, {kLeftCtrl, false}});
  ASSERT_TRUE(awaitRawKeyEvents(4));
  EXPECT_EQ(calls, (Calls{}));
  // A modifier already down when the monitor starts counts too.
  service->unregister();
  keys({{kLeftCtrl, true}});
  ASSERT_TRUE(awaitRawKeyEvents(4));  // nothing selected now
  ASSERT_TRUE(service->registerHotKey());
  keys({{kRightCtrl, true}, {kRightCtrl, false}, {kLeftCtrl, false}});
  ASSERT_TRUE(awaitRawKeyEvents(7));
  EXPECT_EQ(calls, (Calls{}));
}

TEST_F(GlobalShortcutsOnX11Test, MenuKeyStandsInForTheFunctionKey) {
  Calls calls;
  auto service = modifierOnly(Key::function, calls);
  ASSERT_TRUE(service->registerHotKey());
  keys({{kMenu, true}});
  ASSERT_TRUE(awaitRawKeyEvents(1));
  EXPECT_EQ(calls, (Calls{}));
  executor.advance(milliseconds(60));  // the arm delay runs on the executor's clock
  EXPECT_EQ(calls, (Calls{1, 0, 0}));
  keys({{kMenu, false}});
  ASSERT_TRUE(await([&] { return calls.releases == 1; }));
}

TEST_F(GlobalShortcutsOnX11Test, AChordAnotherClientGrabbedIsAlreadyInUse) {
  Display* other = XOpenDisplay(server.display().c_str());
  ASSERT_NE(other, nullptr);
  XGrabKey(other, kA, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  Calls calls;
  auto service = hotKey({.keyCode = 0, .modifiers = HotKeyCenter::commandKey | HotKeyCenter::shiftKey, .identifier = 1},
                        calls);
  auto refused = service->registerHotKey();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().errorDescription(), "This shortcut is already in use by another app.");
  EXPECT_FALSE(service->isRegistered());

  XCloseDisplay(other);  // its grab goes with it
  ASSERT_TRUE(service->registerHotKey());
}

TEST_F(GlobalShortcutsOnX11Test, EachHotKeySeesOnlyItsOwnPresses) {
  Calls first, second;
  auto one = hotKey({.keyCode = 0, .modifiers = HotKeyCenter::commandKey | HotKeyCenter::shiftKey, .identifier = 1},
                    first);
  auto two = hotKey(GlobalHotKeyService::Configuration::optionShiftSpace, second);
  ASSERT_TRUE(one->registerHotKey());
  ASSERT_TRUE(two->registerHotKey());

  keys({{kLeftCtrl, true}, {kLeftShift, true}, {kA, true}, {kA, false}, {kLeftShift, false}, {kLeftCtrl, false}});
  ASSERT_TRUE(await([&] { return first.releases == 1; }));
  keys({{kLeftShift, true}, {kLeftAlt, true}, {kSpace, true}, {kLeftAlt, false}, {kSpace, false}, {kLeftShift, false}});
  ASSERT_TRUE(await([&] { return second.releases == 1; }));
  // With Caps Lock on the combination is still the same.
  XkbLockModifiers(injector, XkbUseCoreKbd, LockMask, LockMask);
  keys({{kLeftShift, true}, {kLeftAlt, true}, {kSpace, true}, {kSpace, false}, {kLeftAlt, false}, {kLeftShift, false}});
  ASSERT_TRUE(await([&] { return second.releases == 2; }));
  EXPECT_EQ(first, (Calls{1, 1, 0}));
  EXPECT_EQ(second, (Calls{2, 2, 0}));
}

TEST_F(GlobalShortcutsOnX11Test, AHeldRepeatingKeyGivesOnePress) {
  Calls calls;
  auto service = hotKey({.keyCode = 0, .modifiers = HotKeyCenter::commandKey | HotKeyCenter::shiftKey, .identifier = 1},
                        calls);
  ASSERT_TRUE(service->registerHotKey());
  int pressedEvents = 0;
  // Installed after the service, so asked first; it passes every event on.
  ASSERT_TRUE(center->installEventHandler([&](const HotKeyCenter::Event& event) {
    if (event.kind == HotKeyCenter::hotKeyPressedKind) ++pressedEvents;
    return HotKeyCenter::eventNotHandledErr;
  }));
  XkbSetAutoRepeatRate(injector, XkbUseCoreKbd, 50, 20);
  XSync(injector, False);

  keys({{kLeftCtrl, true}, {kLeftShift, true}, {kA, true}});
  ASSERT_TRUE(await([&] { return pressedEvents >= 4; })) << "the key did not repeat";
  keys({{kA, false}, {kLeftShift, false}, {kLeftCtrl, false}});
  ASSERT_TRUE(await([&] { return calls.releases == 1; }));
  EXPECT_EQ(calls, (Calls{1, 1, 0}));
}

TEST_F(GlobalShortcutsOnX11Test, ALostServerCancelsTheModifierPress) {
  Calls calls;
  auto rightCommand = modifierOnly(Key::rightCommand, calls);
  ASSERT_TRUE(rightCommand->registerHotKey());
  keys({{kRightCtrl, true}});
  ASSERT_TRUE(await([&] { return calls.presses == 1; }));
  XCloseDisplay(std::exchange(injector, nullptr));

  server.terminate();
  ASSERT_TRUE(await([&] { return calls.cancels == 1; }));
  executor.runUntilIdle();
  EXPECT_EQ(calls, (Calls{1, 0, 1}));
  // Without a server there is no access, so the monitor stays off.
  EXPECT_FALSE(connection->isConnected());
  EXPECT_FALSE(access->isGranted());
  EXPECT_TRUE(rightCommand->isRegistered());
}

TEST_F(GlobalShortcutsOnX11Test, ALostServerReleasesAHeldHotKey) {
  Calls calls;
  auto undo = hotKey(GlobalHotKeyService::Configuration::optionShiftSpace, calls);
  ASSERT_TRUE(undo->registerHotKey());
  keys({{kLeftShift, true}, {kLeftAlt, true}, {kSpace, true}});
  ASSERT_TRUE(await([&] { return calls.presses == 1; }));
  XCloseDisplay(std::exchange(injector, nullptr));

  server.terminate();
  ASSERT_TRUE(await([&] { return calls.releases == 1; }));
  EXPECT_FALSE(connection->isConnected());
}

// The Conductor's hold key is Menu here, an ordinary key that would open the focused
// application's context menu: while the key is ours the server gives its press and release to
// us alone. A plain X11 window with the input focus plays the user's application.
class HeldKeysOnX11Test : public GlobalShortcutsOnX11Test {
 protected:
  void SetUp() override {
    GlobalShortcutsOnX11Test::SetUp();
    if (HasFatalFailure()) return;
    environment.set("DISPLAY", server.display());
    window = std::make_unique<testing::AppWindow>("KivEditor");
    window->focus();
  }
  void TearDown() override {
    window.reset();
    GlobalShortcutsOnX11Test::TearDown();
  }

  // Presses and releases the key; returns what the focused window received of it (the server
  // has delivered both events once the injector's requests are done).
  std::string tapKey(std::uint32_t keyCode) {
    keys({{keyCode, true}, {keyCode, false}});
    return window->receivedKeys();
  }
  // How many of the key's four lock-modifier variants another client finds already grabbed.
  int variantsGrabbedElsewhere(std::uint32_t keyCode) {
    Display* probe = XOpenDisplay(server.display().c_str());
    watchErrors(probe);
    int taken = 0;
    for (unsigned variant : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
      clearTrappedError(probe);
      XGrabKey(probe, static_cast<int>(keyCode), variant, DefaultRootWindow(probe), False, GrabModeAsync, GrabModeAsync);
      XSync(probe, False);
      if (trappedError(probe) == BadAccess) ++taken;
    }
    unwatchErrors(probe);
    XCloseDisplay(probe);
    return taken;
  }
  void setLocks(unsigned locks) {
    XkbLockModifiers(injector, XkbUseCoreKbd, LockMask | Mod2Mask, locks);
    XSync(injector, False);
  }

  testing::ScopedEnvironment environment;
  std::unique_ptr<testing::AppWindow> window;
};

TEST_F(HeldKeysOnX11Test, TheConductorKeyComesToUsAloneUnderEveryLockUntilTheServiceStops) {
  ASSERT_EQ(tapKey(kMenu), "+135 -135") << "the window hears the key while it is not ours";

  Calls conductor, pushToTalk;
  auto conductorKey = modifierOnly(Key::function, conductor);
  auto pushToTalkKey = modifierOnly(Key::rightCommand, pushToTalk);
  ASSERT_TRUE(conductorKey->registerHotKey());
  ASSERT_TRUE(pushToTalkKey->registerHotKey());
  EXPECT_EQ(variantsGrabbedElsewhere(kMenu), 4);
  EXPECT_EQ(variantsGrabbedElsewhere(kRightCtrl), 0) << "a modifier is only listened to";

  for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    setLocks(locks);
    const Calls before = conductor;
    holdMenuPastTheArmDelay();
    ASSERT_FALSE(HasFatalFailure()) << locks;
    EXPECT_EQ(conductor.presses, before.presses + 1) << locks;
    keys({{kMenu, false}});
    EXPECT_TRUE(await([&] { return conductor.releases == before.releases + 1; })) << locks;
    EXPECT_EQ(window->receivedKeys(), "none") << locks;
  }
  setLocks(0);

  // Right Ctrl keeps reaching the application while we listen to it.
  EXPECT_EQ(tapKey(kRightCtrl), "+105 -105");
  EXPECT_TRUE(await([&] { return pushToTalk.releases == 1; }));
  EXPECT_EQ(pushToTalk, (Calls{1, 1, 0}));

  conductorKey->unregister();
  EXPECT_EQ(tapKey(kMenu), "+135 -135");
  EXPECT_EQ(conductor.presses, 4);
  pushToTalkKey->unregister();
  EXPECT_EQ(variantsGrabbedElsewhere(kMenu), 0);
}

// The user picks another Conductor key in Settings: the running service holds the new key at
// once, and the old one reaches the application again.
TEST_F(HeldKeysOnX11Test, AnotherConductorKeyTakesOverWhileTheServiceRuns) {
  constexpr std::uint32_t kPause = 127;
  Calls conductor;
  auto conductorKey = modifierOnly(Key::function, conductor);
  ASSERT_TRUE(conductorKey->registerHotKey());
  ASSERT_EQ(variantsGrabbedElsewhere(kMenu), 4);
  taps->setFunctionKeySubstitute("Pause");
  EXPECT_EQ(taps->functionKeySubstitute(), "Pause");
  EXPECT_EQ(variantsGrabbedElsewhere(kMenu), 0);
  EXPECT_EQ(variantsGrabbedElsewhere(kPause), 4);
  const int beforeMenu = rawKeyEvents;
  EXPECT_EQ(tapKey(kMenu), "+135 -135");
  // The window may have Menu's tap before we hear its raw release: counted from here on, that
  // release would pass for Pause's press and the arm delay run out before the press came.
  ASSERT_TRUE(awaitRawKeyEvents(beforeMenu + 2));
  EXPECT_EQ(conductor, (Calls{}));
  const int raw = rawKeyEvents;
  keys({{kPause, true}});
  ASSERT_TRUE(awaitRawKeyEvents(raw + 1));
  executor.advance(milliseconds(60));
  EXPECT_EQ(conductor.presses, 1);
  keys({{kPause, false}});
  EXPECT_TRUE(await([&] { return conductor.releases == 1; }));
  EXPECT_EQ(window->receivedKeys(), "none");
  conductorKey->unregister();
  EXPECT_EQ(variantsGrabbedElsewhere(kPause), 0);
}

TEST_F(HeldKeysOnX11Test, AKeyPressedWhileTheConductorKeyIsHeldCancelsIt) {
  Calls calls;
  auto service = modifierOnly(Key::function, calls);
  ASSERT_TRUE(service->registerHotKey());
  holdMenuPastTheArmDelay();
  ASSERT_EQ(calls, (Calls{1, 0, 0}));
  // The server gives us the whole keyboard while the grabbed key is down: the chord still
  // cancels, and reaches no application.
  keys({{kKeycodeC, true}, {kKeycodeC, false}});
  ASSERT_TRUE(await([&] { return calls.cancels == 1; }));
  keys({{kMenu, false}});
  EXPECT_EQ(window->receivedKeys(), "none");
  executor.runUntilIdle();
  EXPECT_EQ(calls, (Calls{1, 0, 1}));

  // The next hold works again.
  holdMenuPastTheArmDelay();
  keys({{kMenu, false}});
  ASSERT_TRUE(await([&] { return calls.releases == 1; }));
  EXPECT_EQ(calls, (Calls{2, 1, 1}));
}

TEST_F(HeldKeysOnX11Test, WhenTheHeldKeysChangeTheOldKeyReachesTheApplicationAgain) {
  auto tap = taps->createListenOnlyTap(ModifierOnlyEventTapHub::eventMask, [](const EventTap::Event&) {});
  ASSERT_NE(tap, nullptr);
  tap->setEnabled(true);
  tap->setHeldKeys({63});
  EXPECT_EQ(tapKey(kMenu), "none");
  EXPECT_EQ(tapKey(kF5), "+71 -71");

  tap->setHeldKeys({kF5VirtualKey});
  EXPECT_EQ(tapKey(kMenu), "+135 -135");
  EXPECT_EQ(tapKey(kF5), "none");

  // A disabled tap keeps nothing; enabling it again takes the keys back.
  tap->setEnabled(false);
  EXPECT_EQ(tapKey(kF5), "+71 -71");
  tap->setEnabled(true);
  EXPECT_EQ(tapKey(kF5), "none");
  tap.reset();
  EXPECT_EQ(variantsGrabbedElsewhere(kF5), 0);
}

TEST_F(HeldKeysOnX11Test, AKeyAnotherClientGrabbedStillWorksByListening) {
  Display* other = XOpenDisplay(server.display().c_str());
  ASSERT_NE(other, nullptr);
  XGrabKey(other, kMenu, 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  Calls calls;
  auto service = modifierOnly(Key::function, calls);
  ASSERT_TRUE(service->registerHotKey());
  holdMenuPastTheArmDelay();
  keys({{kMenu, false}});
  ASSERT_TRUE(await([&] { return calls.releases == 1; }));
  EXPECT_EQ(calls, (Calls{1, 1, 0}));

  // Once the other client lets go, the next registration takes the key.
  XCloseDisplay(other);
  service->unregister();
  ASSERT_TRUE(service->registerHotKey());
  EXPECT_EQ(tapKey(kMenu), "none");
  EXPECT_EQ(calls.presses, 1) << "a tap shorter than the arm delay starts nothing";
}

TEST(GlobalShortcutsWithoutX11Test, NoServerMeansNoAccessAndNoHotKeys) {
  ManualExecutor executor;
  X11InputConnection connection(executor, ":65000");
  X11HotKeyCenter center(connection);
  X11EventTapFactory taps(connection);
  X11InputMonitoringAccess access(":65000");
  EXPECT_FALSE(access.isGranted());
  auto hub = ModifierOnlyEventTapHub::make(executor, taps, access);
  GlobalModifierOnlyHotKeyService service(hub, {Key::rightCommand}, [] {}, [] {}, [] {});
  auto refused = service.registerHotKey();
  ASSERT_FALSE(refused);
  EXPECT_EQ(GlobalModifierOnlyHotKeyService::errorDescription(refused.error()),
            "Input Monitoring permission is required for modifier-only shortcuts.");
  EXPECT_EQ(taps.createListenOnlyTap(ModifierOnlyEventTapHub::eventMask, [](const EventTap::Event&) {}), nullptr);

  GlobalHotKeyService undo(center, GlobalHotKeyService::Configuration::optionShiftSpace, [] {});
  auto failed = undo.registerHotKey();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().errorDescription(), "The desktop did not let KivVoice take this shortcut.");
}

}  // namespace
}  // namespace kiv
