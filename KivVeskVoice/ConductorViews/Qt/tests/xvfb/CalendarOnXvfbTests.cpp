// A spoken calendar command as the user sees it on Linux, drawn on a real X server in the
// program's Linux English wording: the Conductor pane's calendar row, and the Action Review
// window with the reviewed plan and then with the receipt of its run, which wrote the event
// into the desktop's calendar service (Evolution Data Server on a private session bus).
#include "KivVeskVoice/ConductorExecutor/tests/SpokenCalendarRig.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorReviewView.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorSettingsRowViews.h"
#include "KivVeskVoice/ConductorViews/Qt/VoiceConductorSettingsView.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "textcore/VoiceL10n.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using testing::distinctColours;
using testing::flushEvents;
using testing::processEventsUntil;

// Shows the widget, reads it back from the server, keeps the PNG and gives every text it shows.
QString drawKeepAndReadTexts(QWidget& widget, QSize size, const char* fileName,
                             const std::function<void()>& beforeGrab = [] {}) {
  widget.resize(size);
  widget.show();
  EXPECT_TRUE(processEventsUntil([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }));
  beforeGrab();
  for (int i = 0; i < 5; ++i) flushEvents();
  const QImage image = widget.screen()->grabWindow(widget.winId()).toImage();
  EXPECT_FALSE(image.isNull());
  EXPECT_GT(distinctColours(image), 8u);
  std::filesystem::create_directories(testing::screenshotFolder());
  EXPECT_TRUE(image.save(QString::fromStdString((testing::screenshotFolder() / fileName).string()), "PNG"));
  QString texts;
  for (const auto* label : widget.findChildren<QLabel*>()) texts += label->text() + "\n";
  return texts;
}

class CalendarOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testing::xvfbDisplay().empty());
    ASSERT_TRUE(VoiceL10n::loadTable(
        VoiceL10n::tablePath(std::filesystem::path(KIV_TEST_SOURCE_DIR) / "../Resources", "en").string()));
  }
  void TearDown() override { VoiceL10n::setTable({}); }

  QString drawReviewWindow(const char* fileName) {
    ConductorReviewView window(ConductorReviewView::Context{
        controller, rig.main, [] { return ConductorCoordinator::systemNow(); }, "Europe/Berlin"});
    return drawKeepAndReadTexts(window, QSize(700, 600), fileName);
  }

  executor_testing::SpokenCalendarRig rig;
  SimulatedVoiceAppController controller;
};

TEST_F(CalendarOnXvfb, ThePanesCalendarRowAndAReviewedEventWithItsReceipt) {
  VoiceConductorSettingsView pane(rig.coordinator, false, rig.workspace);
  auto* row = pane.builtInRows().back();  // the calendar action closes the catalog
  const QString paneTexts = drawKeepAndReadTexts(pane, QSize(760, 900), "conductor-calendar-row.png",
                                                 [&] { pane.ensureWidgetVisible(row, 0, 200); });
  EXPECT_TRUE(paneTexts.contains("Create Calendar Event"));
  EXPECT_TRUE(paneTexts.contains("add calendar events to the desktop's calendar (Evolution Data Server)"));
  EXPECT_FALSE(paneTexts.contains("calendar events, weather"));

  const auto plan = rig.reviewed("add lunch with Anna tomorrow at 1 pm to my calendar");
  controller.plan = plan;
  const QString review = drawReviewWindow("conductor-calendar-review.png");
  EXPECT_TRUE(review.contains("into the desktop's default calendar (Evolution Data Server"));

  controller.plan.reset();
  const auto heard = rig.confirm(plan);
  ASSERT_TRUE(heard && heard->has_value());
  controller.receipt = **heard;
  controller.detail = rig.coordinator.detailMessage();
  EXPECT_EQ(controller.receipt->outcome(), ConductorActionOutcome::completed);
  const QString receipt = drawReviewWindow("conductor-calendar-receipt.png");
  EXPECT_TRUE(receipt.contains("Evolution Data Server")) << receipt.toStdString();
  EXPECT_EQ(rig.service.events().size(), 1u);
}

}  // namespace
}  // namespace kiv
