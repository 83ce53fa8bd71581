// A new Plasma user has the desktop's accessibility off and turns it on from KivVoice
// (Permissions & Privacy › Accessibility). The program's own window must be on the
// accessibility bus then without a restart: found, switched and pressed through the bus as a
// screen reader does, on a real KWin, in English and Japanese.
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ProgramTree.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/KWinProgramScene.h"
#include "testsupport/SwayCompositor.h"
#include "textcore/VoiceL10n.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::KWinCompositor;

// The control of the program of `role` named `name` once it shows, or none within `limit`.
Element waitForControl(ProgramTree& tree, std::initializer_list<AtspiRole> roles, const std::string& name,
                       std::chrono::milliseconds limit) {
  Element found;
  waitUntil(
      [&] {
        found = tree.find([&](AtspiAccessible* node) {
          GError* error = nullptr;
          const AtspiRole role = atspi_accessible_get_role(node, &error);
          g_clear_error(&error);
          return std::find(roles.begin(), roles.end(), role) != roles.end() && ProgramTree::nameOf(node) == name &&
                 ProgramTree::has(node, ATSPI_STATE_SHOWING);
        });
        return found != nullptr;
      },
      limit);
  return found;
}

TEST(AccessibilityTurnedOnOnKWin, TheProgramsWindowIsOnTheBusWithoutARestart) {
  if (auto reason = KWinCompositor::unavailableReason()) GTEST_SKIP() << *reason;
  if (AtspiAccessibilityClient::connectedSessionBus()) GTEST_SKIP() << "run each test in a process of its own";
  KWinProgramScene scene;
  const fs::path program = scene.programCopy("kivvoice");
  ASSERT_NO_THROW(scene.startKWin(false));
  const fs::path resources = fs::path(KIV_APP_PROGRAM).parent_path().parent_path() / "Resources";
  for (const std::string locale : {"en_US", "ja_JP"}) {
    SCOPED_TRACE(locale);
    // Off again, as the user's desktop was before the program asked.
    ASSERT_EQ(testing::runCommand({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                   "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                                   "org.a11y.Status", "IsEnabled", "<false>"})
                  .status,
              0);
    ASSERT_EQ(scene.session.accessibilityEnabled(), std::optional<bool>(false));
    ASSERT_TRUE(VoiceL10n::start(resources, locale, {locale}));
    Program app(program, {"LANG=" + locale + ".UTF-8"}, scene.session.folder() / ("kivvoice-" + locale + ".log"));
    ASSERT_TRUE(waitUntil([&] { return app.logged("event=main_window_presented"); }, 60s)) << app.log();
    ProgramTree tree(app.pid());
    Element privacy = waitForControl(tree, {ATSPI_ROLE_CHECK_BOX, ATSPI_ROLE_TOGGLE_BUTTON},
                                     VoiceL10n::lookup("Permissions & Privacy"), 30s);
    ASSERT_TRUE(privacy) << "the program's window is not on the accessibility bus\n" << app.log();
    ASSERT_TRUE(ProgramTree::press(privacy.get()));
    Element allow = waitForControl(tree, {ATSPI_ROLE_PUSH_BUTTON}, VoiceL10n::lookup("Accessibility"), 20s);
    ASSERT_TRUE(allow) << app.log();
    ASSERT_TRUE(ProgramTree::press(allow.get()));
    EXPECT_TRUE(waitUntil([&] { return scene.session.accessibilityEnabled() == std::optional<bool>(true); }, 20s))
        << app.log();
    // Still there, and still operable: the Overview comes back by its row.
    Element overview =
        waitForControl(tree, {ATSPI_ROLE_CHECK_BOX, ATSPI_ROLE_TOGGLE_BUTTON}, VoiceL10n::lookup("Overview"), 10s);
    ASSERT_TRUE(overview);
    ASSERT_TRUE(ProgramTree::press(overview.get()));
    EXPECT_TRUE(waitUntil([&] { return ProgramTree::has(overview.get(), ATSPI_STATE_CHECKED); }, 10s));
    EXPECT_EQ(app.stop(), 0);
  }
  VoiceL10n::setTable({});
  VoiceL10n::setLocale("en_US");
}

}  // namespace
}  // namespace kiv
