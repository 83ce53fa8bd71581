// Every screen of the program as a screen reader's user goes through it, in English and in
// Japanese (LANG), on the private X desktop at 1280×800: Getting Started step by step (its
// buttons pressed through AT-SPI, the trial done by a dictation), every page of the main window
// switched by its sidebar row's Toggle action, every Settings tab chosen through AT-SPI, and a
// recognition language picked in the chooser by its row's Toggle action; then the tray icon's
// panel (opened from the File menu, as on a desktop without a tray) and Action Review of a spoken
// command the user's own routine names. The Conductor key, the fidelity and the language
// detection are chosen in Settings › General by their lists' items' Press actions, and the
// panel's buttons are found and pressed in its window.
// Every screen is read whole as it is photographed: no control a user can operate (and no
// scrolling area or window) may be without a name. Each screen is saved under the build's
// screenshots/every-screen/<locale>/ to be looked at.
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
#include "KivVeskVoice/Speech/VoiceLocaleOption.h"
#include "textcore/VoiceL10n.h"

#include <X11/Xutil.h>

namespace kiv {
namespace {

using namespace kiv::testing::desktop;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

// The names of the element's actions, for a failure's message.
std::string actionsOf(AtspiAccessible* element) {
  std::unique_ptr<AtspiAction, Unref> action(atspi_accessible_get_action_iface(element));
  std::string names;
  if (!action) return "no actions";
  GError* error = nullptr;
  const gint count = atspi_action_get_n_actions(action.get(), &error);
  g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    gchar* name = atspi_action_get_action_name(action.get(), i, &error);
    g_clear_error(&error);
    names += std::string(name ? name : "?") + ";";
    g_free(name);
  }
  return names;
}

// The roles of what a user operates or moves between, which a screen reader announces by name.
// Labels name themselves by their text; Qt's plain containers are fillers, named only when they
// scroll (see unnamedControls), and its framed boxes and dividers are frames, as its windows are:
// only a window (a frame, dialog or window of the application itself) needs a name. Scroll bars
// are left out: a screen reader names them by role and orientation, as in every toolkit.
bool needsAName(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_PAGE_TAB:
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_LINK:
      return true;
    default:
      return false;
  }
}

AtspiRole roleOf(AtspiAccessible* node) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(node, &error);
  g_clear_error(&error);
  return role;
}

std::string roleNameOf(AtspiAccessible* node) {
  gchar* name = atspi_accessible_get_role_name(node, nullptr);
  std::string out = name ? name : "?";
  g_free(name);
  return out;
}

// The name of the top-level window that holds `node`.
std::string windowTitleOf(AtspiAccessible* node) {
  GError* error = nullptr;
  std::string title;
  AtspiAccessible* at = node;
  g_object_ref(at);
  for (int depth = 0; at && depth < 60; ++depth) {
    AtspiAccessible* parent = atspi_accessible_get_parent(at, &error);
    g_clear_error(&error);
    if (!parent) break;
    const AtspiRole role = atspi_accessible_get_role(parent, &error);
    g_clear_error(&error);
    if (role == ATSPI_ROLE_APPLICATION) {
      title = ProgramTree::nameOf(at);
      g_object_unref(parent);
      break;
    }
    g_object_unref(at);
    at = parent;
  }
  if (at) g_object_unref(at);
  return title;
}

class EveryScreenOnDesktopTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    locale_ = GetParam();
    language_ = std::make_unique<SceneLanguage>(locale_);
    ASSERT_NO_THROW(scene_ = std::make_unique<DictationScene>());
    // The user's own command for what the generated model hears, so that a spoken command comes
    // to Action Review.
    JsonFilePreferencesStore(fs::path(std::getenv("XDG_CONFIG_HOME")) / "KivVoice")
        .set("voice.conductor.voiceRoutines.v2", std::string("w1000 => Summarize"));
    ASSERT_TRUE(language_->readTables(scene_->bundle));
    ASSERT_NO_THROW(scene_->start());
    app_ = scene_->app.get();
    tree_ = std::make_unique<ProgramTree>(app_->pid());
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    folder_ = fs::path(KIV_SCREENSHOT_DIR) / "every-screen" / locale_;
    fs::remove_all(folder_);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  static std::string words(std::string_view key) { return SceneLanguage::words(key); }

  Element waitFor(std::initializer_list<AtspiRole> roles, const std::string& name,
                  std::chrono::milliseconds limit = 30s) {
    Element found;
    waitUntil(
        [&] {
          for (const auto role : roles)
            if ((found = tree_->find(role, name))) return true;
          return false;
        },
        limit);
    return found;
  }

  // A sidebar row: the checkable button named as its page (Qt's bridge calls it a check box).
  Element sidebarRow(const std::string& title) {
    Element found;
    waitUntil(
        [&] {
          found = tree_->find([&](AtspiAccessible* node) {
            GError* error = nullptr;
            const AtspiRole role = atspi_accessible_get_role(node, &error);
            g_clear_error(&error);
            return (role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_TOGGLE_BUTTON) && ProgramTree::nameOf(node) == title;
          });
          return found != nullptr;
        },
        30s);
    return found;
  }

  // A string the program stored in its settings file; empty when none.
  static std::string storedSetting(const std::string& key) {
    const auto json = nlohmann::json::parse(
        readFile(fs::path(std::getenv("XDG_CONFIG_HOME")) / "KivVoice" / "com.kivvoice.app.json"), nullptr, false);
    // {"values": {key: {"string": value}}}
    const nlohmann::json::json_pointer at("/values/" + key + "/string");
    return json.is_object() && json.contains(at) && json[at].is_string() ? json[at].get<std::string>() : "";
  }

  // Every showing control of the program without a name, one line each: its role, the window it
  // is in and what its neighbours say. A scrolling area counts as a control (a screen reader
  // announces it as the user moves into it): the element that holds a showing scroll bar, past
  // the bar's own container.
  std::vector<std::string> unnamedControls() {
    std::vector<std::string> out;
    auto describe = [&](AtspiAccessible* node, const std::string& what) {
      std::string line = what + " in window \"" + windowTitleOf(node) + "\"";
      GError* error = nullptr;
      if (AtspiAccessible* parent = atspi_accessible_get_parent(node, &error)) {
        const gint count = atspi_accessible_get_child_count(parent, &error);
        g_clear_error(&error);
        for (gint i = 0; i < count && i < 6; ++i) {
          Element sibling(atspi_accessible_get_child_at_index(parent, i, &error));
          g_clear_error(&error);
          if (sibling && !ProgramTree::nameOf(sibling.get()).empty())
            line += "; beside \"" + ProgramTree::nameOf(sibling.get()) + "\"";
        }
        g_object_unref(parent);
      }
      g_clear_error(&error);
      out.push_back(line);
    };
    tree_->find([&](AtspiAccessible* node) {
      if (!ProgramTree::has(node, ATSPI_STATE_SHOWING)) return false;
      const AtspiRole role = roleOf(node);
      if (needsAName(role) && ProgramTree::nameOf(node).empty()) describe(node, "unnamed " + roleNameOf(node));
      if (role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_WINDOW) {
        GError* error = nullptr;
        Element parent(atspi_accessible_get_parent(node, &error));
        g_clear_error(&error);
        if (parent && roleOf(parent.get()) == ATSPI_ROLE_APPLICATION && ProgramTree::nameOf(node).empty())
          describe(node, "unnamed window (" + roleNameOf(node) + ")");
      }
      if (role != ATSPI_ROLE_SCROLL_BAR) return false;
      GError* error = nullptr;
      Element area(atspi_accessible_get_parent(node, &error));
      g_clear_error(&error);
      // Qt puts a scroll bar in a container of its own inside the scrolling area.
      if (area && roleOf(area.get()) == ATSPI_ROLE_FILLER && ProgramTree::nameOf(area.get()).empty()) {
        area.reset(atspi_accessible_get_parent(area.get(), &error));
        g_clear_error(&error);
      }
      if (area && ProgramTree::nameOf(area.get()).empty())
        describe(area.get(), "unnamed scrolling " + roleNameOf(area.get()));
      return false;
    });
    return out;
  }

  // What the tree shows under `name`, for a failure's message.
  std::string namedElements(const std::string& name) {
    std::string out;
    tree_->find([&](AtspiAccessible* node) {
      if (ProgramTree::nameOf(node) != name) return false;
      gchar* role = atspi_accessible_get_role_name(node, nullptr);
      out += std::string(role ? role : "?") + (ProgramTree::has(node, ATSPI_STATE_CHECKABLE) ? " checkable" : "") +
             (ProgramTree::has(node, ATSPI_STATE_SHOWING) ? " showing" : "") + "\n";
      g_free(role);
      return false;
    });
    return out;
  }

  // The window titled `title` raised over the others: filling the 1280×800 screen, or centred on it.
  Window place(const std::string& title, bool fillScreen) {
    Window window = 0;
    waitUntil([&] { return (window = topLevelWindow(display_, app_->pid(), title)) != 0; }, 20s);
    if (!window) return 0;
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window, &attributes);
    if (fillScreen) {
      XMoveResizeWindow(display_, window, 0, 0, kScreenWidth, kScreenHeight);
    } else {
      XMoveWindow(display_, window, std::max(0, (kScreenWidth - attributes.width) / 2),
                  std::max(0, (kScreenHeight - attributes.height) / 2));
    }
    XRaiseWindow(display_, window);
    XFlush(display_);
    return window;
  }

  // The 1280×800 screen as it shows now, once what changed has been drawn.
  // Also reads the screen whole: every control on it has a name.
  void picture(const std::string& name) {
    std::this_thread::sleep_for(900ms);
    EXPECT_TRUE(saveArea(DefaultRootWindow(display_), 0, 0, kScreenWidth, kScreenHeight, folder_ / (name + ".png")))
        << name;
    std::string unnamed;
    for (const auto& line : unnamedControls()) unnamed += "  " + line + "\n";
    EXPECT_EQ(unnamed, "") << "on the screen " << name << ":\n" << unnamed;
  }

  std::unique_ptr<SceneLanguage> language_;
  std::string locale_;
  std::unique_ptr<DictationScene> scene_;
  Program* app_ = nullptr;
  std::unique_ptr<ProgramTree> tree_;
  Display* display_ = nullptr;
  fs::path folder_;
};

