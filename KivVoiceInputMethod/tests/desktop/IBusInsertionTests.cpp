// The helper as an IBus engine on a private desktop: Xvfb with openbox, the session and
// accessibility buses, and a private IBus daemon with the user's keyboard engine selected.
// The helper (the test build, in QA mode) registers its engine with the daemon; the
// application copy sends real bridge requests; the text is read back from the target window
// through AT-SPI. Windows join IBus through their toolkit's module (QT_IM_MODULE,
// GTK_IM_MODULE), as they do on a desktop that runs IBus.
#include "KivVeskVoice/HotKeysInsertion/BackgroundInputMethodCompatibility.h"
#include "KivVeskVoice/HotKeysInsertion/InputMethodCompatibilityService.h"
#include "inputbridge/KivVoiceInputBridgeSocketLocation.h"
#include "inputbridge/KivVoiceInputMethodClient.h"
#include "inputbridge/KivVoiceInputMethodRequestGate.h"
#include "platform/linux/IBusInputSourceRegistry.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/linux/SessionBusNameWatch.h"
#include "platform/linux/XdgOpenWorkspace.h"
#include "platform/linux/X11DesktopConnection.h"
#include "platform/linux/X11Workspace.h"

#include "common/Uuid.h"
#include "inputbridge/tests/BridgeTestSupport.h"
#include "testsupport/AppWindow.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/IBusDaemon.h"
#include "testsupport/MainThreadProbe.h"
#include "testsupport/TargetWindow.h"
#include "testsupport/WindowManager.h"

#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <chrono>
#include <csignal>
#include <set>
#include <fstream>
#include <future>
#include <thread>

#include <sys/stat.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;

constexpr const char* engine = "com.kivvoice.inputmethod";
const std::string helperInfo =
    R"({"CFBundleIdentifier":"com.kivvoice.inputmethod","InputMethodConnectionName":"com.kivvoice.inputmethod_Connection",)"
    R"("KivVoiceAdHocQAMode":true,"TISInputSourceID":"com.kivvoice.inputmethod","InputMethodType":"palette",)"
    R"("ComponentInvisibleInSystemUI":false})";

class IBusInsertionTest : public ::testing::Test {
 protected:
  IBusInsertionTest() {
    fs::remove_all(KIV_QA_TREE);
    ::setenv("HOME", home().c_str(), 1);
    fs::create_directory(home());
    ::setenv("QT_IM_MODULE", "ibus", 1);
    ::setenv("GTK_IM_MODULE", "ibus", 1);
    ::unsetenv("KIV_TEST_INPUT_SESSION");
    install();
  }
  ~IBusInsertionTest() override {
    if (helper) {
      ::kill(helper->pid(), SIGTERM);
      helper->finish();
    }
    // A helper the test had started on its own (and its watchdog), from this test's folder only.
    for (const auto& running : LinuxRunningApplications::withBundleIdentifier(engine)) {
      if (running.bundleURL && running.bundleURL->string().starts_with(tmp.path().string()))
        LinuxRunningApplications::terminate(running);
    }
    fs::remove_all(KIV_QA_TREE);
  }

  fs::path home() const { return tmp.path() / "home"; }
  fs::path application() const { return tmp.path() / "KivVoice.app"; }
  // The helper runs from the application's bundle.
  fs::path installedHelper() const { return KivVoiceInputMethodClient::shippedCompanionURL(application()); }
  fs::path socketPath() const {
    return KivVoiceInputBridgeSocketLocation::socketURL(std::getenv("XDG_RUNTIME_DIR"));
  }

