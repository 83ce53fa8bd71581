// The Conductor settings tab with routines, drawn on a real X server and read back from it.
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"
#include "KivVeskVoice/ConductorViews/Qt/VoiceConductorSettingsView.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceTextPreferenceSection.h"
#include "platform/sim/SimulatedWorkspace.h"
#include "textcore/VoiceL10n.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace coordinator_testing;
using testing::distinctColours;
using testing::flushEvents;
using testing::processEventsUntil;

class SettingsOnXvfb : public CoordinatorTest {};

TEST_F(SettingsOnXvfb, TheTabWithRoutinesIsDrawn) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  EXPECT_EQ(QGuiApplication::platformName(), "xcb");
  c().setShortcutNamesText("focus => Work\ndeep focus => Work\nlights on => Lamp\nnot => a => line");
  c().replaceContextRoutines({{Uuid::random(), "summarize this", "Summarize"}});
  SimulatedWorkspace workspace;
  VoiceConductorSettingsView view(c(), false, workspace);
  view.resize(760, 900);
  view.show();
  ASSERT_TRUE(processEventsUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
  view.disclosure()->click();
  // Down to the routines card and the editor.
  view.ensureWidgetVisible(view.advancedEditor());
  for (int i = 0; i < 5; ++i) flushEvents();
  QImage image = view.screen()->grabWindow(view.winId()).toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(760, 900));
  // Cards, rows and text give many colours; a blank window one or two.
  EXPECT_GT(distinctColours(image), 8u);
  std::filesystem::create_directories(testing::screenshotFolder());
  EXPECT_TRUE(image.save(QString::fromStdString((testing::screenshotFolder() / "conductor-settings.png").string()),
                         "PNG"));
}

// The registration card as Linux words it, from the application's English table: the button
// that opens the commands folder and the help that says how to add a command.
TEST_F(SettingsOnXvfb, TheRegistrationCardSaysHowToAddACommand) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  ASSERT_TRUE(VoiceL10n::loadTable(
      VoiceL10n::tablePath(std::filesystem::path(KIV_TEST_SOURCE_DIR) / "../Resources", "en").string()));
  SimulatedWorkspace workspace;
  auto view = std::make_unique<VoiceConductorSettingsView>(c(), false, workspace);
  view->resize(760, 900);
  view->show();
  ASSERT_TRUE(processEventsUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
  view->ensureWidgetVisible(view->openShortcutsButton());
  for (int i = 0; i < 5; ++i) flushEvents();
  const QString button = view->openShortcutsButton()->text();
  QImage image = view->screen()->grabWindow(view->winId()).toImage();
  view.reset();
  VoiceL10n::setTable({});
  EXPECT_TRUE(button.endsWith("Open Commands Folder")) << button.toStdString();  // after its symbol
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(distinctColours(image), 8u);
  std::filesystem::create_directories(testing::screenshotFolder());
  EXPECT_TRUE(image.save(
      QString::fromStdString((testing::screenshotFolder() / "conductor-settings-commands.png").string()), "PNG"));
}

}  // namespace
}  // namespace kiv
