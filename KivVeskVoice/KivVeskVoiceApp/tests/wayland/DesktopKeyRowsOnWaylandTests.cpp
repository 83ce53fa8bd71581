// Settings' key rows where the desktop binds the keys: on KWin (its portal binds them to Plasma's
// keys) and on sway (its own bindsym lines run the key sender). A key recorded in KivVoice would
// change only the program's own grab, which nothing delivers on Wayland: the dictation row shows
// the desktop's key, no recorder, and a note says where that desktop changes its keys. Read
// through the accessibility bus, in English and Japanese, and photographed with the rows
// scrolled into view.
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ProgramTree.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/KWinProgramScene.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/WaylandDictationScene.h"
#include "textcore/VoiceL10n.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::KWinCompositor;

// Every vertical scroll bar the program shows, moved to its end: the key rows are at the foot of the
// General tab.
void scrollToTheEnd(pid_t program) {
  ProgramTree tree(program);
  tree.find([](AtspiAccessible* node) {
    GError* error = nullptr;
    const bool bar = atspi_accessible_get_role(node, &error) == ATSPI_ROLE_SCROLL_BAR;
    g_clear_error(&error);
    if (!bar || !ProgramTree::has(node, ATSPI_STATE_SHOWING)) return false;
    // Vertical by its shape: Qt's bridge reports no orientation state for scroll bars.
    std::unique_ptr<AtspiComponent, Unref> component(atspi_accessible_get_component_iface(node));
    AtspiRect* extents = component ? atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_WINDOW, &error)
                                   : nullptr;
    g_clear_error(&error);
    const bool vertical = extents && extents->height > extents->width;
    g_free(extents);
    if (!vertical) return false;
    if (AtspiValue* value = atspi_accessible_get_value_iface(node)) {
      atspi_value_set_current_value(value, atspi_value_get_maximum_value(value, &error), &error);
      g_clear_error(&error);
      g_object_unref(value);
    }
    return false;
  });
}

// Whether an element of the program whose name holds `text` is on screen.
bool showing(pid_t program, const std::string& text) {
  ProgramTree tree(program);
  return tree.find([&](AtspiAccessible* node) {
    return ProgramTree::nameOf(node).find(text) != std::string::npos && ProgramTree::has(node, ATSPI_STATE_SHOWING);
  }) != nullptr;
}

// The rows as the program shows them in `locale`: Settings chosen in the sidebar (General is the
// tab it opens on), the desktop's key named, no recorder, and `placeNote`.
void checkKeyRows(pid_t program, const std::string& locale, const std::string& dictationKey,
                  const std::string& placeNote, const std::function<bool(const fs::path&)>& screenshot,
                  const std::string& prefix) {
  ASSERT_TRUE(VoiceL10n::start(fs::path(KIV_APP_PROGRAM).parent_path().parent_path() / "Resources", locale, {locale}));
  ProgramTree tree(program);
  const std::string settings = VoiceL10n::lookup("Settings");
  Element row;
  waitUntil(
      [&] {
        row = tree.find([&](AtspiAccessible* node) {
          GError* error = nullptr;
          const AtspiRole role = atspi_accessible_get_role(node, &error);
          g_clear_error(&error);
          return (role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_TOGGLE_BUTTON) &&
                 ProgramTree::nameOf(node) == settings;
        });
        return row != nullptr;
      },
      30s);
  ASSERT_TRUE(row) << "no sidebar row " << settings;
  ASSERT_TRUE(ProgramTree::press(row.get()));
  const std::string note = VoiceL10n::lookup(placeNote);
  EXPECT_TRUE(waitUntil([&] { return showing(program, note); }, 20s)) << note;
  EXPECT_TRUE(showing(program, VoiceL10n::lookup(dictationKey)));
  EXPECT_FALSE(showing(program, VoiceL10n::lookup("Record a new push-to-talk shortcut")));
  // The form is laid out once the tab shows: scrolled after that, and drawn before the picture.
  std::this_thread::sleep_for(1s);
  scrollToTheEnd(program);
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(screenshot(KWinProgramScene::screenshots() / (prefix + "-settings-keys-" + locale + ".png")));
  VoiceL10n::setTable({});
  VoiceL10n::setLocale("en_US");
}