  // What the application's side of the helper needs, over this test's folders and daemon.
  struct ServiceParts {
    explicit ServiceParts(const IBusInsertionTest& test)
        : registry(engine, registryEnvironment(test)),
          // Whether the helper answers, asked by the application copy as the program asks it.
          helperAnswers([&test] {
            ChildProcess app(test.application() / "Contents/MacOS/KivVoice", {"probe"});
            return app.finish().first == "answers\n";
          }) {}
    static IBusInputSourceRegistry::Environment registryEnvironment(const IBusInsertionTest& test) {
      IBusInputSourceRegistry::Environment environment;
      environment.autostartFolder = test.tmp.path() / "autostart";
      environment.registrationWait = 10s;
      return environment;
    }
    InputMethodCompatibilityService::Environment environment() {
      return {resolver, running, registry, files, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
              static_cast<std::uint32_t>(::getuid()), helperAnswers};
    }
    LinuxSecurityIdentityResolver resolver;
    XdgOpenWorkspace running{nullptr};
    IBusInputSourceRegistry registry;
    HelperFileManager files;
    std::function<bool()> helperAnswers;
  };

  static void placeHelper(const fs::path& bundle) {
    auto exe = bundle / "Contents/MacOS/KivVoiceInputMethod";
    fs::create_directories(exe.parent_path());
    // A watchdog of an earlier start may still be running the old file for a moment.
    fs::remove(exe);
    fs::copy_file(KIV_HELPER_TEST_BUILD, exe, fs::copy_options::overwrite_existing);
    test::signExecutable(exe, "com.kivvoice.inputmethod");
    test::writeFile(bundle / "Contents/Info.json", helperInfo);
  }
  void install() {
    auto exe = application() / "Contents/MacOS/KivVoice";
    fs::create_directories(exe.parent_path());
    fs::copy_file(KIV_TEST_APPLICATION, exe);
    test::signExecutable(exe, "com.kivvoice.app");
    test::writeFile(application() / "Contents/Info.json",
                    R"({"CFBundleIdentifier":"com.kivvoice.app","KivVoiceAdHocQAMode":true})");
    placeHelper(installedHelper());
    fs::create_directories(fs::path(KIV_QA_TREE) / "Applications");
    fs::create_directory_symlink(application(), fs::path(KIV_QA_TREE) / "Applications/KivVoice.app");
  }

  // Starts the helper and waits until it serves its socket and the daemon lists its engine.
  void startHelper() {
    helper = std::make_unique<ChildProcess>(installedHelper() / "Contents/MacOS/KivVoiceInputMethod",
                                            std::vector<std::string>{});
    for (int i = 0; i < 2000; ++i) {
      struct stat st {};
      if (::lstat(socketPath().c_str(), &st) == 0 && ibus.listsEngine(engine)) return;
      std::this_thread::sleep_for(10ms);
    }
    struct stat st {};
    FAIL() << "the helper did not register its engine (socket " << (::lstat(socketPath().c_str(), &st) == 0)
           << ", listed " << ibus.listsEngine(engine) << ")";
  }

  // Focuses a field of the Qt window and waits until its IBus input context has the focus.
  void focusField(testing::TargetWindow& window, const std::string& field) {
    const auto before = ibus.focusedInputContext();
    window.focus(field);
    EXPECT_TRUE(ibus.waitForFocusedInputContextOtherThan(before, 5s)) << field;
  }

