// The input-method route in the copies a user installs, set up as a user does it: the Debian
// package laid out in a scratch root (KIV_TEST_DEB, else one packed from this build by its own
// package rules) and an install.sh copy in a scratch home, each started from its own install on one private
// X11 desktop with a private IBus daemon. Enable is pressed in Settings › General through the
// accessibility service, and a GTK 4 window using IBus's module, whose text view offers no
// accessible write, receives the dictation through the helper. A copy whose program has one
// byte changed is refused: its row says so and offers nothing. The only file changed in an
// install is the Whisper catalog, to pin the generated test model instead of the real one.
#include <gtest/gtest.h>

// Qt's pictures before Xlib, which defines Status; Xlib after gtest, as it defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"

#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ProgramTree.h"
#include "inputbridge/KivVoiceSecurityIdentityResolver.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "testsupport/IBusDaemon.h"
#include "testsupport/ScopedEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace kiv {
namespace installed_copies {

using namespace kiv::testing::desktop;
using kiv::testing::IBusDaemon;
using kiv::testing::ScopedEnvironment;
using kiv::testing::TargetWindow;

constexpr const char* kEngine = "com.kivvoice.inputmethod";

// The helpers running in this test's desktop; other tests on the machine run their own.
std::vector<RunningApplication> thisDesktopsHelpers() {
  return kiv::testing::onThisSessionBus(LinuxRunningApplications::withBundleIdentifier(kEngine));
}

constexpr const char* kBundleBelowPrefix = "lib/kivvoice/KivVoice.app";

// Runs a program to its end; its exit status (-1 when it is still running after 10 minutes).
int runToEnd(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& log,
             const std::vector<std::string>& extraEnvironment = {}) {
  Program run(program, extraEnvironment, log, arguments);
  return run.waitForExit(10min).value_or(-1);
}

// The package to install: KIV_TEST_DEB when given (e.g. the one scripts/package.sh built), else
// this build packed by CPack with the package's own rules into `folder`. A package from this
// build has its layout, its ownership and its manifests; it differs from scripts/package.sh's only
// in what no rule of the helper's identity reads: unstripped executables, the build type and the
// team identifier. Empty when packing failed.
std::optional<fs::path> packageToInstall(const fs::path& folder) {
  if (const char* given = std::getenv("KIV_TEST_DEB"); given && *given) return fs::path(given);
  // CPack installs through this build's rules, as install.sh does, so it rewrites the build's
  // install_manifest.txt: the program runs alone, as this test does. Left uncompressed, which
  // no check reads and which saves a third of the packing.
  if (runToEnd(KIV_CPACK,
               {"--config", KIV_BUILD_DIR "/CPackConfig.cmake", "-G", "DEB", "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=none",
                "-B", folder.string()},
               folder.parent_path() / "cpack.log") != 0)
    return std::nullopt;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".deb") return entry.path();
  }
  return std::nullopt;
}

class InputMethodInInstalledCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    if (::geteuid() != 0) GTEST_SKIP() << "the package's install is root's: only root can lay it out";
    // In the build tree, whose folders only root can change: below /tmp no install would do (the
    // helper refuses a copy that others could swap, as it should).
    if (!LinuxSecurityIdentityResolver::onlyRootCanChange(KIV_BINARY_DIR)) {
      GTEST_SKIP() << KIV_BINARY_DIR << " lies in a folder others may change (such as /tmp): an install there is "
                   << "refused by design; build in a clone elsewhere to run this scene";
    }
    std::string pattern = (fs::path(KIV_BINARY_DIR) / "installed-copies-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    work = pattern;
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(home());
    ASSERT_NO_THROW(scene = std::make_unique<DictationScene>(true, fs::path{}, TargetWindow::Toolkit::gtk4, [&] {
      environment.set("HOME", home().string());
      environment.set("GTK_IM_MODULE", "ibus");
      ibus = std::make_unique<IBusDaemon>();
      return std::make_unique<TargetWindow>(true, TargetWindow::Toolkit::gtk4,
                                            std::vector<std::string>{"--no-accessible-editing"});
    }));
    testCatalog = scene->bundle / "Contents/Resources/WhisperModelCatalog.json";
  }

  void TearDown() override {
    if (scene) scene->app.reset();
    for (const auto& running : thisDesktopsHelpers()) {
      if (running.bundleURL && running.bundleURL->string().starts_with(work.string()))
        LinuxRunningApplications::terminate(running);
    }
    if (scene) scene->window.reset();
    ibus.reset();
    scene.reset();
    environment.restore();
    if (!work.empty()) fs::remove_all(work);
  }

  fs::path home() const { return work / "home"; }

  // Starts the program of the install whose bundle is `bundle`. Each copy gets a target window
  // of its own, started before the program as the first one was: a GTK 4 window that lost the
  // keyboard to an earlier program's windows does not take it back by itself without a window
  // manager.
  void start(const fs::path& bundle) {
    fs::copy_file(testCatalog, bundle / "Contents/Resources/WhisperModelCatalog.json",
                  fs::copy_options::overwrite_existing);
    if (started_)
      scene->window = std::make_unique<TargetWindow>(true, TargetWindow::Toolkit::gtk4,
                                                     std::vector<std::string>{"--no-accessible-editing"});
    started_ = true;
    scene->bundle = bundle;
    scene->start();
  }

  // Ends a copy's program and its helper, whatever the test got to.
  void endCopy(const fs::path& bundle) {
    scene->app.reset();
    for (const auto& running : thisDesktopsHelpers()) {
      if (running.bundleURL && running.bundleURL->string().starts_with(bundle.string()))
        LinuxRunningApplications::terminate(running);
    }
  }

  // Waits for the first showing element of `role` named `name` in the program's windows.
  static Element waitForElement(ProgramTree& tree, AtspiRole role, const std::string& name,
                                std::chrono::milliseconds limit = 20s) {
    Element found;
    waitUntil([&] { return static_cast<bool>(found = tree.find(role, name)); }, limit);
    return found;
  }

  // The whole screen, for a person to look at.
  static void saveScreen(const std::string& name) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(saveWindow(DefaultRootWindow(display), fs::path(KIV_SCREENSHOT_DIR) / name));
    XCloseDisplay(display);
  }

  // Opens Settings from the main window's File menu, as a user does; General is its first pane.
  void openSettings(ProgramTree& tree) {
    // Qt gives a menu bar's entries the role of menu items.
    Element file = waitForElement(tree, ATSPI_ROLE_MENU_ITEM, "File");
    ASSERT_TRUE(file) << scene->app->log();
    ASSERT_TRUE(ProgramTree::press(file.get()));
    Element settings = waitForElement(tree, ATSPI_ROLE_MENU_ITEM, "Settings…");
    ASSERT_TRUE(settings) << scene->app->log();
    ASSERT_TRUE(ProgramTree::press(settings.get()));
  }

  // The whole route through one installed copy: Enable pressed, a dictation into the GTK 4
  // field through the helper, Disable pressed.
  void dictateThroughTheHelperOf(const fs::path& bundle, const std::string& picture) {
    struct EndCopy {
      InputMethodInInstalledCopiesTest& test;
      const fs::path& bundle;
      ~EndCopy() { test.endCopy(bundle); }
    } endCopy{*this, bundle};
    ASSERT_NO_THROW(start(bundle));
    Program& app = *scene->app;
    ProgramTree tree(app.pid());
    ASSERT_NO_FATAL_FAILURE(openSettings(tree));
    Element enable = waitForElement(tree, ATSPI_ROLE_PUSH_BUTTON, "Enable");
    ASSERT_TRUE(enable) << app.log();
    ASSERT_TRUE(ProgramTree::press(enable.get()));
    EXPECT_TRUE(waitForElement(tree, ATSPI_ROLE_LABEL, "Ready for compatible editors", 30s)) << app.log();
    ASSERT_TRUE(ibus->listsEngine(kEngine));
    // The helper running is this install's own.
    const auto helpers = thisDesktopsHelpers();
    ASSERT_FALSE(helpers.empty());
    for (const auto& helper : helpers) {
      ASSERT_TRUE(helper.bundleURL);
      EXPECT_TRUE(helper.bundleURL->string().starts_with(bundle.string())) << helper.bundleURL->string();
    }
    saveScreen(picture + "-settings.png");

    ASSERT_NO_THROW(scene->focusField("textView", "Notes:  end", 7));
    EXPECT_EQ(scene->dictateInto("textView", "Notes:  end", "The quick brown fox jumps over the lazy dog."),
              "Notes: w1000 end")
        << app.log();
    EXPECT_TRUE(app.logged("Captured verified authenticated input-method target")) << app.log();
    EXPECT_FALSE(app.logged("compatibility insertion event")) << app.log();
    EXPECT_TRUE(ibus->waitForGlobalEngine(IBusDaemon::userEngine, 5s)) << ibus->globalEngine().value_or("none");
    saveScreen(picture + "-field.png");

    // Disable stops the helper, and the daemon stops listing it.
    ASSERT_NO_FATAL_FAILURE(openSettings(tree));
    Element disable = waitForElement(tree, ATSPI_ROLE_PUSH_BUTTON, "Disable");
    ASSERT_TRUE(disable) << app.log();
    ASSERT_TRUE(ProgramTree::press(disable.get()));
    EXPECT_TRUE(waitUntil([&] { return !ibus->listsEngine(kEngine); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return thisDesktopsHelpers().empty(); }, 20s));
    EXPECT_EQ(app.stop(), 0);
  }

  ScopedEnvironment environment;
  bool started_ = false;
  fs::path work;
  std::unique_ptr<IBusDaemon> ibus;
  std::unique_ptr<DictationScene> scene;
  fs::path testCatalog;
};