// Getting Started's shortcut step with its options open: the same note, no recorder; then
// skipped, as a user does.
void checkGettingStartedOptions(pid_t program, const std::string& locale, const std::string& placeNote,
                                const std::function<bool(const fs::path&)>& screenshot, const std::string& prefix) {
  ASSERT_TRUE(VoiceL10n::start(fs::path(KIV_APP_PROGRAM).parent_path().parent_path() / "Resources", locale, {locale}));
  ProgramTree tree(program);
  Element next;
  waitUntil([&] { return (next = tree.find(ATSPI_ROLE_PUSH_BUTTON, VoiceL10n::lookup("Next"))) != nullptr; }, 30s);
  ASSERT_TRUE(next) << "Getting Started did not open";
  ASSERT_TRUE(ProgramTree::press(next.get()));
  Element options;
  waitUntil(
      [&] {
        for (const char* title : {"Change the dictation shortcut (optional)", "Dictation shortcut needs attention (required)"})
          if ((options = tree.find([&](AtspiAccessible* node) {
                 return ProgramTree::nameOf(node) == VoiceL10n::lookup(title) && ProgramTree::has(node, ATSPI_STATE_SHOWING);
               })))
            return true;
        return false;
      },
      20s);
  ASSERT_TRUE(options) << "no shortcut options on the second step";
  ASSERT_TRUE(ProgramTree::press(options.get()));
  const std::string note = VoiceL10n::lookup(placeNote);
  EXPECT_TRUE(waitUntil([&] { return showing(program, note); }, 10s)) << note;
  EXPECT_FALSE(showing(program, VoiceL10n::lookup("Record a new push-to-talk shortcut")));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(screenshot(KWinProgramScene::screenshots() / (prefix + "-getting-started-keys-" + locale + ".png")));
  Element skip = tree.find(ATSPI_ROLE_PUSH_BUTTON, VoiceL10n::lookup("Skip"));
  ASSERT_TRUE(skip);
  EXPECT_TRUE(ProgramTree::press(skip.get()));
  std::this_thread::sleep_for(1s);
  VoiceL10n::setTable({});
  VoiceL10n::setLocale("en_US");
}

TEST(DesktopKeyRowsOnWayland, OnKWinTheRowsNamePlasmasKeysAndSystemSettings) {
  if (auto reason = KWinCompositor::unavailableReason()) GTEST_SKIP() << *reason;
  if (AtspiAccessibilityClient::connectedSessionBus()) GTEST_SKIP() << "run each test in a process of its own";
  KWinProgramScene scene;
  const fs::path program = scene.programCopy("kivvoice");
  ASSERT_NO_THROW(scene.startKWin());
  for (const std::string locale : {"en_US", "ja_JP"}) {
    SCOPED_TRACE(locale);
    Program app(program, {"LANG=" + locale + ".UTF-8"}, scene.session.folder() / ("kivvoice-" + locale + ".log"));
    ASSERT_TRUE(waitUntil([&] { return app.logged("event=main_window_presented"); }, 60s)) << app.log();
    ASSERT_TRUE(waitUntil([&] { return app.logged("event=global_shortcuts state=bound bound=3"); }, 60s)) << app.log();
    checkKeyRows(app.pid(), locale, "Ctrl+Alt+Space",
                 "The desktop binds these keys, not KivVoice: change them in System Settings \u2192 Shortcuts \u2192 "
                 "KivVoice.",
                 [&](const fs::path& path) { return scene.kwin->screenshot(path); }, "kwin");
    EXPECT_EQ(app.stop(), 0);
  }
}

TEST(DesktopKeyRowsOnWayland, OnSwayTheRowsNameItsConfigurationFile) {
  if (auto reason = testing::SwayCompositor::unavailableReason()) GTEST_SKIP() << *reason;
  if (AtspiAccessibilityClient::connectedSessionBus()) GTEST_SKIP() << "run each test in a process of its own";
  std::unique_ptr<WaylandDictationScene> scene;
  ASSERT_NO_THROW(scene = std::make_unique<WaylandDictationScene>());
  // The program's window alone on the output, as sway tiles it.
  scene->window.reset();
  const std::string placeNote =
      "The desktop binds these keys, not KivVoice: change the bindsym lines in ~/.config/sway/config, then reload "
      "sway.";
  for (const std::string locale : {"en_US", "ja_JP"}) {
    SCOPED_TRACE(locale);
    // Getting Started opens at this start, as at a first one.
    JsonFilePreferencesStore(fs::path(std::getenv("XDG_CONFIG_HOME")) / "KivVoice")
        .set(std::string(VoiceOnboardingPreferences::completedKey), false);
    Program app(scene->program, {"LANG=" + locale + ".UTF-8", "PULSE_SERVER=" + scene->pulse->serverAddress()},
                scene->session->folder() / ("kivvoice-" + locale + ".log"));
    ASSERT_TRUE(waitUntil([&] { return app.logged("event=main_window_presented"); }, 60s)) << app.log();
    const auto shoot = [&](const fs::path& path) { return scene->screenshot(path); };
    checkGettingStartedOptions(app.pid(), locale, placeNote, shoot, "sway");
    // sway binds right Ctrl; no key has come through it yet, so the row asks for a binding and
    // names none.
    checkKeyRows(app.pid(), locale, "your dictation shortcut", placeNote, shoot, "sway");
    EXPECT_EQ(app.stop(), 0);
  }
}

}  // namespace
}  // namespace kiv