  // Waits until the application in front is the process `pid` (as the helper will see it).
  bool waitForFront(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
      if (workspace.frontmostProcessIdentifier() == pid) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The application in front as the helper will see it.
  RunningApplication frontmost() {
    for (int i = 0; i < 500; ++i) {
      if (auto app = workspace.frontmostApplication(); app && app->bundleIdentifier) return *app;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no application in front";
    return {};
  }

  struct Request {
    Uuid id = Uuid::random();
    double issuedAt = millisecondsSince1970(bridgeDateNow());
  };
  // What the application copy prints for one request to the application in front.
  std::string submit(const std::string& text) { return submit(text, Request{}); }
  std::string submit(const std::string& text, const Request& request) {
    auto target = frontmost();
    ChildProcess app(application() / "Contents/MacOS/KivVoice",
                     {"submit", request.id.string(), std::to_string(request.issuedAt),
                      std::to_string(target.processIdentifier), target.bundleIdentifier.value_or(""), text});
    auto [output, status] = app.finish();
    EXPECT_EQ(status, 0);
    return output;
  }

  // The text of the focused field of the application in front, read through AT-SPI until it is
  // `expected` or 10 s pass. Read with libatspi as it comes, without this program's own client.
  std::string focusedTextBecomes(const std::string& expected) {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
      if (auto read = focusedText(frontmost().processIdentifier)) text = *read;
      if (text == expected) return text;
      std::this_thread::sleep_for(10ms);
    }
    return text;
  }

  static std::optional<std::string> focusedText(pid_t process) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    std::optional<std::string> found;
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count && !found; ++i) {
      AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (!application) continue;
      if (atspi_accessible_get_process_id(application, nullptr) == static_cast<guint>(process))
        found = focusedTextBelow(application, 0);
      g_object_unref(application);
    }
    g_object_unref(desktop);
    return found;
  }

  static std::optional<std::string> focusedTextBelow(AtspiAccessible* node, int depth) {
    std::optional<std::string> found;
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    if (states) g_object_unref(states);
    if (focused) {
      if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
        if (gchar* content = atspi_text_get_text(text, 0, -1, nullptr)) {
          found = content;
          g_free(content);
        }
        g_object_unref(text);
        if (found) return found;
      }
    }
    if (depth > 12) return std::nullopt;
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count && i < 64 && !found; ++i) {
      if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
        found = focusedTextBelow(child, depth + 1);
        g_object_unref(child);
      }
    }
    return found;
  }

  test::TempDir tmp;
  testing::DesktopSession desktop;
  testing::WindowManager windowManager;
  testing::IBusDaemon ibus;
  std::shared_ptr<X11DesktopConnection> x11 = std::make_shared<X11DesktopConnection>();
  X11Workspace workspace{x11, &KivVoiceInputMethodRequestGate::isValidBundleIdentifier};
  std::unique_ptr<ChildProcess> helper;
};

