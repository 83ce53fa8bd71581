// The panel's Open KivVoice on a private X desktop under openbox, in English and in Japanese
// (LANG): pressed twice through AT-SPI, as a screen reader presses it, it brings the one main
// window forward, as another launch of the program does, and opens no further one. The window
// manager's own lists say so (`_NET_CLIENT_LIST`, `_NET_ACTIVE_WINDOW`). The screen before the
// first press and after the second is saved under the build's screenshots/panel-open-main/.
#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <memory>
#include <string>
#include <vector>

// After gtest: Xlib defines None and Bool. The pictures first: Qt's headers come before Xlib's.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ProgramTree.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/SceneLanguage.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingWindowModel.h"
#include "testsupport/WindowManager.h"
#include "textcore/VoiceL10n.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace kiv {
namespace {

using namespace kiv::testing::desktop;

// The window manager's view of the program's windows, read from the root window's lists.
class ManagedWindows {
 public:
  ManagedWindows(Display* display, pid_t pid) : display_(display), pid_(pid) {}

  // The windows of the program that the window manager manages, with their roles.
  std::vector<std::pair<Window, std::string>> ours() {
    std::vector<std::pair<Window, std::string>> out;
    for (Window window : list("_NET_CLIENT_LIST"))
      if (pidOf(window) == pid_) out.emplace_back(window, roleOf(window));
    return out;
  }
  // The managed main windows of the program ("main-AppWindow-<n>").
  std::vector<Window> mainWindows() {
    std::vector<Window> out;
    for (const auto& [window, role] : ours())
      if (role.starts_with("main-AppWindow")) out.push_back(window);
    return out;
  }
  Window active() {
    auto windows = list("_NET_ACTIVE_WINDOW");
    return windows.empty() ? 0 : windows.front();
  }
  // The topmost managed window of the program's.
  Window topmostOfOurs() {
    Window top = 0;
    for (Window window : list("_NET_CLIENT_LIST_STACKING"))
      if (pidOf(window) == pid_) top = window;
    return top;
  }
  std::string describe() {
    std::string out;
    for (const auto& [window, role] : ours()) out += role + (window == active() ? " (active)" : "") + "; ";
    return out;
  }

 private:
  std::vector<Window> list(const char* name) {
    std::vector<Window> out;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, name, False), 0, 1024, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
      auto* windows = reinterpret_cast<unsigned long*>(data);
      for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<Window>(windows[i]));
    }
    if (data) XFree(data);
    return out;
  }
  pid_t pidOf(Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
      pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
  }
  std::string roleOf(Window window) {
    XTextProperty text;
    std::string role;
    if (XGetTextProperty(display_, window, &text, XInternAtom(display_, "WM_WINDOW_ROLE", False)) && text.value) {
      role.assign(reinterpret_cast<const char*>(text.value), text.nitems);
      XFree(text.value);
    }
    return role;
  }

  Display* display_;
  pid_t pid_;
};

class MainWindowFromThePanelOnDesktopTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    locale_ = GetParam();
    language_ = std::make_unique<SceneLanguage>(locale_);
    ASSERT_NO_THROW(scene_ = std::make_unique<DictationScene>());
    ASSERT_NO_THROW(windowManager_ = std::make_unique<testing::WindowManager>());
    // Getting Started was done: the main window is the program's only window.
    JsonFilePreferencesStore(fs::path(std::getenv("XDG_CONFIG_HOME")) / "KivVoice")
        .set(VoiceOnboardingPreferences::completedKey, true);
    ASSERT_TRUE(language_->readTables(scene_->bundle));
    folder_ = fs::path(KIV_SCREENSHOT_DIR) / "panel-open-main" / locale_;
    fs::remove_all(folder_);
    ASSERT_NO_THROW(scene_->start());
    app_ = scene_->app.get();
    tree_ = std::make_unique<ProgramTree>(app_->pid());
    display_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(display_);
  }

  static std::string words(std::string_view key) { return SceneLanguage::words(key); }

  // The first showing element `matches` accepts, waited for up to `limit`.
  Element waitFor(const std::function<bool(AtspiAccessible*)>& matches, std::chrono::milliseconds limit = 20s) {
    Element found;
    waitUntil(
        [&] {
          found = tree_->find([&](AtspiAccessible* node) {
            return matches(node) && ProgramTree::has(node, ATSPI_STATE_SHOWING);
          });
          return found != nullptr;
        },
        limit);
    return found;
  }
  static std::function<bool(AtspiAccessible*)> named(std::initializer_list<AtspiRole> roles, const std::string& name) {
    std::vector<AtspiRole> wanted(roles);
    return [wanted, name](AtspiAccessible* node) {
      GError* error = nullptr;
      const AtspiRole role = atspi_accessible_get_role(node, &error);
      g_clear_error(&error);
      return std::find(wanted.begin(), wanted.end(), role) != wanted.end() && ProgramTree::nameOf(node) == name;
    };
  }

  // The panel, opened from the main window's File menu as on a desktop without a tray.
  void openPanel() {
    Element fileMenu = waitFor(named({ATSPI_ROLE_MENU, ATSPI_ROLE_MENU_ITEM}, words("File")));
    ASSERT_TRUE(fileMenu) << app_->log();
    ASSERT_TRUE(ProgramTree::doAction(fileMenu.get(), "ShowMenu") || ProgramTree::doAction(fileMenu.get(), "Press") ||
                ProgramTree::doAction(fileMenu.get(), "Click"));
    Element item = waitFor(named({ATSPI_ROLE_MENU_ITEM}, words("KivVoice Panel")), 10s);
    ASSERT_TRUE(item);
    // The menu closes as a click on its item closes it, before the item's action runs.
    scene_->keyboard->chord({XK_Escape});
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(ProgramTree::doAction(item.get(), "Press") || ProgramTree::doAction(item.get(), "Click"));
    ASSERT_TRUE(waitFor(named({ATSPI_ROLE_PUSH_BUTTON}, words("Open KivVoice")), 10s)) << "the panel did not open";
  }

  void picture(const std::string& name) {
    std::this_thread::sleep_for(900ms);
    Display* display = display_.get();
    EXPECT_TRUE(saveArea(DefaultRootWindow(display), 0, 0, DisplayWidth(display, DefaultScreen(display)),
                         DisplayHeight(display, DefaultScreen(display)), folder_ / (name + ".png")))
        << name;
  }

  std::unique_ptr<SceneLanguage> language_;
  std::string locale_;
  std::unique_ptr<DictationScene> scene_;
  std::unique_ptr<testing::WindowManager> windowManager_;
  Program* app_ = nullptr;
  std::unique_ptr<ProgramTree> tree_;
  std::unique_ptr<Display, decltype(&XCloseDisplay)> display_{nullptr, &XCloseDisplay};
  fs::path folder_;
};

TEST_P(MainWindowFromThePanelOnDesktopTest, OpenKivVoiceTwiceBringsTheOneMainWindowForward) {
  ManagedWindows windows(display_.get(), app_->pid());
  ASSERT_TRUE(waitUntil([&] { return windows.mainWindows().size() == 1; }, 20s)) << windows.describe();
  const Window main = windows.mainWindows().front();

  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    ASSERT_NO_FATAL_FAILURE(openPanel());
    if (press == 1) picture("before-first-press");
    Element open = waitFor(named({ATSPI_ROLE_PUSH_BUTTON}, words("Open KivVoice")));
    ASSERT_TRUE(open);
    ASSERT_TRUE(ProgramTree::doAction(open.get(), "Press"));
    // The panel closes, and the main window is the active one and in front.
    EXPECT_TRUE(waitUntil([&] { return !tree_->find(named({ATSPI_ROLE_PUSH_BUTTON}, words("Open KivVoice"))); }, 10s))
        << "the panel did not close";
    EXPECT_TRUE(waitUntil([&] { return windows.active() == main && windows.topmostOfOurs() == main; }, 10s))
        << windows.describe();
    // A further main window would have been mapped and managed well within this time.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(windows.mainWindows(), std::vector<Window>{main}) << windows.describe();
    EXPECT_EQ(windows.active(), main) << windows.describe();
  }
  picture("after-second-press");
  EXPECT_EQ(app_->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, MainWindowFromThePanelOnDesktopTest, ::testing::Values("en_US", "ja_JP"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kiv
