// The delegate's view of Qt's top-level widgets, offscreen: what counts as a panel, untitled or
// above the normal level, and bringing a minimized window back.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/Shell/Qt/QtVoiceAppWindowList.h"
#include "KivVeskVoice/Shell/VoiceAppDelegate.h"

#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kiv {
namespace {

TEST(QtVoiceAppWindowList, WindowKindsMapToTheMainWindowTest) {
  testing::offscreenApplication();
  struct Row {
    const char* why;
    Qt::WindowFlags flags;
    bool panel;
    bool titled;
    bool normalLevel;
  };
  const std::vector<Row> rows = {
      {"plain window", Qt::Window, false, true, true},
      {"dialog", Qt::Dialog, false, true, true},
      {"tool window", Qt::Tool, true, true, true},
      {"popup", Qt::Popup, true, true, true},
      {"frameless", Qt::Window | Qt::FramelessWindowHint, false, false, true},
      {"overlay", Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, true, false, false},
  };
  for (const auto& row : rows) {
    QWidget w(nullptr, row.flags);
    auto s = QtVoiceAppWindowList::stateOf(w, "x");
    EXPECT_EQ(s.panel, row.panel) << row.why;
    EXPECT_EQ(s.titled, row.titled) << row.why;
    EXPECT_EQ(s.level == VoiceAppWindowState::normalLevel, row.normalLevel) << row.why;
    EXPECT_EQ(VoiceAppDelegate::isMainWindow(s), !row.panel && row.titled && row.normalLevel) << row.why;
  }
  // A message box showing alone (a notice left open after its main window closed) is no main
  // window: a second launch then opens one.
  QMessageBox notice(QMessageBox::Information, "KivVoice", "KivVoice keeps running without a window");
  notice.show();
  auto s = QtVoiceAppWindowList::stateOf(notice, "voice.mainWindow.noTrayNotice");
  EXPECT_TRUE(s.panel);
  EXPECT_FALSE(VoiceAppDelegate::showingMainWindow({s}).has_value());
}

TEST(QtVoiceAppWindowList, PresentsAMinimizedWindowAndKeepsTheCollectionBits) {
  testing::offscreenApplication();
  auto closed = std::make_unique<QWidget>();
  closed->setAttribute(Qt::WA_DeleteOnClose);  // closed: waiting for deletion, no longer listed
  QWidget minimized;
  minimized.setWindowTitle("KivVoice");
  minimized.showMinimized();
  QtVoiceAppWindowList list([&] { return std::vector<QWidget*>{closed.get(), &minimized, &minimized}; },
                            [](const QWidget*) { return std::string("main-AppWindow-1"); });
  auto windows = list.windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(windows[0].minimized);
  EXPECT_EQ(windows[0].identifier, "main-AppWindow-1");
  list.setCollectionBehavior(0, 0x102);
  list.present(0);
  windows = list.windows();
  EXPECT_FALSE(windows[0].minimized);
  EXPECT_TRUE(windows[0].visible);
  EXPECT_EQ(windows[0].collectionBehavior, 0x102u);
}

// The application's activation (a reopen's) brings its showing main window forward with the
// keyboard, whatever other window of the application or a hidden or minimized main window
// comes first; with no main window showing it leaves every window as it is.
TEST(QtVoiceAppWindowList, ActivationBringsTheShowingMainWindowForward) {
  testing::offscreenApplication();
  QWidget settings, hidden, minimized, main;
  settings.setWindowTitle("Settings");
  main.setWindowTitle("KivVoice");
  minimized.setWindowTitle("KivVoice");
  hidden.setWindowTitle("KivVoice");
  main.show();
  minimized.showMinimized();
  settings.show();
  settings.activateWindow();
  ASSERT_TRUE(testing::processEventsUntil([&] { return QApplication::activeWindow() == &settings; }));
  auto identifier = [&](const QWidget* w) { return std::string(w == &settings ? "settings" : "main-AppWindow-1"); };

  QtVoiceAppWindowList none([&] { return std::vector<QWidget*>{&settings, &hidden, &minimized}; }, identifier);
  none.activateIgnoringOtherApplications();
  testing::flushEvents();
  EXPECT_EQ(QApplication::activeWindow(), &settings);
  EXPECT_TRUE(minimized.isMinimized());
  EXPECT_FALSE(hidden.isVisible());

  QtVoiceAppWindowList list([&] { return std::vector<QWidget*>{&settings, &hidden, &minimized, &main}; }, identifier);
  list.activateIgnoringOtherApplications();
  EXPECT_TRUE(testing::processEventsUntil([&] { return QApplication::activeWindow() == &main; }));
  EXPECT_TRUE(minimized.isMinimized());
  EXPECT_FALSE(hidden.isVisible());
}

}  // namespace
}  // namespace kiv
