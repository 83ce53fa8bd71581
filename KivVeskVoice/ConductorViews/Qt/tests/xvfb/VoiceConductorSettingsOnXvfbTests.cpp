// The Conductor settings tab with routines, drawn on a real X server and read back from it.
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"
#include "KivVeskVoice/ConductorViews/Qt/VoiceConductorSettingsView.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceTextPreferenceSection.h"
#include "platform/sim/SimulatedWorkspace.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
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

}  // namespace
}  // namespace kiv