TEST_F(InputMethodInInstalledCopiesTest, EnableInSettingsServesAGtk4FieldFromThePackageAndFromAUserInstall) {
  // The Debian package, laid out as dpkg lays it out (every file root's).
  {
    const auto packing = std::chrono::steady_clock::now();
    const auto package = packageToInstall(work / "package");
    ASSERT_TRUE(package) << readFile(work / "cpack.log");
    std::cout << "The package " << package->filename().string() << " in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - packing).count() << " s\n";
    SCOPED_TRACE("the package " + package->string());
    const fs::path root = work / "root";
    ASSERT_EQ(runToEnd("/usr/bin/dpkg-deb", {"--extract", package->string(), root.string()}, work / "dpkg.log"), 0);
    // The package's staging tree is no part of the install.
    fs::remove_all(work / "package");
    dictateThroughTheHelperOf(root / "usr" / kBundleBelowPrefix, "installed-deb");
  }

  // install.sh into the scratch home's ~/.local, from this build. It runs the build tool in the
  // build folder, where the test script may be building beside the tests: two builds of one
  // folder at once corrupt its logs, so it takes the folder's build lock, as the others do.
  const fs::path userBundle = home() / ".local" / kBundleBelowPrefix;
  {
    SCOPED_TRACE("install.sh");
    ASSERT_EQ(runToEnd("/usr/bin/flock",
                       {KIV_BUILD_DIR "/.build.lock", "/bin/bash", (fs::path(KIV_SOURCE_DIR) / "scripts/install.sh").string()},
                       work / "install.log", {"KIV_BUILD_DIR=" KIV_BUILD_DIR, "KIV_JOBS=2"}),
              0)
        << readFile(work / "install.log");
    dictateThroughTheHelperOf(userBundle, "installed-user");
  }

  // The same copy with one byte of its program changed: not the program its manifest signed.
  SCOPED_TRACE("one byte changed");
  std::ofstream(userBundle / "Contents/MacOS/KivVoice", std::ios::binary | std::ios::app) << '\0';
  ASSERT_NO_THROW(start(userBundle));
  ProgramTree tree(scene->app->pid());
  ASSERT_NO_FATAL_FAILURE(openSettings(tree));
  EXPECT_TRUE(waitForElement(tree, ATSPI_ROLE_LABEL, "Not available in this copy of KivVoice"))
      << scene->app->log();
  EXPECT_FALSE(tree.find(ATSPI_ROLE_PUSH_BUTTON, "Enable"));
  EXPECT_FALSE(ibus->listsEngine(kEngine));
  saveScreen("installed-changed-settings.png");
}

}  // namespace installed_copies
}  // namespace kiv