TEST_F(IBusInsertionTest, TheQtWindowGetsTheTextAndTheUsersEngineComesBackEachTime) {
  startHelper();
  testing::TargetWindow window;
  focusField(window, "lineEdit");
  EXPECT_EQ(submit("héllo wörld 🎤"), "accepted\n");
  EXPECT_EQ(focusedTextBecomes("héllo wörld 🎤"), "héllo wörld 🎤");
  EXPECT_TRUE(ibus.waitForGlobalEngine(testing::IBusDaemon::userEngine, 2s)) << ibus.globalEngine().value_or("none");

  // The window's one input context keeps the focus.
  window.focus("textEdit");
  for (int i = 0; i < 500 && !window.state("textEdit").focused; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(submit("second"), "accepted\n");
  EXPECT_EQ(focusedTextBecomes("second"), "second");
  EXPECT_TRUE(ibus.waitForGlobalEngine(testing::IBusDaemon::userEngine, 2s));
  EXPECT_EQ(window.state("lineEdit").text, "héllo wörld 🎤");
}

TEST_F(IBusInsertionTest, AReplayedRequestIsRefusedAndInsertsNothing) {
  startHelper();
  testing::TargetWindow window;
  focusField(window, "lineEdit");
  Request request;
  EXPECT_EQ(submit("once", request), "accepted\n");
  EXPECT_EQ(focusedTextBecomes("once"), "once");
  EXPECT_EQ(submit("once", request), "blocked\n");
  // A second commit would be on its way by now; give it the time a first one took to show.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(window.state("lineEdit").text, "once");
  EXPECT_TRUE(ibus.waitForGlobalEngine(testing::IBusDaemon::userEngine, 2s));
}

// GTK gives every text widget an input context of its own; the text view has the focus from the
// start. A context of the window's taking the focus is enough: the helper waits for the real
// client's activation and passes over GTK's own placeholder ("fake") on the way.
TEST_F(IBusInsertionTest, AGtk3WindowGetsTheText) {
  startHelper();
  const auto before = ibus.focusedInputContext();
  testing::TargetWindow window(true, testing::TargetWindow::Toolkit::gtk3);
  EXPECT_TRUE(ibus.waitForFocusedInputContextOtherThan(before, 5s));
  EXPECT_EQ(submit("from GTK ✓"), "accepted\n");
  EXPECT_EQ(focusedTextBecomes("from GTK ✓"), "from GTK ✓");
  EXPECT_EQ(window.state("textView").text, "from GTK ✓");
  EXPECT_TRUE(ibus.waitForGlobalEngine(testing::IBusDaemon::userEngine, 2s));
}

// A window that does not use IBus: only the placeholder context has the focus, so no real
// client ever activates our engine. The request is refused after the bounded wait.
TEST_F(IBusInsertionTest, WithoutARealClientTheRequestIsRefusedAndNothingIsCommitted) {
  startHelper();
  testing::TargetWindow window;
  focusField(window, "lineEdit");
  testing::AppWindow plain("kiv-plain-window");
  plain.focus();
  ASSERT_TRUE(waitForFront(plain.pid()));
  // Qt lets go of its focus a moment after the X server moved it (about 0.1 s here: it waits
  // for a focus-in that may follow), and only then tells IBus. Until then its context is still
  // the focused one, and IBus does not say which process a context belongs to.
  for (int i = 0; i < 300 && window.state("lineEdit").focused; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(window.state("lineEdit").focused);
  EXPECT_EQ(submit("nowhere"), "blocked\n");
  EXPECT_EQ(plain.text(), "");
  EXPECT_EQ(window.state("lineEdit").text, "");
  EXPECT_TRUE(ibus.waitForGlobalEngine(testing::IBusDaemon::userEngine, 2s));
}

// Killed while its engine is selected (waiting for a client that never comes), the helper's
// watchdog selects the user's engine again.
TEST_F(IBusInsertionTest, AHelperKilledMidInsertionLeavesTheUsersEngineSelected) {
  startHelper();
  testing::AppWindow plain("kiv-plain-window");
  plain.focus();
  ASSERT_TRUE(waitForFront(plain.pid()));
  auto target = frontmost();
  ChildProcess app(application() / "Contents/MacOS/KivVoice",
                   {"submit", Uuid::random().string(), std::to_string(millisecondsSince1970(bridgeDateNow())),
                    std::to_string(target.processIdentifier), target.bundleIdentifier.value_or(""), "lost"});
  ASSERT_TRUE(ibus.waitForGlobalEngine(engine, 3s));
  ::kill(helper->pid(), SIGKILL);
  helper->finish();
  helper.reset();
  EXPECT_TRUE(ibus.waitForGlobalEngine(testing::IBusDaemon::userEngine, 5s)) << ibus.globalEngine().value_or("none");
  app.finish();
}

// IBus drops the selected engine when a component registered at run time leaves: the helper's
// watchdog selects the user's engine again once the helper has ended, as it does on logout.
TEST_F(IBusInsertionTest, TheUsersEngineIsSelectedAfterTheHelperEnds) {
  // The user's engine as the helper finds it when it connects: the daemon answers the helper's
  // question for it before it lists the helper's engine.
  ASSERT_TRUE(ibus.setGlobalEngine("xkb:de::deu"));
  startHelper();
  ::kill(helper->pid(), SIGTERM);
  EXPECT_EQ(helper->finish().second, 0);
  helper.reset();
  for (int i = 0; i < 200 && ibus.listsEngine(engine); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ibus.waitForGlobalEngine("xkb:de::deu", 5s)) << ibus.globalEngine().value_or("none");
}

// The application's side: setting up registers the installed helper with the daemon by starting
// it, and enabling writes its login entry; disabling removes the entry and stops the helper, and
// the daemon stops listing its engine.
TEST_F(IBusInsertionTest, EnablingStartsTheHelperWithALoginEntryAndDisablingStopsIt) {
  ServiceParts parts(*this);
  auto& registry = parts.registry;
  auto& running = parts.running;
  InputMethodCompatibilityService service(parts.environment(), application(), home());
  service.refresh();
  EXPECT_EQ(service.state(), InputMethodCompatibilityService::State::notInstalled);

  service.installAndEnable();
  EXPECT_EQ(service.state(), InputMethodCompatibilityService::State::ready) << service.detailMessage();
  EXPECT_TRUE(ibus.listsEngine(engine));
  EXPECT_TRUE(InputMethodCompatibilityService::registeredInputSourceIsReady(registry));
  std::ifstream entry(registry.autostartEntry());
  std::string text((std::istreambuf_iterator<char>(entry)), {});
  EXPECT_NE(text.find("Exec=\"" + (installedHelper() / "Contents/MacOS/KivVoiceInputMethod").string() + "\"\n"),
            std::string::npos)
      << text;
  // The running helper serves the route.
  testing::TargetWindow window;
  focusField(window, "lineEdit");
  EXPECT_EQ(submit("set up"), "accepted\n");
  EXPECT_EQ(focusedTextBecomes("set up"), "set up");

  // The helper dies: no longer ready, and said so; started again (as the next dictation does)
  // it is ready once more.
  // Its watchdog lives on and selects the user's engine again.
  for (auto pid : kiv::testing::helpersWithoutWatchdogs(running.runningApplications(engine))) ::kill(pid, SIGKILL);
  for (int i = 0; i < 500 && ibus.listsEngine(engine); ++i) std::this_thread::sleep_for(10ms);
  service.refresh();
  EXPECT_EQ(service.state(), InputMethodCompatibilityService::State::notInstalled);
  EXPECT_EQ(service.detailMessage(),
            "The KivVoice input helper is not running. The next dictation starts it again; Enable starts it now.");
  EXPECT_TRUE(registry.startIfEnabledButNotListed(installedHelper()));
  for (int i = 0; i < 1000 && !ibus.listsEngine(engine); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(registry.startIfEnabledButNotListed(installedHelper()));  // listed: nothing to start
  service.refresh();
  EXPECT_EQ(service.state(), InputMethodCompatibilityService::State::ready) << service.detailMessage();

  service.disable();
  EXPECT_EQ(service.detailMessage(), "Browser and Electron input compatibility is disabled.");
  EXPECT_FALSE(fs::exists(registry.autostartEntry()));
  EXPECT_TRUE(running.runningApplications(engine).empty());
  for (int i = 0; i < 200 && ibus.listsEngine(engine); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(ibus.listsEngine(engine));
  service.refresh();
  EXPECT_EQ(service.state(), InputMethodCompatibilityService::State::notInstalled);
  EXPECT_TRUE(ibus.waitForGlobalEngine(testing::IBusDaemon::userEngine, 2s));
}

// Settings asks the daemon and the helper from a thread of its own: while the helper or the
// daemon is stopped the main thread still answers, and the row's answer comes once the bounded
// questions end.
TEST_F(IBusInsertionTest, AStoppedHelperOrDaemonDoesNotHoldTheSettingsMainThread) {
  ServiceParts parts(*this);
  auto& running = parts.running;
  ManualExecutor main;
  BackgroundInputMethodCompatibility settings(main, parts.environment(), application(), home());
  const auto answered = [&] { return !settings.isWorking(); };
  settings.installAndEnable();
  ASSERT_TRUE(testsupport::pumpUntil(main, answered, 30s));
  ASSERT_EQ(settings.state(), InputMethodCompatibilityService::State::ready) << settings.detailMessage();

  struct Case {
    const char* what;
    std::vector<pid_t> stopped;
  };
  for (const auto& [what, stopped] :
       {Case{"helper", testing::helpersWithoutWatchdogs(running.runningApplications(engine))},
        Case{"daemon", {ibus.pid()}}}) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(stopped.empty());
    for (auto pid : stopped) ::kill(pid, SIGSTOP);
    {
      testing::MainThreadProbe probe(main);
      settings.refresh();
      EXPECT_TRUE(testsupport::pumpUntil(main, answered, 30s));
      // A stopped daemon's questions are each bounded at half a second: the main thread
      // would have waited for several of them.
      probe.stop();
      EXPECT_LT(probe.worstDelay(), 100ms);
      EXPECT_GT(probe.answered(), 0u);
    }
    // The kernel still queues connections to a stopped helper: only its answer to a question
    // shows it at work.
    EXPECT_NE(settings.state(), InputMethodCompatibilityService::State::ready) << "the " << what << " answers nothing";
    if (std::string(what) == "daemon") {
      // A first connection to the stopped daemon: it accepts the socket but never answers the
      // handshake, and the question still ends.
      auto asked = std::async(std::launch::async, [&] {
        IBusInputSourceRegistry fresh(engine, ServiceParts::registryEnvironment(*this));
        return InputMethodCompatibilityService::registeredInputSourceIsReady(fresh);
      });
      const bool ended = asked.wait_for(20s) == std::future_status::ready;
      if (!ended)
        for (auto pid : stopped) ::kill(pid, SIGCONT);
      ASSERT_TRUE(ended) << "the connection waits on the stopped daemon";
      EXPECT_FALSE(asked.get());
    }
    for (auto pid : stopped) ::kill(pid, SIGCONT);
  }
  settings.refresh();
  ASSERT_TRUE(testsupport::pumpUntil(main, answered, 30s));
  EXPECT_EQ(settings.state(), InputMethodCompatibilityService::State::ready) << settings.detailMessage();
  settings.disable();
  ASSERT_TRUE(testsupport::pumpUntil(main, answered, 30s));
  EXPECT_EQ(settings.detailMessage(), "Browser and Electron input compatibility is disabled.");
}

// The row follows the helper without being asked: the helper owns its connection name on the
// session bus while the daemon lists its engine, the bus lets it go when the helper ends (killed
// or asked to), and each coming and going makes the service ask the daemon and the helper again.
// The sentence of the user's Enable stays while the helper it speaks of runs.
TEST_F(IBusInsertionTest, TheRowFollowsTheHelperByItsNameOnTheSessionBus) {
  using State = InputMethodCompatibilityService::State;
  ServiceParts parts(*this);
  ManualExecutor main;
  BackgroundInputMethodCompatibility settings(main, parts.environment(), application(), home());
  std::vector<bool> owned;
  SessionBusNameWatch watch(main, "com.kivvoice.inputmethod_Connection", [&](bool now) {
    owned.push_back(now);
    settings.recheck();
  });
  const auto settled = [&](State state) {
    return testsupport::pumpUntil(main, [&] { return !settings.isWorking() && settings.state() == state; }, 30s);
  };
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return !owned.empty(); }, 10s));
  EXPECT_EQ(owned, std::vector<bool>{false}) << "no helper runs yet";

  settings.installAndEnable();
  ASSERT_TRUE(settled(State::ready)) << settings.detailMessage();
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return owned.back(); }, 10s));
  ASSERT_TRUE(settled(State::ready));
  EXPECT_EQ(settings.detailMessage(), "Browser and Electron input compatibility is ready.");

  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    for (auto pid : testing::helpersWithoutWatchdogs(parts.running.runningApplications(engine))) ::kill(pid, signal);
    EXPECT_TRUE(settled(State::notInstalled)) << settings.detailMessage();
    EXPECT_FALSE(owned.back());
    EXPECT_EQ(settings.detailMessage(),
              "The KivVoice input helper is not running. The next dictation starts it again; Enable starts it now.");
    // Started again from the install, as the next dictation starts it, once the daemon let go.
    for (int i = 0; i < 500 && ibus.listsEngine(engine); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(parts.registry.startIfEnabledButNotListed(installedHelper()));
    EXPECT_TRUE(settled(State::ready)) << settings.detailMessage();
    EXPECT_TRUE(owned.back());
    EXPECT_EQ(settings.detailMessage(), "");
  }
  settings.disable();
  EXPECT_TRUE(settled(State::notInstalled));
  EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return !owned.back(); }, 10s));
  EXPECT_TRUE(settled(State::notInstalled));
  EXPECT_EQ(settings.detailMessage(), "Browser and Electron input compatibility is disabled.");
}

}  // namespace
}  // namespace kiv
