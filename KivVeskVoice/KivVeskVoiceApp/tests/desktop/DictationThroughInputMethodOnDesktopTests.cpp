// Dictation through the input-method route on a real X11 desktop: a private IBus daemon with
// the user's keyboard engine selected, the helper installed and enabled as the program's Enable
// does, and a GTK 3 window using IBus's module whose fields lie in a web document, as a
// browser's page does, so that the program never writes them through accessibility. The
// recognized text must arrive through the helper's engine, never by a paste, the user's engine
// must be selected again, and the undo key must leave the text alone: a route-inserted text
// has no undo record. A helper that dies is started again by the next dictation.
#include <gtest/gtest.h>

// Qt's pictures before Xlib, which defines Status; Xlib after gtest, as it defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"

#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/InputMethodRouteSetUp.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ProgramTree.h"
#include "testsupport/IBusDaemon.h"
#include "textcore/VoiceL10n.h"

#include <fstream>
#include <set>

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::IBusDaemon;
using kiv::testing::TargetWindow;

const std::string kInputMethodSentence = "The quick brown fox jumps over the lazy dog.";

class DictationThroughInputMethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    ASSERT_NO_THROW(routed.make(
        [](const auto& makeWindow) {
          return std::make_unique<DictationScene>(true, fs::path{}, TargetWindow::Toolkit::gtk3, makeWindow);
        },
        TargetWindow::Toolkit::gtk3, {"--web-page"}));
    scene = routed.scene.get();
    ibus = routed.ibus.get();
    ASSERT_EQ(routed.route->enable(), InputMethodCompatibilityService::State::ready) << routed.route->detail();
    ASSERT_NO_THROW(scene->start());
  }

  InputMethodRouteScene<DictationScene> routed;
  DictationScene* scene = nullptr;
  IBusDaemon* ibus = nullptr;
};

TEST_F(DictationThroughInputMethodTest, ABrowserLikeFieldGetsTheDictationThroughTheHelperAndTheUndoKeyLeavesIt) {
  Program& app = *scene->app;
  TargetWindow& window = *scene->window;
  ASSERT_NO_THROW(scene->focusField("textView", "Notes:  end", 7));
  ASSERT_EQ(scene->dictateInto("textView", "Notes:  end", kInputMethodSentence), "Notes: w1000 end") << app.log();
  EXPECT_TRUE(app.logged("Captured verified authenticated input-method target")) << app.log();
  EXPECT_TRUE(app.logged("Skipped unreliable Accessibility write for web-backed target")) << app.log();
  // Never pasted: the helper's "accepted" ends the route.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(app.logged("compatibility insertion event")) << app.log();
  EXPECT_EQ(window.state("textView").text, "Notes: w1000 end");
  EXPECT_TRUE(ibus->waitForGlobalEngine(IBusDaemon::userEngine, 2s)) << ibus->globalEngine().value_or("none");
  // Reported as submitted, not confirmed.
  EXPECT_TRUE(waitUntil([&] { return programShows(app.pid(), "Insertion submitted — verify the field"); }, 20s))
      << app.log();

  // The undo key (Alt+Shift+Space) finds no undo record: the text stays. A direct insertion in
  // the same scene is taken out by it (DictationOnDesktopTest).
  scene->keyboard->chord({XK_Alt_L, XK_Shift_L, XK_space});
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(window.state("textView").text, "Notes: w1000 end");
  // The whole screen, for a person to look at: the field and the program's window.
  if (Display* display = XOpenDisplay(nullptr)) {
    EXPECT_TRUE(saveWindow(DefaultRootWindow(display), fs::path(KIV_SCREENSHOT_DIR) / "input-method-route-x11.png"));
    XCloseDisplay(display);
  }

  // A second dictation into the same field goes the same way.
  window.setText("textView", "Again:  end");
  window.select("textView", 7, 0);
  EXPECT_EQ(scene->dictateInto("textView", "Again:  end", kInputMethodSentence), "Again: w1000 end") << app.log();
  EXPECT_EQ(app.count("Captured verified authenticated input-method target"), 2u) << app.log();
  EXPECT_TRUE(ibus->waitForGlobalEngine(IBusDaemon::userEngine, 2s)) << ibus->globalEngine().value_or("none");

  // The helper dies. The daemon drops its engine, so the next dictation is not offered the route
  // (it is pasted instead) and starts the helper again from the bundle; the one after goes
  // through the helper once more.
  // Only this desktop's: other tests on the machine run helpers of their own.
  const auto helpers =
      kiv::testing::onThisSessionBus(LinuxRunningApplications::withBundleIdentifier(InputMethodRouteSetUp::engine));
  ASSERT_FALSE(helpers.empty());
  // Its watchdog lives on and selects the user's engine again.
  for (auto pid : kiv::testing::helpersWithoutWatchdogs(helpers)) ::kill(pid, SIGKILL);
  EXPECT_TRUE(waitUntil([&] { return !ibus->listsEngine(InputMethodRouteSetUp::engine); }, 10s));
  window.setText("textView", "Third:  end");
  window.select("textView", 7, 0);
  EXPECT_EQ(scene->dictateInto("textView", "Third:  end", kInputMethodSentence), "Third: w1000 end") << app.log();
  EXPECT_EQ(app.count("Captured verified authenticated input-method target"), 2u) << app.log();
  EXPECT_TRUE(waitUntil([&] { return ibus->listsEngine(InputMethodRouteSetUp::engine); }, 20s)) << app.log();
  window.setText("textView", "Fourth:  end");
  window.select("textView", 8, 0);
  EXPECT_EQ(scene->dictateInto("textView", "Fourth:  end", kInputMethodSentence), "Fourth: w1000 end") << app.log();
  EXPECT_EQ(app.count("Captured verified authenticated input-method target"), 3u) << app.log();
  EXPECT_TRUE(app.running());
  EXPECT_EQ(app.stop(), 0);
}

