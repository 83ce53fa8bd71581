// Dictation into real applications nobody here wrote, one table of them: each is started on the
// private desktop of DictationScene.h with accessibility on, its text field focused, and the
// real program dictates into it with the generated test model and espeak-ng speech. Each case
// records and checks that the text arrives at the caret, the route it took, the time from the
// key's release to the text, what the undo key does, that a browser's password input is refused,
// that the user's CLIPBOARD and PRIMARY selections come back, and that the program still answers.
// A line "matrix-row ..." per application is what scripts/application-matrix.sh prints as a table.
#include <gtest/gtest.h>

#include <atspi/atspi.h>

// Qt before Xlib, which defines Status.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/FirefoxTestProfile.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"

#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationTiming.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;

const std::string kSentence = "The quick brown fox jumps over the lazy dog.";
// What the generated model hears in any speech, and what a user's rule on it must not change.
const std::string kWord = "w1000";
// A field's text before the dictation, the caret at kCaret (between the spaces).
const std::string kBefore = "Notes:  end";
constexpr int kCaret = 7;
const std::string kUsersClipboard = "the user's clipboard";
const std::string kUsersPrimary = "the user's primary selection";

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// How the test reads the field's text: over AT-SPI (the element of the application that has
// the focus and a text interface), from the page's title (which the page keeps up to date), or
// from the file a terminal's program writes what it is given.
enum class Reader { accessibleText, pageTitle, terminalFile };

struct Application {
  const char* name;
  const char* executable;
  Reader reader;
  // The route the program takes into it, and what the undo key can do there ("undone": the text
  // is taken out again; "kept": the text stays and the program says why); null where only
  // recorded.
  const char* route;
  const char* undo;
  bool hasPasswordInput;
  // A clipboard manager that takes SAVE_TARGETS (xfsettingsd's) runs on the desktop.
  bool clipboardManager = false;
  // Where the application opens more than one window: the start of the title of the one
  // dictated into. Null: its largest window.
  const char* windowTitle = nullptr;
  // Where the window opens with the focus elsewhere: the accessible name of the field the test
  // focuses, as a click would.
  const char* field = nullptr;
};

void PrintTo(const Application& application, std::ostream* out) { *out << application.name; }

const Application kApplications[] = {
    {"gedit", "/usr/bin/gedit", Reader::accessibleText, "direct", "undone", false},
    {"gnome_text_editor", "/usr/bin/gnome-text-editor", Reader::accessibleText, "direct", "kept", false},
    {"xterm", "/usr/bin/xterm", Reader::terminalFile, "paste", "kept", false},
    {"xterm_clipboard_manager", "/usr/bin/xterm", Reader::terminalFile, "paste", "kept", false, true},
    {"firefox_esr", "/usr/bin/firefox-esr", Reader::pageTitle, "paste", "kept", true},
    {"chromium", "/usr/bin/chromium", Reader::pageTitle, "paste", "kept", true},
    {"gnome_terminal", "/usr/libexec/gnome-terminal-server", Reader::terminalFile, "paste", "kept", false},
    {"kate", "/usr/bin/kate", Reader::accessibleText, "paste", "kept", false},
    // A new message of its own profile: the body is the compose editor (a Gecko web document, so
    // the paste route), and the Subject line refuses the accessible write (Thunderbird answers an
    // insert with success and stores nothing; the read-back sees it), so the one paste after it
    // takes over.
    {"thunderbird_body", "/usr/bin/thunderbird", Reader::accessibleText, "paste", "kept", false, false, "Write:",
     "Message body"},
    {"thunderbird_subject", "/usr/bin/thunderbird", Reader::accessibleText, "paste after refused write", "kept", false,
     false, "Write:", "Subject"},
};

// Tried by hand (scripts/application-matrix.sh --by-hand): too heavy for every CI run, and not
// installed by the set-up.
const Application kByHandApplications[] = {
    {"kwrite", "/usr/bin/kwrite", Reader::accessibleText, nullptr, nullptr, false},
    {"mousepad", "/usr/bin/mousepad", Reader::accessibleText, nullptr, nullptr, false},
    {"libreoffice_writer", "/usr/bin/lowriter", Reader::accessibleText, nullptr, nullptr, false},
    // A field of the browser's own, not of a page: the accessible write is refused there (as in
    // Thunderbird's Subject line, the same toolkit's), and the one paste takes over. By hand for
    // now: reading the bar back through the accessibility tree sometimes gets the window's
    // container (object replacement characters) instead of the field.
    {"firefox_esr_address_bar", "/usr/bin/firefox-esr", Reader::accessibleText, "paste after refused write", "kept",
     false},
};

