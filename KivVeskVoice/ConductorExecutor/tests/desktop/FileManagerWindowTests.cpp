// The file search against the real file manager: GNOME's Files (nautilus), started as the file
// search starts it (its own program, with the system service file's arguments, never by the
// bus) on a desktop of the test's own (Xvfb, a session bus, its own home). It must take
// the request and map its window; a picture of the screen is saved for a person to look at the
// words in its search bar. Everything the file manager starts on the bus (gvfs, tracker, dconf)
// ends with the bus.
#include <gtest/gtest.h>

#include "platform/linux/FileManagerSearch.h"
#include "platform/linux/XdgOpenWorkspace.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/ScopedEnvironment.h"

// After GoogleTest: the X11 headers define words it uses.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool fileManagerInstalled() { return fs::exists("/usr/share/dbus-1/services/org.gnome.Nautilus.service"); }

// The file manager's mapped top-level windows: their titles.
std::vector<std::string> fileManagerWindows(Display* display) {
  std::vector<std::string> titles;
  Window root = DefaultRootWindow(display), parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return titles;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    XClassHint hint{};
    if (!XGetClassHint(display, children[i], &hint)) continue;
    const bool fileManager = hint.res_class && std::string(hint.res_class) == "org.gnome.Nautilus";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (!fileManager) continue;
    char* name = nullptr;
    titles.emplace_back(XFetchName(display, children[i], &name) && name ? name : "");
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return titles;
}

TEST(FileManagerWindow, TheSearchWindowOpensWithTheWordsInItsSearchBar) {
  if (!fileManagerInstalled()) GTEST_SKIP() << "nautilus is not installed (scripts/setup.sh installs it)";
  char pattern[] = "/tmp/kiv-files-home-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path home = pattern;
  std::ofstream(home / "quarterly report.txt") << "Q3\n";
  testing::ScopedEnvironment environment;
  // The file manager gets these: it searches the test's home only.
  environment.set("HOME", home.string());
  {
    testing::DesktopSession session(testing::DesktopSession::Options{.accessibilityBus = false});
    std::ofstream(session.folder() / "config" / "mimeapps.list")
        << "[Default Applications]\ninode/directory=org.gnome.Nautilus.desktop\n";
    ASSERT_EQ(FileManagerSearch::find(),
              (FileManagerSearch::Provider{"org.gnome.Nautilus.desktop", "org.gnome.Nautilus",
                                           "/org/gnome/Nautilus/SearchProvider"}));

    XdgOpenWorkspace workspace(nullptr);
    EXPECT_TRUE(workspace.offersFileSearch());
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(workspace.showSearchResults("quarterly report"), FileSearchAnswer::accepted);
    const auto accepted = std::chrono::steady_clock::now();

    // Its window shows the search of its home folder. GTK 4.8 does not show the search bar's
    // text to the accessibility tree, so the words are checked in the picture (and the exact
    // terms against a stand-in provider).
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::vector<std::string> windows;
    const std::vector<std::string> searchOfHome = {"Home"};
    while (windows != searchOfHome && std::chrono::steady_clock::now() - accepted < 15s) {
      windows = fileManagerWindows(display);
      if (windows != searchOfHome) std::this_thread::sleep_for(50ms);
    }
    const auto seen = std::chrono::steady_clock::now();
    std::cout << "file manager: search taken after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(accepted - before).count()
              << " ms, its window mapped after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(seen - before).count() << " ms\n";
    EXPECT_EQ(windows, searchOfHome);
    // Time for the hits to be drawn before the picture.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(testing::desktop::saveWindow(DefaultRootWindow(display),
                                             fs::path(KIV_SCREENSHOT_DIR) / "file-manager-search.png"));
    XCloseDisplay(display);
    testing::keepProcessWhenSessionBusEnds();
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace
}  // namespace kiv