TEST_P(EveryScreenOnDesktopTest, GettingStartedEveryPageEveryTabAndTheLanguageChooserThroughAtspi) {
  // Getting Started opens by itself at the first launch.
  const std::string gettingStarted = words("Getting Started");
  for (int step = 1; step <= 6; ++step) {
    ASSERT_TRUE(waitFor({ATSPI_ROLE_LABEL}, VoiceL10n::format("Step %d of %d", step, 6))) << step << "\n" << app_->log();
    ASSERT_NE(place(gettingStarted, false), 0u);
    picture("getting-started-" + std::to_string(step));
    if (step < 5) {
      Element next = waitFor({ATSPI_ROLE_PUSH_BUTTON}, words("Next"));
      ASSERT_TRUE(next) << "no Next at step " << step << "\n" << app_->log();
      ASSERT_TRUE(ProgramTree::doAction(next.get(), "Press"));
    } else if (step == 5) {
      // The trial: the user clicks into the test editor (there is no window manager to give its
      // window the keyboard, so the test does) and dictates.
      Element editor = waitFor({ATSPI_ROLE_TEXT}, words("Try your first voice input"));
      ASSERT_TRUE(editor) << app_->log();
      const Window window = topLevelWindow(display_, app_->pid(), gettingStarted);
      const bool focused = waitUntil(
          [&] {
            XRaiseWindow(display_, window);
            XSetInputFocus(display_, window, RevertToParent, CurrentTime);
            XFlush(display_);
            ProgramTree::grabFocus(editor.get());
            std::this_thread::sleep_for(200ms);
            return scene_->keyboard->focusedProcess() == app_->pid() &&
                   ProgramTree::has(editor.get(), ATSPI_STATE_FOCUSED);
          },
          20s);
      ASSERT_TRUE(focused) << app_->log();
      std::this_thread::sleep_for(1s);
      scene_->dictate(std::string("KivVoice is ready for my first voice input."));
      ASSERT_TRUE(waitFor({ATSPI_ROLE_LABEL}, words("First voice input complete"), 90s)) << app_->log();
      picture("getting-started-5-complete");
      Element next = waitFor({ATSPI_ROLE_PUSH_BUTTON}, words("Continue"));
      ASSERT_TRUE(next);
      ASSERT_TRUE(waitUntil([&] { return ProgramTree::has(next.get(), ATSPI_STATE_ENABLED); }, 10s));
      ASSERT_TRUE(ProgramTree::doAction(next.get(), "Press"));
    }
  }
  Element start = waitFor({ATSPI_ROLE_PUSH_BUTTON}, words("Start using KivVoice"));
  ASSERT_TRUE(start) << app_->log();
  ASSERT_TRUE(ProgramTree::doAction(start.get(), "Press"));

  // Every page, by the sidebar row's Toggle action: the row's name is the page's, and the page
  // shown says so in its title.
  ASSERT_NE(place("KivVoice", true), 0u);
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"overview", "Overview"},      {"dictation", "Dictation"},   {"conductor", "Conductor"},
      {"conversation", "AI Chat"},   {"localAI", "Local AI"},      {"dictionary", "Dictionary"},
      {"privacy", "Permissions & Privacy"}, {"settings", "Settings"}};
  // From the last page back to the first, so every row changes the page.
  for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
    const std::string title = words(page->second);
    Element row = sidebarRow(title);
    ASSERT_TRUE(row) << "no sidebar row " << title << "; named so:\n" << namedElements(title);
    ASSERT_TRUE(ProgramTree::doAction(row.get(), "Toggle")) << title;
    EXPECT_TRUE(waitUntil([&] { return ProgramTree::has(row.get(), ATSPI_STATE_CHECKED); }, 10s)) << title;
    EXPECT_TRUE(waitFor({ATSPI_ROLE_LABEL, ATSPI_ROLE_HEADING}, title, 10s)) << "the page shown is not " << title;
    picture("page-" + page->first);
  }

  // Every Settings tab, chosen through AT-SPI as its tab is named.
  Element settingsRow = sidebarRow(words("Settings"));
  ASSERT_TRUE(settingsRow);
  ASSERT_TRUE(ProgramTree::doAction(settingsRow.get(), "Toggle"));
  const std::vector<std::pair<std::string, std::string>> tabs = {
      {"conductor", "Conductor"}, {"privacy", "Permissions & Privacy"}, {"dictionary", "Dictionary"},
      {"ai", "Local AI"},         {"general", "General"}};
  for (const auto& [raw, english] : tabs) {
    Element tab = waitFor({ATSPI_ROLE_PAGE_TAB}, words(english));
    ASSERT_TRUE(tab) << "no Settings tab " << words(english) << "\n" << app_->log();
    EXPECT_TRUE(ProgramTree::doAction(tab.get(), "Press") || ProgramTree::doAction(tab.get(), "Switch")) << english;
    // The tab shown is the one the window keeps as chosen (Qt's bridge reports no selection of tabs).
    EXPECT_TRUE(waitUntil([&] { return storedSetting("voice.settings.selectedTab.v1") == raw; }, 10s)) << english;
    picture("settings-" + raw);
  }

  // The General tab's dropdowns, each set by its list item's Press alone: once with the list
  // closed, as a screen reader finds the items, and back with the list opened by the combo
  // box's own Press (the list must close again). The Conductor key back to Menu, which the
  // spoken command below holds; language detection last, since its Fixed language keeps the
  // recognition language button of the step below.
  struct Dropdown {
    const char* setting;
    const char* initialValue;  // stored when chosen again at the end
    const char* title;         // of the item to choose
    const char* value;         // stored for it
    const char* initialTitle;
  };
  for (const Dropdown& dropdown :
       {Dropdown{"voice.linux.functionKeySubstitute.v1", "Menu", "Right Alt", "Alt_R", "Menu"},
        Dropdown{"voice.fidelity.v5", "clean", "Raw", "raw", "Fast"},
        Dropdown{"voice.languageMode.v1", "fixed", "Automatic language detection", "automatic", "Fixed language"}}) {
    SCOPED_TRACE(dropdown.title);
    // Qt names a combo box by what it shows; its list's items by theirs.
    Element combo;
    waitUntil(
        [&] {
          combo = tree_->find([&](AtspiAccessible* node) {
            return roleOf(node) == ATSPI_ROLE_COMBO_BOX && ProgramTree::has(node, ATSPI_STATE_SHOWING) &&
                   ProgramTree::nameOf(node) == words(dropdown.initialTitle);
          });
          return combo != nullptr;
        },
        10s);
    ASSERT_TRUE(combo) << "named so:\n" << namedElements(words(dropdown.initialTitle));
    auto item = [&](const std::string& title) {
      Element found;
      waitUntil(
          [&] {
            GError* error = nullptr;
            Element list(atspi_accessible_get_child_at_index(combo.get(), 0, &error));
            g_clear_error(&error);
            const gint count = list ? atspi_accessible_get_child_count(list.get(), &error) : 0;
            g_clear_error(&error);
            for (gint i = 0; i < count && !found; ++i) {
              Element child(atspi_accessible_get_child_at_index(list.get(), i, &error));
              g_clear_error(&error);
              if (child && roleOf(child.get()) == ATSPI_ROLE_LIST_ITEM && ProgramTree::nameOf(child.get()) == title)
                found = std::move(child);
            }
            return found != nullptr;
          },
          10s);
      return found;
    };
    Element chosen = item(words(dropdown.title));
    ASSERT_TRUE(chosen) << "no item " << words(dropdown.title) << " in the combo box's list";
    ASSERT_TRUE(ProgramTree::doAction(chosen.get(), "Press")) << actionsOf(chosen.get());
    EXPECT_TRUE(waitUntil([&] { return storedSetting(dropdown.setting) == dropdown.value; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return ProgramTree::nameOf(combo.get()) == words(dropdown.title); }, 10s));
    // Found again: a view that refills its combo box makes new items.
    Element shown = item(words(dropdown.title));
    EXPECT_TRUE(shown && ProgramTree::has(shown.get(), ATSPI_STATE_SELECTED));

    ASSERT_TRUE(ProgramTree::doAction(combo.get(), "Press")) << actionsOf(combo.get());
    Element back = item(words(dropdown.initialTitle));
    ASSERT_TRUE(back);
    EXPECT_TRUE(waitUntil([&] { return ProgramTree::has(back.get(), ATSPI_STATE_SHOWING); }, 10s))
        << "the list did not open";
    picture(std::string("settings-dropdown-open-") + dropdown.value);
    ASSERT_TRUE(ProgramTree::doAction(back.get(), "Press")) << actionsOf(back.get());
    EXPECT_TRUE(waitUntil([&] { return storedSetting(dropdown.setting) == dropdown.initialValue; }, 10s));
    GError* error = nullptr;
    Element list(atspi_accessible_get_child_at_index(combo.get(), 0, &error));
    g_clear_error(&error);
    ASSERT_TRUE(list);
    EXPECT_TRUE(waitUntil([&] { return !ProgramTree::has(list.get(), ATSPI_STATE_SHOWING); }, 10s))
        << "the list stayed open";
  }

  // The recognition language, on the General tab: the button opens the chooser, which a screen
  // reader finds among the program's windows, and the row's Toggle action picks French.
  Element button = waitFor({ATSPI_ROLE_PUSH_BUTTON}, words("Recognition language"));
  ASSERT_TRUE(button) << app_->log();
  ASSERT_TRUE(ProgramTree::doAction(button.get(), "Press"));
  const auto french = VoiceLocaleOption::option("fr-FR");
  ASSERT_TRUE(french.has_value());
  Element row = waitFor({ATSPI_ROLE_LIST_ITEM, ATSPI_ROLE_TABLE_CELL}, french->localizedName(locale_));
  ASSERT_TRUE(row) << "the chooser's rows are not on the accessibility bus\n" << app_->log();
  picture("language-chooser");
  ASSERT_TRUE(ProgramTree::doAction(row.get(), "Toggle"));
  EXPECT_TRUE(waitUntil([&] { return storedSetting("voice.language.v1") == "fr-FR"; }, 10s));
  picture("language-chosen");

  // The tray icon's panel: this desktop has no tray, so File › KivVoice Panel opens it under the
  // menu bar.
  // The pointer on the menu bar, where a user's click leaves it: the panel opens beside it.
  XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, 12, 40);
  XFlush(display_);
  Element fileMenu = waitFor({ATSPI_ROLE_MENU, ATSPI_ROLE_MENU_ITEM}, words("File"));
  ASSERT_TRUE(fileMenu) << app_->log();
  ASSERT_TRUE(ProgramTree::doAction(fileMenu.get(), "ShowMenu") || ProgramTree::doAction(fileMenu.get(), "Press") ||
              ProgramTree::doAction(fileMenu.get(), "Click"))
      << actionsOf(fileMenu.get());
  Element panelItem = waitFor({ATSPI_ROLE_MENU_ITEM}, words("KivVoice Panel"), 10s);
  ASSERT_TRUE(panelItem) << actionsOf(fileMenu.get());
  // The menu closes as a click on its item closes it, before the item's action runs.
  scene_->keyboard->chord({XK_Escape});
  std::this_thread::sleep_for(300ms);
  const std::size_t windows = shownWindows(display_, app_->pid()).size();
  ASSERT_TRUE(ProgramTree::doAction(panelItem.get(), "Press") || ProgramTree::doAction(panelItem.get(), "Click")) << actionsOf(panelItem.get());
  EXPECT_TRUE(waitUntil([&] { return shownWindows(display_, app_->pid()).size() > windows; }, 10s))
      << "the panel did not open";
  // The panel is a window of the program's on the accessibility bus, and its buttons are there.
  const std::string panelTitle = words("KivVoice Panel");
  auto panelButton = [&](const std::string& name) {
    Element found;
    waitUntil(
        [&] {
          found = tree_->find([&](AtspiAccessible* node) {
            return roleOf(node) == ATSPI_ROLE_PUSH_BUTTON && ProgramTree::nameOf(node) == name &&
                   windowTitleOf(node) == panelTitle;
          });
          return found != nullptr;
        },
        10s);
    return found;
  };
  for (const char* name : {"Open Settings", "Quit KivVoice"})
    EXPECT_TRUE(panelButton(words(name))) << name << "; named so:\n" << namedElements(words(name));
  Element openMain = panelButton(words("Open KivVoice"));
  ASSERT_TRUE(openMain) << "named so:\n" << namedElements(words("Open KivVoice"));
  picture("tray-panel");
  // Its Open KivVoice, pressed as a screen reader does, closes it and brings the main window
  // forward, opening no further one.
  const std::size_t mainWindows = shownWindows(display_, app_->pid()).size() - 1;
  ASSERT_TRUE(ProgramTree::doAction(openMain.get(), "Press")) << actionsOf(openMain.get());
  EXPECT_TRUE(waitUntil(
      [&] {
        return !tree_->find([&](AtspiAccessible* node) {
          return ProgramTree::has(node, ATSPI_STATE_SHOWING) && ProgramTree::nameOf(node) == panelTitle;
        });
      },
      10s))
      << "the panel did not close";
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(shownWindows(display_, app_->pid()).size(), mainWindows) << "another main window came";

  // Action Review: a spoken command that the user's own routine names waits for review; the
  // overview's Review Action opens it.
  Element overview = sidebarRow(words("Overview"));
  ASSERT_TRUE(overview);
  ASSERT_TRUE(ProgramTree::doAction(overview.get(), "Toggle"));
  const fs::path command = scene_->pulse->speak("Summarize this.");
  scene_->keyboard->down(XK_Menu);
  std::this_thread::sleep_for(300ms);
  scene_->pulse->play(command);
  std::this_thread::sleep_for(300ms);
  scene_->keyboard->up(XK_Menu);
  Element review = waitFor({ATSPI_ROLE_PUSH_BUTTON}, words("Review Action"), 90s);
  ASSERT_TRUE(review) << app_->log();
  picture("review-pending");
  ASSERT_TRUE(ProgramTree::doAction(review.get(), "Press"));
  ASSERT_NE(place(words("Action Review"), false), 0u) << app_->log();
  picture("action-review");
  // The window's own Cancel (the overview's Conductor card has one too).
  const std::string reviewTitle = words("Action Review");
  Element cancel = tree_->find([&](AtspiAccessible* node) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(node, &error);
    g_clear_error(&error);
    return role == ATSPI_ROLE_PUSH_BUTTON && ProgramTree::nameOf(node) == words("Cancel") &&
           windowTitleOf(node) == reviewTitle;
  });
  ASSERT_TRUE(cancel) << app_->log();
  ASSERT_TRUE(ProgramTree::doAction(cancel.get(), "Press"));
  // The window then shows the receipt of what was not run.
  EXPECT_TRUE(waitUntil([&] { return programShows(app_->pid(), words("Action cancelled")); }, 10s))
      << app_->log();
  picture("action-receipt");

  EXPECT_TRUE(app_->running());
  EXPECT_EQ(app_->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, EveryScreenOnDesktopTest, ::testing::Values("en_US", "ja_JP"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kiv