// A browser's page: a textarea with text and the caret inside it, and a password input. The
// title says which element has the focus, whether the page has it, the password's length and
// the textarea's text.
const char* const kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>kiv</title></head>
<body style="font: 20px sans-serif">
<textarea id="text" rows="6" cols="40"></textarea><br>
<input id="password" type="password">
<script>
const text = document.getElementById('text');
const password = document.getElementById('password');
text.value = 'Notes:  end';
text.focus();
text.setSelectionRange(7, 7);
// A title collapses white space: the text goes percent-encoded.
let shown = '';
function report() {
  const focused = document.activeElement ? document.activeElement.id : '';
  const title = ['kiv', focused, document.hasFocus() ? 1 : 0, password.value.length,
                 encodeURIComponent(text.value)].join('|');
  if (title !== shown) document.title = shown = title;
}
setInterval(report, 50);
</script>
</body></html>
)";

const char* const kFirefoxPreferences = testing::desktop::firefoxTestPreferences;

// A profile with one local identity and account, so a new message opens without the account
// wizard; no server is ever asked (mail checks off, and the tests have no network anyway). Plain
// text, so the body keeps its two spaces as the other fields do.
const char* const kThunderbirdPreferences = R"(user_pref("mail.accountmanager.accounts", "account1,account2");
user_pref("mail.accountmanager.defaultaccount", "account1");
user_pref("mail.accountmanager.localfoldersserver", "server2");
user_pref("mail.account.account1.identities", "id1");
user_pref("mail.account.account1.server", "server1");
user_pref("mail.account.account2.server", "server2");
user_pref("mail.identity.id1.fullName", "Kiv Matrix");
user_pref("mail.identity.id1.useremail", "matrix@example.invalid");
user_pref("mail.identity.id1.smtpServer", "smtp1");
user_pref("mail.identity.id1.compose_html", false);
user_pref("mail.identity.id1.valid", true);
user_pref("mail.server.server1.hostname", "127.0.0.1");
user_pref("mail.server.server1.type", "pop3");
user_pref("mail.server.server1.userName", "matrix");
user_pref("mail.server.server1.name", "matrix");
user_pref("mail.server.server1.login_at_startup", false);
user_pref("mail.server.server1.check_new_mail", false);
user_pref("mail.server.server2.hostname", "Local Folders");
user_pref("mail.server.server2.type", "none");
user_pref("mail.server.server2.userName", "nobody");
user_pref("mail.server.server2.name", "Local Folders");
user_pref("mail.smtpservers", "smtp1");
user_pref("mail.smtp.defaultserver", "smtp1");
user_pref("mail.smtpserver.smtp1.hostname", "127.0.0.1");
user_pref("mail.provider.suppress_dialog_on_startup", true);
user_pref("mail.shell.checkDefaultClient", false);
user_pref("mailnews.start_page.enabled", false);
user_pref("mail.rights.version", 1);
user_pref("mail.spellcheck.inline", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.policy.firstRunURL", "");
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("app.update.enabled", false);
)";

// The name the matrix's own GNOME Terminal server has on the session bus.
const char* const kTerminalApplicationId = "org.kivvoice.MatrixTerminal";

const char* const kOfficeSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

// The text of a property of `window` in UTF-8; empty when it has none.
std::string windowProperty(Display* display, Window window, const char* name) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success && data && format == 8)
    value.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return value;
}

std::string percentDecoded(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// The parent of a process, from /proc; 0 when it is gone.
pid_t parentOf(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end + 2));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

// Whether `pid` is `ancestor` or was started by it (LibreOffice's window belongs to a process
// its launcher started).
bool descendsFrom(pid_t pid, pid_t ancestor) {
  for (int depth = 0; pid > 1 && depth < 16; ++depth, pid = parentOf(pid))
    if (pid == ancestor) return true;
  return false;
}

// The processes that descend from `ancestor`, itself first.
std::vector<pid_t> processTree(pid_t ancestor) {
  std::vector<pid_t> tree{ancestor};
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid != ancestor && descendsFrom(pid, ancestor)) tree.push_back(pid);
  }
  return tree;
}

// What a command prints; nullopt when it failed.
std::optional<std::string> output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != 0) return std::nullopt;
  return text;
}

// The desktop's clipboard manager, where the case has one: the Xfce settings daemon's.
const char* const kClipboardManager = "/usr/bin/xfsettingsd";

// Whether some client owns the selection named `name`.
bool selectionOwned(const char* name) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const bool owned = XGetSelectionOwner(display, XInternAtom(display, name, False)) != 0;
  XCloseDisplay(display);
  return owned;
}

