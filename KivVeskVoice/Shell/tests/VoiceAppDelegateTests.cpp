#include "KivVeskVoice/Shell/SimulatedVoiceAppWindowList.h"
#include "KivVeskVoice/Shell/VoiceAppDelegate.h"
#include "common/ManualExecutor.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using W = VoiceAppWindowState;
using D = VoiceAppDelegate;

W mainWindow(bool visible = true) { return W{.identifier = "com.kivvoice.app.main-window", .title = "KivVoice", .visible = visible}; }
W reviewWindow() { return W{.identifier = "conductor-review", .title = "Action Review", .visible = true}; }

TEST(VoiceAppDelegate, MainWindowRulesApplyInOrder) {
  VoiceL10n::setTable({{"Action Review", "Aktionsprüfung"}});
  struct Row {
    const char* why;
    W window;
    bool expected;
  };
  const std::vector<Row> rows = {
      // A level other than normal wins over the main identifier.
      {"floating level", {.level = 3, .identifier = "com.kivvoice.app.main-window"}, false},
      {"panel", {.panel = true, .identifier = "com.kivvoice.app.main-window"}, false},
      {"untitled", {.titled = false, .identifier = "main-AppWindow-1"}, false},
      // The identifier wins over a title that would exclude it.
      {"stamped identifier", {.identifier = "com.kivvoice.app.main-window", .title = "Aktionsprüfung"}, true},
      {"group prefix", {.identifier = "main-AppWindow-7", .title = "Getting Started"}, true},
      {"review identifier", {.identifier = "conductor-review", .title = "KivVoice"}, false},
      {"onboarding identifier", {.identifier = "onboarding"}, false},
      {"settings identifier", {.identifier = "settings"}, false},
      {"localized review title", {.title = "Aktionsprüfung"}, false},
      {"English review title once localized", {.title = "Action Review"}, true},
      {"getting started title", {.title = "Getting Started"}, false},
      {"anything else", {.identifier = "", .title = "Untitled"}, true},
  };
  for (const auto& row : rows) EXPECT_EQ(D::isMainWindow(row.window), row.expected) << row.why;
  VoiceL10n::setTable({});
}

// The window a reopen's activation brings forward, and whose showing spares the delegate the
// presentation.
TEST(VoiceAppDelegate, ShowingMainWindowIsTheFirstVisibleUnminimizedMainWindow) {
  W minimized = mainWindow();
  minimized.minimized = true;
  W settings{.identifier = "settings", .title = "Settings", .visible = true};
  struct Row {
    const char* why;
    std::vector<W> windows;
    std::optional<std::size_t> expected;
  };
  const std::vector<Row> rows = {
      {"no window", {}, std::nullopt},
      {"only other windows showing", {reviewWindow(), settings}, std::nullopt},
      {"hidden main window", {mainWindow(false)}, std::nullopt},
      {"minimized main window", {minimized}, std::nullopt},
      {"behind other windows in the list", {reviewWindow(), settings, mainWindow()}, 2},
      {"the first of two showing", {mainWindow(false), minimized, mainWindow(), mainWindow()}, 2},
  };
  for (const auto& row : rows) EXPECT_EQ(D::showingMainWindow(row.windows), row.expected) << row.why;
}

TEST(VoiceAppDelegate, NewWindowCommandMatching) {
  struct Row {
    const char* why;
    D::MenuItem item;
    bool matches;
  };
  const std::vector<Row> rows = {
      {"upper-case key", {"New KivVoice Window", "N", D::control}, true},
      {"Ctrl among other modifiers", {"New KivVoice Window", "n", D::control | D::shift | D::alt}, true},
      {"title in another case", {"new kivvoice window", "n", D::control}, true},
      {"no Ctrl", {"New KivVoice Window", "n", D::shift}, false},
      {"other key", {"New KivVoice Window", "m", D::control}, false},
      {"key of two letters", {"New KivVoice Window", "nn", D::control}, false},
      {"title without the product", {"New Window", "n", D::control}, false},
      {"disabled", {"New KivVoice Window", "n", D::control, false}, false},
  };
  for (const auto& row : rows) {
    std::vector<D::Menu> menus = {{"File", {row.item}}};
    EXPECT_EQ(D::newMainWindowCommand(menus) != nullptr, row.matches) << row.why;
  }
  // A disabled match is skipped for the next one, across menus.
  std::vector<D::Menu> menus = {{"File", {{"New KivVoice Window", "n", D::control, false}}},
                                {"Window", {{"KivVoice", "n", D::control | D::shift, true}}}};
  ASSERT_NE(D::newMainWindowCommand(menus), nullptr);
  EXPECT_EQ(D::newMainWindowCommand(menus)->title, "KivVoice");
  EXPECT_EQ(D::newMainWindowCommand({}), nullptr);
}