// Settings' row for the helper follows the helper as it ends and starts again, while another
// program's window has the keyboard and Settings is never activated: the helper's name on the
// session bus goes and comes, and the row asks again each time.
TEST_F(DictationThroughInputMethodTest, TheSettingsRowFollowsTheHelperWhileAnotherWindowIsActive) {
  Program& app = *scene->app;
  ProgramTree tree(app.pid());
  auto shows = [&](AtspiRole role, const std::string& name) {
    return static_cast<bool>(tree.find([&](AtspiAccessible* node) {
      GError* error = nullptr;
      const bool found = atspi_accessible_get_role(node, &error) == role && ProgramTree::nameOf(node) == name &&
                         ProgramTree::has(node, ATSPI_STATE_SHOWING);
      g_clear_error(&error);
      return found;
    }));
  };
  // The main window's Settings page: General, with the row, comes first.
  Element settings;
  ASSERT_TRUE(waitUntil(
      [&] {
        settings = tree.find([&](AtspiAccessible* node) {
          GError* error = nullptr;
          const AtspiRole role = atspi_accessible_get_role(node, &error);
          g_clear_error(&error);
          return (role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_TOGGLE_BUTTON) &&
                 ProgramTree::nameOf(node) == "Settings";
        });
        return settings != nullptr;
      },
      30s))
      << app.log();
  ASSERT_TRUE(ProgramTree::press(settings.get()));
  const std::string ready = VoiceL10n::lookup("Ready for compatible editors");
  const std::string stopped = VoiceL10n::lookup(
      "The KivVoice input helper is not running. The next dictation starts it again; Enable starts it now.");
  ASSERT_TRUE(waitUntil([&] { return shows(ATSPI_ROLE_LABEL, ready); }, 30s)) << app.log();

  // Another program's window takes the keyboard; the program's windows stay where they are.
  scene->window->focus("textView");
  ASSERT_TRUE(waitUntil([&] { return scene->keyboard->focusedProcess() == scene->window->pid(); }, 20s));

  const auto helpers =
      kiv::testing::onThisSessionBus(LinuxRunningApplications::withBundleIdentifier(InputMethodRouteSetUp::engine));
  ASSERT_FALSE(helpers.empty());
  for (auto pid : kiv::testing::helpersWithoutWatchdogs(helpers)) ::kill(pid, SIGKILL);
  EXPECT_TRUE(waitUntil([&] { return shows(ATSPI_ROLE_LABEL, stopped) && !shows(ATSPI_ROLE_LABEL, ready); }, 15s))
      << "the row still says the helper is ready\n" << app.log();

  // Started again from the install, as the next dictation starts it.
  IBusInputSourceRegistry::Environment environment;
  environment.autostartFolder = fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart";
  IBusInputSourceRegistry registry(InputMethodRouteSetUp::engine, environment);
  ASSERT_TRUE(registry.startIfEnabledButNotListed(KivVoiceInputMethodClient::shippedCompanionURL(scene->bundle)));
  EXPECT_TRUE(waitUntil([&] { return shows(ATSPI_ROLE_LABEL, ready) && !shows(ATSPI_ROLE_LABEL, stopped); }, 20s))
      << "the row did not follow the helper's start\n" << app.log();

  // No activation asked the row: the program's windows never had the keyboard.
  EXPECT_EQ(scene->keyboard->focusedProcess(), scene->window->pid());
  if (Display* display = XOpenDisplay(nullptr)) {
    EXPECT_TRUE(saveWindow(DefaultRootWindow(display), fs::path(KIV_SCREENSHOT_DIR) / "helper-row-follows-x11.png"));
    XCloseDisplay(display);
  }
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace kiv