// A selection's text as an application asking for it gets it; nullopt when nobody serves it.
std::optional<std::string> selectionText(const std::string& selection) {
  return output("timeout 5 xclip -o -selection " + selection + " 2>/dev/null");
}

class ApplicationMatrixTest : public ::testing::TestWithParam<Application> {
 protected:
  void SetUp() override {
    const Application& application = GetParam();
    if (DictationTiming::runs() == 0 && std::string_view(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                 .starts_with("RepeatedDictationTimes"))
      GTEST_SKIP() << "timing mode only: KIV_MATRIX_TIMING_RUNS names the number of dictations";
    if (!fs::exists(application.executable))
      GTEST_SKIP() << application.executable << " is not installed (scripts/setup.sh installs it)";
    if (!fs::exists("/usr/bin/xclip")) GTEST_SKIP() << "xclip is not installed (scripts/setup.sh installs it)";
    if (application.clipboardManager && !fs::exists(kClipboardManager))
      GTEST_SKIP() << kClipboardManager << " is not installed (scripts/setup.sh installs it)";
    // A browser maps and destroys windows of its own while the test looks at them; Xlib's default
    // handler would end the test process over a window that just went.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (AtspiAccessibilityClient::connectedSessionBus())
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    ASSERT_NO_THROW(scene = std::make_unique<DictationScene>(
        true, fs::path(), testing::TargetWindow::Toolkit::qt, [] { return std::unique_ptr<testing::TargetWindow>(); }));
    ASSERT_NO_THROW(scene->start());
    app = scene->app.get();
    folder = scene->session->folder();
    if (application.clipboardManager) {
      ASSERT_NO_FATAL_FAILURE(startClipboardManager());
    }
    ASSERT_NO_FATAL_FAILURE(startApplication());
    // A person takes longer than this between the field and the key.
    std::this_thread::sleep_for(1s);
  }

  void TearDown() override {
    for (auto* owner : {&clipboardOwner, &primaryOwner, &clipboardManager, &terminalClient}) owner->reset();
    if (target) target->stop();
    if (textElement) g_object_unref(textElement);
    scene.reset();
  }

  // xfsettingsd with only what it needs here: its clipboard manager owns CLIPBOARD_MANAGER, takes
  // the CLIPBOARD's contents from a program that hands them over at its end (SAVE_TARGETS) and
  // serves them from then on.
  void startClipboardManager() {
    clipboardManager = std::make_unique<Program>(kClipboardManager, std::vector<std::string>{},
                                                 folder / "clipboard-manager.log",
                                                 std::vector<std::string>{"--disable-wm-check"});
    ASSERT_TRUE(waitUntil([&] { return selectionOwned("CLIPBOARD_MANAGER"); }, 20s)) << readFile(folder / "clipboard-manager.log");
  }

  void startApplication() {
    const Application& application = GetParam();
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    switch (application.reader) {
      case Reader::accessibleText: {
        const fs::path document = folder / "notes.txt";
        writeFile(document, kBefore);
        const std::string name = application.name;
        arguments = {document.string()};
        if (name == "gedit" || name == "gnome_text_editor") arguments.insert(arguments.begin(), "--standalone");
        if (name == "gnome_text_editor") {
          arguments.insert(arguments.begin(), "--ignore-session");
          // Xvfb has no GL.
          environment.push_back("GSK_RENDERER=cairo");
        }
        // Qt 5 shows its tree only when told, or when accessibility was on at its start.
        if (name == "kwrite" || name == "kate") environment.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        // A process of its own, with no session to restore.
        if (name == "kate") arguments = {"--new", "--startanon", document.string()};
        if (name == "firefox_esr_address_bar") {
          // An empty window: its address bar has the keyboard, a field of the browser's own.
          const fs::path profile = folder / "browser-profile";
          fs::create_directories(profile);
          writeFile(profile / "user.js", kFirefoxPreferences);
          arguments = {"--no-remote", "--new-instance", "--profile", profile.string(), "about:blank"};
          environment.push_back("GNOME_ACCESSIBILITY=1");
        }
        if (name.starts_with("thunderbird")) {
          // A new message with the text in both the Subject and the body.
          const fs::path profile = folder / "mail-profile";
          fs::create_directories(profile);
          writeFile(profile / "user.js", kThunderbirdPreferences);
          arguments = {"--no-remote", "--profile", profile.string(), "-compose",
                       "subject='" + kBefore + "',body='" + kBefore + "'"};
          environment.push_back("GNOME_ACCESSIBILITY=1");
        }
        if (name == "libreoffice_writer") {
          // A new document, without the first start's tip; its accessibility comes with GTK 3.
          writeFile(folder / "office" / "user" / "registrymodifications.xcu", kOfficeSettings);
          arguments = {"--norestore", "--nologo", "-env:UserInstallation=file://" + (folder / "office").string()};
          environment.push_back("SAL_USE_VCLPLUGIN=gtk3");
        }
        break;
      }
      case Reader::terminalFile:
        terminalFile = folder / "terminal.txt";
        if (std::string(application.name) == "gnome_terminal") {
          // The terminal's server is the test's own child, under a name of its own; its client
          // (below) opens the window. It runs only in a UTF-8 locale.
          arguments = {"--app-id", kTerminalApplicationId};
          environment.push_back("LANG=C.UTF-8");
          break;
        }
        // Each byte as it comes, so a paste shows up without a line end; echoed for the picture.
        arguments = {"-fa", "DejaVu Sans Mono", "-fs", "12", "-geometry", "80x12", "-e", "/bin/sh", "-c",
                     "stty -icanon && exec cat > '" + terminalFile.string() + "'"};
        break;
      case Reader::pageTitle: {
        const fs::path page = folder / "page.html";
        writeFile(page, kPage);
        const fs::path profile = folder / "browser-profile";
        fs::create_directories(profile);
        if (std::string(application.name) == "firefox_esr") {
          writeFile(profile / "user.js", kFirefoxPreferences);
          arguments = {"--no-remote", "--new-instance", "--profile", profile.string(), "file://" + page.string()};
          environment.push_back("GNOME_ACCESSIBILITY=1");
        } else {
          // The sandbox cannot run as root, which the test machines are.
          arguments = {"--force-renderer-accessibility", "--no-sandbox", "--user-data-dir=" + profile.string(),
                       "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--password-store=basic",
                       "--disable-background-networking", "--disable-component-update", "--disable-sync",
                       "--ozone-platform=x11", "file://" + page.string()};
        }
        break;
      }
    }
    target = std::make_unique<Program>(application.executable, environment, folder / "application.log", arguments);
    ASSERT_TRUE(target->running()) << target->log();
    if (std::string(application.name) == "gnome_terminal") {
      // The client asks the server for a window once the server has its name on the bus.
      ASSERT_TRUE(waitUntil(
          [&] {
            return output("dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                          "org.freedesktop.DBus.NameHasOwner string:" + std::string(kTerminalApplicationId))
                       .value_or("")
                       .find("true") != std::string::npos;
          },
          30s))
          << target->log();
      terminalClient = std::make_unique<Program>(
          "/usr/bin/gnome-terminal", std::vector<std::string>{"LANG=C.UTF-8"}, folder / "terminal-client.log",
          std::vector<std::string>{"--app-id", kTerminalApplicationId, "--geometry", "80x12", "--", "/bin/sh", "-c",
                                   "stty -icanon && exec cat > '" + terminalFile.string() + "'"});
    }
    // Without a window manager the test gives the application's window the keyboard, as a click
    // would, until its field is ready. Browsers take their time.
    ASSERT_TRUE(waitUntil(
        [&] {
          Display* display = XOpenDisplay(nullptr);
          if (!display) return false;
          std::vector<ShownWindow> shown;
          for (pid_t pid : processTree(target->pid())) {
            const auto windows = shownWindows(display, pid);
            shown.insert(shown.end(), windows.begin(), windows.end());
          }
          window = 0;
          int area = 0;
          for (const auto& candidate : shown) {
            if (application.windowTitle && !candidate.title.starts_with(application.windowTitle)) continue;
            if (!candidate.overrideRedirect && candidate.width * candidate.height > area) {
              window = candidate.window;
              area = candidate.width * candidate.height;
            }
          }
          if (window != 0 && !descendsFrom(scene->keyboard->focusedProcess(), target->pid())) {
            XRaiseWindow(display, window);
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
          }
          XCloseDisplay(display);
          return window != 0 && descendsFrom(scene->keyboard->focusedProcess(), target->pid()) && fieldReady();
        },
        120s))
        << target->log();
    before = text().value_or("");
    // The caret between the two spaces, as in the browsers' page.
    if (textElement && before == kBefore) {
      AtspiText* iface = atspi_accessible_get_text_iface(textElement);
      ASSERT_TRUE(iface);
      ASSERT_TRUE(waitUntil(
          [&] {
            atspi_text_set_caret_offset(iface, kCaret, nullptr);
            return atspi_text_get_caret_offset(iface, nullptr) == kCaret;
          },
          20s));
      g_object_unref(iface);
    }
  }

  // Whether the field has the focus and can be read.
  bool fieldReady() {
    switch (GetParam().reader) {
      case Reader::accessibleText:
        if (textElement) g_object_unref(textElement);
        textElement = focusedTextElement();
        return textElement != nullptr;
      case Reader::pageTitle: {
        const auto page = pageState();
        return page && page->focused == "text" && page->hasFocus;
      }
      case Reader::terminalFile:
        return fs::exists(terminalFile);
    }
    return false;
  }

  // The focused element of the application that has a text interface, as assistive technology
  // finds it; a new reference, or null.
  AtspiAccessible* focusedTextElement() {
    if (const char* field = GetParam().field) return focusedNamedField(field);
    // Firefox also marks containers of its window focused, whose text is only the objects they
    // hold (U+FFFC each); its address bar is a leaf.
    const bool leafOnly = std::string(GetParam().name) == "firefox_esr_address_bar";
    return findInTarget([leafOnly](AtspiAccessible* element) {
      AtspiStateSet* states = atspi_accessible_get_state_set(element);
      const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
      if (states) g_object_unref(states);
      if (!focused) return false;
      AtspiText* text = atspi_accessible_get_text_iface(element);
      if (!text) return false;
      gchar* content = leafOnly ? atspi_text_get_text(text, 0, -1, nullptr) : nullptr;
      g_object_unref(text);
      const std::string value = content ? content : "";
      g_free(content);
      return !leafOnly || (value.find("\xEF\xBF\xBC") == std::string::npos &&
                           atspi_accessible_get_child_count(element, nullptr) == 0);
    });
  }

  // The field named `name` once it has the focus; until then it is given the focus (as a click
  // would) and null is returned.
  AtspiAccessible* focusedNamedField(const std::string& name) {
    AtspiAccessible* field = findInTarget([&name](AtspiAccessible* element) {
      gchar* elementName = atspi_accessible_get_name(element, nullptr);
      const bool named = elementName && name == elementName;
      g_free(elementName);
      if (!named) return false;
      // Not the label of the same name.
      AtspiStateSet* states = atspi_accessible_get_state_set(element);
      const bool editable = states && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
      if (states) g_object_unref(states);
      AtspiText* text = editable ? atspi_accessible_get_text_iface(element) : nullptr;
      if (text) g_object_unref(text);
      return text != nullptr;
    });
    if (!field) return nullptr;
    AtspiStateSet* states = atspi_accessible_get_state_set(field);
    const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    if (states) g_object_unref(states);
    if (focused) return field;
    if (AtspiComponent* component = atspi_accessible_get_component_iface(field)) {
      atspi_component_grab_focus(component, nullptr);
      g_object_unref(component);
    }
    g_object_unref(field);
    return nullptr;
  }

  // The first element of the target's accessibility trees that `matches`, depth first; a new
  // reference, or null.
  AtspiAccessible* findInTarget(const std::function<bool(AtspiAccessible*)>& matches) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const int applications = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < applications && !found; ++i) {
      AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (!application) continue;
      if (descendsFrom(static_cast<pid_t>(atspi_accessible_get_process_id(application, nullptr)), target->pid()))
        found = findIn(application, 0, matches);
      g_object_unref(application);
    }
    g_object_unref(desktop);
    return found;
  }
  AtspiAccessible* findIn(AtspiAccessible* element, int depth, const std::function<bool(AtspiAccessible*)>& matches) {
    if (depth > 40) return nullptr;
    if (matches(element)) return static_cast<AtspiAccessible*>(g_object_ref(element));
    const int children = atspi_accessible_get_child_count(element, nullptr);
    for (int i = 0; i < children && i < 200; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, nullptr);
      if (!child) continue;
      AtspiAccessible* found = findIn(child, depth + 1, matches);
      g_object_unref(child);
      if (found) return found;
    }
    return nullptr;
  }

  struct PageState {
    std::string focused;
    bool hasFocus = false;
    std::size_t passwordLength = 0;
    std::string text;
  };
  std::optional<PageState> pageState() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::string title = windowProperty(display, window, "_NET_WM_NAME");
    XCloseDisplay(display);
    // "kiv|<focused>|<page has focus>|<password length>|<text>" and the browser's own suffix.
    if (title.rfind("kiv|", 0) != 0) return std::nullopt;
    for (const char* suffix : {" — Mozilla Firefox", " - Chromium"}) {
      const auto at = title.rfind(suffix);
      if (at != std::string::npos && at + std::strlen(suffix) == title.size()) title.erase(at);
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      const auto bar = title.find('|', start);
      if (bar == std::string::npos) return std::nullopt;
      parts.push_back(title.substr(start, bar - start));
      start = bar + 1;
    }
    return PageState{parts[1], parts[2] == "1", static_cast<std::size_t>(std::stoul(parts[3])),
                     percentDecoded(title.substr(start))};
  }

  static std::optional<std::string> accessibleText(AtspiAccessible* element) {
    if (!element) return std::nullopt;
    AtspiText* iface = atspi_accessible_get_text_iface(element);
    if (!iface) return std::nullopt;
    GError* error = nullptr;
    gchar* content = atspi_text_get_text(iface, 0, -1, &error);
    g_object_unref(iface);
    if (error) {
      g_error_free(error);
      return std::nullopt;
    }
    std::string value = content ? content : "";
    g_free(content);
    return value;
  }

  // The page's text area as assistive technology finds it (the focused element whose text is the
  // page's); a new reference, or null.
  AtspiAccessible* pageTextArea() {
    return findInTarget([](AtspiAccessible* element) {
      AtspiStateSet* states = atspi_accessible_get_state_set(element);
      const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
      if (states) g_object_unref(states);
      return focused && accessibleText(element).value_or("").starts_with("Notes:");
    });
  }

  // The field's text now.
  std::optional<std::string> text() {
    switch (GetParam().reader) {
      case Reader::accessibleText: return accessibleText(textElement);
      case Reader::pageTitle: {
        const auto page = pageState();
        if (!page) return std::nullopt;
        return page->text;
      }
      case Reader::terminalFile:
        return readFile(terminalFile);
    }
    return std::nullopt;
  }

  // The user's selections, each served by a program of its own (until another program takes it).
  void ownSelections() {
    writeFile(folder / "clipboard.txt", kUsersClipboard);
    writeFile(folder / "primary.txt", kUsersPrimary);
    clipboardOwner = std::make_unique<Program>("/usr/bin/xclip", std::vector<std::string>{}, folder / "xclip.log",
                                               std::vector<std::string>{"-quiet", "-selection", "clipboard",
                                                                        (folder / "clipboard.txt").string()});
    primaryOwner = std::make_unique<Program>("/usr/bin/xclip", std::vector<std::string>{}, folder / "xclip.log",
                                             std::vector<std::string>{"-quiet", "-selection", "primary",
                                                                      (folder / "primary.txt").string()});
    ASSERT_TRUE(waitUntil(
        [&] {
          return selectionText("clipboard") == kUsersClipboard && selectionText("primary") == kUsersPrimary;
        },
        20s));
  }

  std::string route() const {
    if (app->logged("route=paste_after_refused_write")) return "paste after refused write";
    if (app->logged("Captured verified direct Accessibility target")) return "direct";
    if (app->logged("Captured verified authenticated input-method target")) return "input-method";
    if (app->logged("compatibility insertion event")) return "paste";
    return "none";
  }

  void pressUndo() { scene->keyboard->chord({XK_Alt_L, XK_Shift_L, XK_space}); }

  // Holds the push-to-talk key while the sentence plays; the moment the key came up.
  Clock::time_point dictate() { return scene->dictate(scene->pulse->speak(kSentence)); }

  std::unique_ptr<DictationScene> scene;
  Program* app = nullptr;
  fs::path folder;
  std::unique_ptr<Program> target;
  std::unique_ptr<Program> clipboardOwner;
  std::unique_ptr<Program> primaryOwner;
  std::unique_ptr<Program> clipboardManager;
  std::unique_ptr<Program> terminalClient;
  Window window = 0;
  AtspiAccessible* textElement = nullptr;
  fs::path terminalFile;
  std::string before;
};