TEST(VoiceAppDelegate, CollectionBitsMoveToTheActiveSpace) {
  EXPECT_EQ(D::behaviorOnActiveSpace(0b0001u), 0b0010u);
  EXPECT_EQ(D::behaviorOnActiveSpace(0b0000u), 0b0010u);
  EXPECT_EQ(D::behaviorOnActiveSpace(0b0011u), 0b0010u);
  EXPECT_EQ(D::behaviorOnActiveSpace(0xF0F1u), 0xF0F2u);
}

struct VoiceAppDelegateTask : ::testing::Test {
  ManualExecutor executor;
  SimulatedVoiceAppWindowList list;
  std::vector<D::Menu> menus;
  int newWindowCommands = 0;
  int openActions = 0;
  std::unique_ptr<D> delegate = std::make_unique<D>(executor, list, [this] { return menus; });

  void addNewWindowCommand(bool opensWindow) {
    menus = {{"File", {{"New KivVoice Window", "N", D::control, true, [this, opensWindow] {
                          ++newWindowCommands;
                          if (opensWindow) list.mutableWindows().push_back(mainWindow());
                        }}}}};
  }
  int presentations() const { return static_cast<int>(std::count_if(list.operations.begin(), list.operations.end(),
                                                                     [](auto& o) { return o.starts_with("present"); })); }
};

