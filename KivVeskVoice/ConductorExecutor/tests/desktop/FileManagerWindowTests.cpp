// The file search against the real file manager: GNOME's Files (nautilus), started as the file
// search starts it (its own program, with the system service file's arguments, never by the
// bus) on a desktop of the test's own (Xvfb, a session bus, its own home). It must take
// the request and map its window; a picture of the screen is saved for a person to look at the
// words in its search bar. Everything the file manager starts on the bus (gvfs, tracker, dconf)
// ends with the bus.
#include <gtest/gtest.h>

#include "platform/linux/DesktopApplications.h"
#include "platform/linux/FileManagerSearch.h"
#include "platform/linux/XdgOpenWorkspace.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/ScopedEnvironment.h"

// After GoogleTest: the X11 headers define words it uses.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <thread>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool fileManagerInstalled() { return fs::exists("/usr/share/dbus-1/services/org.gnome.Nautilus.service"); }

// The mapped top-level windows of one window class: their titles, and the process each names.
struct ClassWindow {
  std::string title;
  pid_t pid = 0;
};

std::vector<ClassWindow> windowsOfClass(Display* display, const std::string& windowClass) {
  std::vector<ClassWindow> found;
  Window root = DefaultRootWindow(display), parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  const testing::desktop::IgnoredXErrors ignored;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    XClassHint hint{};
    if (!XGetClassHint(display, children[i], &hint)) continue;
    const bool wanted = hint.res_class && std::string(hint.res_class) == windowClass;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (!wanted) continue;
    ClassWindow window;
    window.title = testing::desktop::windowTitle(display, children[i]);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1)
      window.pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    found.push_back(window);
  }
  if (children) XFree(children);
  return found;
}

// A process's environment, one "NAME=value" per entry.
std::vector<std::string> environmentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::vector<std::string> variables;
  for (std::string variable; std::getline(in, variable, '\0');) variables.push_back(variable);
  return variables;
}

// The file manager's mapped top-level windows: their titles.
std::vector<std::string> fileManagerWindows(Display* display) {
  std::vector<std::string> titles;
  Window root = DefaultRootWindow(display), parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  const testing::desktop::IgnoredXErrors ignored;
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
    titles.push_back(testing::desktop::windowTitle(display, children[i]));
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

// A website opens in the real browser (Firefox ESR), started as every spoken action starts an
// application: its own program by absolute path, in an environment of KivVoice's making. A
// program's own PATH and GIO launcher never reach it. The address is on this machine and
// answers nothing, so the browser shows its error page. The browser's own first-run page looks
// for an outside address: the suite runs this under scripts/without-network.sh, where none
// answers.
TEST(BrowserWindow, AWebsiteOpensInTheRealBrowserWithTheLaunchRulesEnvironment) {
  if (!fs::exists("/usr/share/applications/firefox-esr.desktop")) GTEST_SKIP() << "Firefox ESR is not installed";
  char pattern[] = "/tmp/kiv-browser-home-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path home = pattern;
  testing::ScopedEnvironment environment;
  environment.set("HOME", home.string());
  environment.set("GIO_LAUNCH_DESKTOP", "/nonexistent/launcher");
  environment.set("PATH", (home / "bin").string() + ":/usr/bin:/bin");
  {
    testing::DesktopSession session(testing::DesktopSession::Options{.accessibilityBus = false});
    XdgOpenWorkspace workspace(nullptr);
    workspace.setApplications(DesktopApplications(std::vector<DesktopApplications::Rule>{
        {.bundleIdentifier = "com.apple.Safari", .desktopIds = {"firefox-esr.desktop"}}}));
    const auto opened = workspace.openChecked("https://127.0.0.1:29999/kivvoice");
    EXPECT_EQ(opened, ApplicationStart(ApplicationStart::Answer::started, "Firefox ESR"));

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::vector<ClassWindow> windows;
    const auto before = std::chrono::steady_clock::now();
    while (windows.empty() && std::chrono::steady_clock::now() - before < 30s) {
      windows = windowsOfClass(display, "firefox-esr");
      if (windows.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(windows.empty()) << "no browser window";
    std::cout << "browser: window mapped after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count()
              << " ms\n";
    const pid_t browser = windows.front().pid;
    ASSERT_GT(browser, 0);
    const auto variables = environmentOf(browser);
    EXPECT_TRUE(std::ranges::count(variables, "PATH=/usr/local/bin:/usr/bin:/bin") == 1);
    EXPECT_TRUE(std::ranges::none_of(variables, [](const std::string& v) { return v.starts_with("GIO_LAUNCH_DESKTOP="); }));
    EXPECT_TRUE(std::ranges::count(variables, "HOME=" + home.string()) == 1);
    // Time for the error page to be drawn before the picture.
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(testing::desktop::saveWindow(DefaultRootWindow(display),
                                             fs::path(KIV_SCREENSHOT_DIR) / "browser-website.png"));
    XCloseDisplay(display);
    // The browser leads a session and process group of its own, with its content processes.
    ::kill(-browser, SIGKILL);
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace
}  // namespace kiv