TEST_P(ApplicationMatrixTest, TheDictationArrivesTheUndoKeyAnswersAndTheSelectionsComeBack) {
  const Application& application = GetParam();
  ASSERT_NO_FATAL_FAILURE(ownSelections());

  // The text at the caret.
  const auto released = dictate();
  const bool arrived = waitUntil([&] { return text().value_or(before).find(kWord) != std::string::npos; }, 90s);
  const double releaseToText = millisecondsSince(released);
  const std::string after = text().value_or("");
  const std::string expected = before.empty() ? kWord : "Notes: " + kWord + " end";
  if (application.reader == Reader::terminalFile) {
    EXPECT_NE(after.find(kWord), std::string::npos) << after << "\n" << app->log();
  } else {
    EXPECT_EQ(after, expected) << app->log();
  }
  EXPECT_TRUE(arrived) << app->log();
  // A terminal has the bytes before it has drawn them (VTE draws on its next frame).
  if (application.reader == Reader::terminalFile) std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(saveWindow(window, fs::path(KIV_SCREENSHOT_DIR) / ("matrix-" + std::string(application.name) + ".png")));
  // Logged once the keys are up, which can be after the text showed.
  waitUntil([&] { return route() != "none"; }, 20s);
  const std::string taken = route();
  // The whole screen with the overlay's answer on it, as the user sees it then.
  {
    Display* display = XOpenDisplay(nullptr);
    if (display) {
      const int width = DisplayWidth(display, DefaultScreen(display));
      const int height = DisplayHeight(display, DefaultScreen(display));
      EXPECT_TRUE(saveArea(DefaultRootWindow(display), 0, 0, width, height,
                           fs::path(KIV_SCREENSHOT_DIR) / ("matrix-" + std::string(application.name) + "-screen.png")));
      XCloseDisplay(display);
    }
  }
  if (application.route) {
    EXPECT_EQ(taken, application.route) << app->log();
  }

  // The user's selections, as they were: the paste route puts them back a moment after the text.
  const auto selectionsAsTheUserLeftThem = [&] {
    return selectionText("clipboard") == kUsersClipboard && selectionText("primary") == kUsersPrimary;
  };
  const bool restored = waitUntil(selectionsAsTheUserLeftThem, 20s);
  EXPECT_TRUE(restored) << "clipboard: " << selectionText("clipboard").value_or("(none)")
                        << "\nprimary: " << selectionText("primary").value_or("(none)") << "\n" << app->log();

  // The undo key: the text goes, or it stays and the program answers why.
  const std::string log = app->log();
  pressUndo();
  std::string undo = "no answer";
  waitUntil(
      [&] {
        if (text() == before) {
          undo = "undone";
          return true;
        }
        std::string now = app->log().substr(std::min(log.size(), app->log().size()));
        std::transform(now.begin(), now.end(), now.begin(), [](unsigned char c) { return std::tolower(c); });
        if (now.find("undo") != std::string::npos) {
          undo = "kept";
          return true;
        }
        return false;
      },
      20s);
  EXPECT_NE(undo, "no answer") << app->log();
  if (application.undo) {
    EXPECT_EQ(undo, application.undo) << app->log();
  }
  // Taking the text out selects it first, and a selection in a field is the PRIMARY selection
  // on X11 (also when GTK 4 then refuses the rest of the undo); the CLIPBOARD stays the user's
  // either way.
  std::string selections = restored ? "restored" : "lost";
  const bool undoSelects = taken == "direct";
  if (restored && undoSelects && selectionText("primary") != kUsersPrimary) selections = "PRIMARY taken by undo";
  EXPECT_EQ(selectionText("clipboard"), kUsersClipboard) << app->log();
  if (undo != "undone") {
    if (!undoSelects) { EXPECT_EQ(selectionText("primary"), kUsersPrimary) << app->log(); }
    EXPECT_EQ(text(), after) << "the undo key changed the text without taking it out";
  }

  // A browser's password input: refused at the press, nothing recorded or typed.
  std::string password = "-";
  if (application.hasPasswordInput) {
    scene->keyboard->chord({XK_Tab});
    ASSERT_TRUE(waitUntil([&] { return pageState() && pageState()->focused == "password"; }, 20s));
    std::this_thread::sleep_for(1s);
    const std::string refusal = "Refused the focused field at the press";
    const std::size_t refusals = app->count(refusal);
    const std::size_t recognitions = app->count("classification=inference_started");
    const std::size_t captures = app->count("Captured ");
    dictate();
    const bool refusedAtThePress = waitUntil([&] { return app->count(refusal) > refusals; }, 20s);
    // A next press is refused the same way, so the first session was not left open.
    scene->keyboard->chord({XK_Control_R});
    const bool refusedAgain = waitUntil([&] { return app->count(refusal) > refusals + 1; }, 20s);
    EXPECT_TRUE(refusedAtThePress && refusedAgain) << app->log();
    const bool refused = refusedAtThePress && refusedAgain &&
                         app->count("classification=inference_started") == recognitions &&
                         app->count("Captured ") == captures && pageState() && pageState()->passwordLength == 0;
    password = refused ? "refused" : "typed into";
    EXPECT_TRUE(refused) << app->log();
    // Back to the textarea, where a press records again.
    scene->keyboard->chord({XK_Shift_L, XK_Tab});
    ASSERT_TRUE(waitUntil([&] { return pageState() && pageState()->focused == "text"; }, 20s));
  }

  // Still answering: a new press starts a session, and SIGTERM ends the program at once.
  const std::size_t starts = app->count("start_engine=whisper");
  const std::size_t ends = app->count("stage=speech_final");
  scene->keyboard->chord({XK_Control_R});
  const bool answering = waitUntil([&] { return app->count("start_engine=whisper") > starts; }, 20s) &&
                         waitUntil([&] { return app->count("stage=speech_final") > ends; }, 20s);
  EXPECT_TRUE(answering) << app->log();
  const auto sent = Clock::now();
  EXPECT_EQ(app->stop(), 0);
  EXPECT_LT(millisecondsSince(sent), 2000);

  // What the user's selections hold once the program has gone. After a paste, KivVoice served
  // the user's contents it had put back; at its end it hands the CLIPBOARD to a clipboard
  // manager, and without one both selections are gone with it. The direct route never took
  // them, so their owners still serve them.
  const auto clipboardAfter = selectionText("clipboard");
  const auto primaryAfter = selectionText("primary");
  const std::string afterQuit = std::string("CLIPBOARD ") + (clipboardAfter == kUsersClipboard ? "kept" : "lost") +
                                ", PRIMARY " + (primaryAfter == kUsersPrimary ? "kept" : "lost");
  if (taken == "paste" || taken == "paste after refused write") {
    if (application.clipboardManager) {
      EXPECT_EQ(clipboardAfter, kUsersClipboard) << app->log() << readFile(folder / "clipboard-manager.log");
    } else {
      EXPECT_EQ(clipboardAfter, std::nullopt) << "someone serves the CLIPBOARD without a clipboard manager";
    }
    // Only the xterm family's paste takes PRIMARY, and no manager takes that one over.
    if (app->logged("keystroke=shift_insert")) {
      if (!application.clipboardManager) {
        EXPECT_EQ(primaryAfter, std::nullopt) << "someone serves PRIMARY";
      }
    } else {
      EXPECT_EQ(primaryAfter, kUsersPrimary) << app->log();
    }
  } else {
    EXPECT_EQ(clipboardAfter, kUsersClipboard) << app->log();
  }

  char ms[32];
  std::snprintf(ms, sizeof ms, "%.0f", releaseToText);
  RecordProperty("arrived", arrived ? "yes" : "no");
  RecordProperty("route", taken);
  RecordProperty("release_to_text_ms", ms);
  RecordProperty("undo", undo);
  RecordProperty("password", password);
  RecordProperty("clipboard", selections);
  RecordProperty("after_quit", afterQuit);
  std::printf("matrix-row|%s|%s|%s|%s|%s|%s|%s|%s|%s\n", application.name, arrived ? "yes" : "no", taken.c_str(),
              arrived ? ms : "-", undo.c_str(), password.c_str(), selections.c_str(),
              answering ? "yes" : "no", afterQuit.c_str());
}