TEST_F(VoiceAppDelegateTask, LaunchOpensThroughTheActionAndPresentsHalfASecondLater) {
  list.mutableWindows().push_back({.level = 0, .panel = true, .identifier = "overlay", .visible = true});
  delegate->connect([this] {
    ++openActions;
    list.mutableWindows().push_back(mainWindow());
  });
  EXPECT_EQ(openActions, 0) << "before launch the action is only stored";
  list.mutableWindows().back().collectionBehavior = 0;
  delegate->applicationDidFinishLaunching();
  EXPECT_EQ(openActions, 1);
  EXPECT_EQ(list.operations, std::vector<std::string>{"activate"});
  list.mutableWindows()[1].collectionBehavior = W::canJoinAllSpaces | 0x100;
  executor.advance(499ms);
  EXPECT_EQ(presentations(), 0);
  executor.advance(1ms);
  EXPECT_EQ(list.operations, (std::vector<std::string>{"activate", "activate", "collection 1 258", "present 1"}));
  EXPECT_FALSE(delegate->hasPresentationTask());
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(VoiceAppDelegateTask, TheOpenedWindowMayReconnectWhileTheActionRuns) {
  // The window that the action opens hands over an action of its own at once, as a shown main
  // window does; the running one must stay intact until it returns.
  auto alive = std::make_shared<std::string>("still here");
  std::string seen;
  delegate->connect([this, alive, &seen] {
    list.mutableWindows().push_back(mainWindow());
    delegate->connect([] {});
    seen = *alive;
  });
  alive.reset();
  delegate->applicationDidFinishLaunching();
  EXPECT_EQ(seen, "still here");
  executor.advance(500ms);
  EXPECT_EQ(presentations(), 1);
}

TEST_F(VoiceAppDelegateTask, ConnectAfterLaunchRequestsTheMainWindowAtOnce) {
  delegate->applicationDidFinishLaunching();
  executor.advance(2s);
  delegate->connect([this] {
    ++openActions;
    list.mutableWindows().push_back(mainWindow());
  });
  EXPECT_EQ(openActions, 1);
  executor.advance(500ms);
  EXPECT_EQ(presentations(), 1);
  // A later action replaces it; with a main window open, it is not called.
  delegate->connect([this] { openActions += 100; });
  EXPECT_EQ(openActions, 1);
}

TEST_F(VoiceAppDelegateTask, WithoutAnActionNewWindowRunsOnceAfterTheFifthMiss) {
  addNewWindowCommand(true);
  delegate->applicationDidFinishLaunching();
  executor.advance(500ms + 3 * 25ms);  // scans 0 to 3
  EXPECT_EQ(newWindowCommands, 0);
  executor.advance(25ms);  // scan 4
  EXPECT_EQ(newWindowCommands, 1);
  EXPECT_EQ(presentations(), 0);
  executor.advance(25ms);  // scan 5 finds it
  EXPECT_EQ(newWindowCommands, 1);
  EXPECT_EQ(list.operations.back(), "present 0");
  EXPECT_FALSE(delegate->hasPresentationTask());
}

TEST_F(VoiceAppDelegateTask, NoWindowAtAllGivesUpAfterFortyScans) {
  addNewWindowCommand(false);
  delegate->applicationDidFinishLaunching();
  EXPECT_TRUE(delegate->hasPresentationTask());
  executor.advance(500ms + 39 * 25ms);  // the last scan
  EXPECT_TRUE(delegate->hasPresentationTask());
  executor.advance(25ms);  // and its pause
  EXPECT_FALSE(delegate->hasPresentationTask());
  EXPECT_EQ(newWindowCommands, 1);
  EXPECT_EQ(presentations(), 0);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(VoiceAppDelegateTask, ANewRequestCancelsTheRunningOne) {
  list.mutableWindows().push_back(mainWindow(false));
  list.mutableWindows().back().minimized = true;
  delegate->applicationDidFinishLaunching();
  executor.advance(200ms);
  EXPECT_TRUE(delegate->applicationShouldHandleReopen());
  executor.advance(499ms);
  EXPECT_EQ(presentations(), 0) << "the first request's scan at 0.5 s was cancelled";
  executor.advance(1ms);
  EXPECT_EQ(presentations(), 1);
  executor.advance(3s);
  EXPECT_EQ(presentations(), 1);
  EXPECT_FALSE(list.windows()[0].minimized);
}

TEST_F(VoiceAppDelegateTask, ADelegateGoneMidTaskTouchesNothing) {
  addNewWindowCommand(true);
  delegate->applicationDidFinishLaunching();
  executor.advance(300ms);
  list.operations.clear();
  delegate.reset();
  list.mutableWindows().push_back(mainWindow());
  executor.advance(3s);
  EXPECT_TRUE(list.operations.empty());
  EXPECT_EQ(newWindowCommands, 0);
}

TEST_F(VoiceAppDelegateTask, ReopenWithAVisibleMainWindowDoesNothingMore) {
  list.mutableWindows().push_back(mainWindow());
  delegate->connect([this] { ++openActions; });
  EXPECT_TRUE(delegate->applicationShouldHandleReopen());
  EXPECT_FALSE(delegate->hasPresentationTask());
  executor.advance(3s);
  EXPECT_TRUE(list.operations.empty());
  EXPECT_EQ(openActions, 0);
}

TEST_F(VoiceAppDelegateTask, ReopenRestoresAMinimizedMainWindow) {
  auto w = mainWindow();
  w.minimized = true;
  list.mutableWindows() = {reviewWindow(), w};
  delegate->connect([this] { ++openActions; });
  delegate->applicationShouldHandleReopen();
  EXPECT_EQ(openActions, 0);
  executor.advance(500ms);
  EXPECT_EQ(list.operations.back(), "present 1");
  EXPECT_FALSE(list.windows()[1].minimized);
}

TEST_F(VoiceAppDelegateTask, ReopenWithOnlyTheReviewWindowRequestsTheMainWindow) {
  list.mutableWindows() = {reviewWindow()};
  delegate->connect([this] {
    ++openActions;
    list.mutableWindows().push_back(mainWindow());
  });
  delegate->applicationShouldHandleReopen();
  EXPECT_EQ(openActions, 1);
  executor.advance(500ms);
  EXPECT_EQ(list.operations.back(), "present 1");
}

TEST(VoiceAppDelegate, NeverQuitsOnLastClose) {
  ManualExecutor executor;
  SimulatedVoiceAppWindowList list;
  D delegate(executor, list, {});
  EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());
  EXPECT_TRUE(delegate.applicationShouldOpenUntitledFile());
}

}  // namespace
}  // namespace kiv