// The timing mode (DictationTiming.h): the same dictation again and again into the application.
TEST_P(ApplicationMatrixTest, RepeatedDictationTimes) {
  DictationTiming timing(GetParam().name);
  auto occurrences = [](const std::string& text) { return DictationTiming::occurrences(text, kWord); };
  // A page shows its text in the title only after the page's script and the browser passed it on;
  // the time counted is the text in the field, read through its accessible text as in the other
  // rows. The title's time is printed beside it.
  AtspiAccessible* pageField = nullptr;
  if (GetParam().reader == Reader::pageTitle) {
    waitUntil([&] { return (pageField = pageTextArea()) != nullptr; }, 20s);
    ASSERT_TRUE(pageField) << "the page's text area is not exposed";
  }
  auto fieldText = [&] { return pageField ? accessibleText(pageField) : text(); };
  for (int run = 0; run < DictationTiming::runs(); ++run) {
    const std::size_t had = occurrences(fieldText().value_or(""));
    const std::size_t titleHad = pageField ? occurrences(text().value_or("")) : 0;
    std::function<bool()> titleShown;
    if (pageField) titleShown = [&] { return occurrences(text().value_or("")) > titleHad; };
    timing.time(
        *app, [&] { return dictate(); }, [&] { return occurrences(fieldText().value_or("")) > had; }, titleShown);
    // The paste route puts the user's clipboard back 1.2 s after its keys.
    std::this_thread::sleep_for(1500ms);
  }
  if (pageField) g_object_unref(pageField);
  EXPECT_EQ(timing.report(), 0) << app->log();
}

std::string applicationName(const ::testing::TestParamInfo<Application>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(RealApplications, ApplicationMatrixTest, ::testing::ValuesIn(kApplications), applicationName);
INSTANTIATE_TEST_SUITE_P(DISABLED_ByHand, ApplicationMatrixTest, ::testing::ValuesIn(kByHandApplications),
                         applicationName);

}  // namespace
}  // namespace kiv
