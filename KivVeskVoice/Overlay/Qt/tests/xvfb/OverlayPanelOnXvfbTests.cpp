// The overlay panel on a real X server: it never takes the X input focus from the field the
// user dictates into, neither when it shows nor when it is clicked; without a primary action
// clicks go through it to the window below; and every state is drawn by the server (read back
// from it and kept as PNGs under build/).
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/Overlay/Qt/QtAccessibilityAnnouncer.h"
#include "KivVeskVoice/Overlay/Qt/QtOverlayPanel.h"
#include "KivVeskVoice/Overlay/Qt/QtScreenInfo.h"
#include "KivVeskVoice/Overlay/Qt/tests/xvfb/XServerClient.h"
#include "KivVeskVoice/Overlay/VoiceOverlayController.h"
#include "KivVeskVoice/Overlay/tests/OverlayTestScreens.h"
#include "platform/sim/SimulatedAccessibilityDisplaySettings.h"
#include "platform/sim/SimulatedScreenInfo.h"

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>

namespace kiv {
namespace {

using testing::flushEvents;
using testing::processEventsUntil;
using S = VoiceSessionState;
using P = VoiceOverlayPresentation;
using C = VoiceOverlayCaptureControl;

// A full-screen window below the panel with the field the user dictates into; it counts the
// clicks that reach it.
class Desk final : public QWidget {
 public:
  Desk() {
    setWindowFlag(Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    field = new QLineEdit(this);
    layout->addWidget(field);
    setGeometry(QGuiApplication::primaryScreen()->geometry());
  }
  QLineEdit* field;
  int clicks = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

std::size_t distinctColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  return colours.size();
}

struct Overlay {
  explicit Overlay(ScreenInfo& screens)
      : controller({screens, announcer, settings,
                    [this](const OverlayPanelConfiguration& configuration, VoiceOverlayState& model,
                           std::function<void()> onClick) -> std::unique_ptr<OverlayPanel> {
                      auto panel = std::make_unique<QtOverlayPanel>(configuration, model, std::move(onClick),
                                                                    settings);
                      announcer.setElement(&panel->view());
                      return panel;
                    }}) {
    controller.onPrimaryAction = [this] { ++primaryActions; };
    controller.onActionReview = [this] { ++reviews; };
  }
  QtOverlayPanel& panel() { return *static_cast<QtOverlayPanel*>(controller.panel()); }
  bool shown() {
    return controller.panel() && panel().windowHandle() && panel().windowHandle()->isExposed() &&
           !panel().isEntranceRunning();
  }

  QtAccessibilityAnnouncer announcer;
  SimulatedAccessibilityDisplaySettings settings;
  VoiceOverlayController controller;
  int primaryActions = 0;
  int reviews = 0;
};

class OverlayPanelOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testing::xvfbDisplay().empty());
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    desk.show();
    desk.activateWindow();
    desk.field->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return x.focus() == std::uint64_t(desk.winId()) && desk.field->hasFocus(); }));
  }
  void TearDown() override { flushEvents(); }

  // The field keeps both the X focus and Qt's focus for a while after each step.
  void expectFieldKeepsFocus() {
    for (int i = 0; i < 20; ++i) flushEvents();
    EXPECT_EQ(x.focus(), std::uint64_t(desk.winId()));
    EXPECT_TRUE(desk.field->hasFocus());
    EXPECT_EQ(QGuiApplication::focusWindow(), desk.windowHandle());
  }

  Desk desk;
  testing::XServerClient x;
};

void clickCentreOf(testing::XServerClient& x, QWidget& widget) {
  const QPoint centre = widget.mapToGlobal(widget.rect().center());
  x.click(centre.x(), centre.y());
}

TEST_F(OverlayPanelOnXvfb, ShowingAndClickingThePanelLeaveTheFocusInTheField) {
  QtScreenInfo screens;
  Overlay overlay(screens);
  overlay.controller.show(S::Listening{}, "", P::standard, std::nullopt, std::nullopt, C::clickToStop);
  ASSERT_TRUE(processEventsUntil([&] { return overlay.shown(); }));
  // Placed by the core below the top of the screen, centred.
  const QRect frame = overlay.panel().frameGeometry();
  EXPECT_EQ(frame.size(), QSize(128, 24));
  EXPECT_EQ(frame.center().x(), desk.width() / 2 - 1);
  EXPECT_EQ(frame.top(), 10);
  expectFieldKeepsFocus();

  clickCentreOf(x, overlay.panel());
  ASSERT_TRUE(processEventsUntil([&] { return overlay.primaryActions == 1; }));
  EXPECT_EQ(desk.clicks, 0);
  expectFieldKeepsFocus();
}

TEST_F(OverlayPanelOnXvfb, WithoutAPrimaryActionClicksGoToTheWindowBelow) {
  QtScreenInfo screens;
  Overlay overlay(screens);
  // A held key ends this capture: nothing to click.
  overlay.controller.show(S::Listening{}, "", P::standard, std::nullopt, std::nullopt, C::releaseShortcut);
  ASSERT_TRUE(processEventsUntil([&] { return overlay.shown(); }));
  clickCentreOf(x, overlay.panel());
  ASSERT_TRUE(processEventsUntil([&] { return desk.clicks == 1; }));
  EXPECT_EQ(overlay.primaryActions, 0);

  // A review card takes the click again.
  overlay.controller.show(S::Ready{}, "", P::actionReview, VoiceOverlayActivity{"Add event", "Tomorrow 9:00", "calendar"},
                          std::nullopt, C::releaseShortcut);
  flushEvents();
  clickCentreOf(x, overlay.panel());
  ASSERT_TRUE(processEventsUntil([&] { return overlay.reviews == 1; }));
  EXPECT_EQ(desk.clicks, 1);
  expectFieldKeepsFocus();
}

void saveScreenshot(const QImage& image, const std::string& name) {
  std::filesystem::create_directories(testing::screenshotFolder());
  auto file = testing::screenshotFolder() / ("overlay-" + name + ".png");
  EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

struct Shot {
  std::string name;
  S state;
  P presentation;
  std::optional<VoiceOverlayActivity> activity;
  C capture;
  std::string transcript;
};

TEST_F(OverlayPanelOnXvfb, EveryStateIsDrawnByTheServerAndNotBlank) {
  SimulatedScreenInfo plain(test::plainScreen(0, 1280));
  SimulatedScreenInfo notched(test::notchedScreen(38, 200, 640));
  const std::vector<std::pair<Shot, SimulatedScreenInfo*>> shots = {
      {{"listening", S::Listening{}, P::standard, std::nullopt, C::clickToStop, ""}, &plain},
      {{"processing", S::Processing{}, P::standard, std::nullopt, C::releaseShortcut, ""}, &plain},
      {{"ready", S::Ready{}, P::standard, std::nullopt, C::releaseShortcut, "Meet at the station at nine"}, &plain},
      {{"inserted", S::Inserted{}, P::standard, std::nullopt, C::releaseShortcut, "Inserted"}, &plain},
      {{"failed", S::failed("Microphone unavailable"), P::standard, std::nullopt, C::releaseShortcut, ""}, &plain},
      // A refused start leaves the session idle with its message, drawn as the card.
      {{"notice", S::Idle{}, P::standard, std::nullopt, C::releaseShortcut,
        "No speech model is installed. Get one in Local AI."},
       &plain},
      {{"review", S::Ready{}, P::actionReview, VoiceOverlayActivity{"Add calendar event", "Tomorrow 9:00", "calendar"},
        C::releaseShortcut, ""},
       &plain},
      {{"receipt", S::Ready{}, P::actionReceipt, VoiceOverlayActivity{"Event added", "Tomorrow 9:00", "checkmark"},
        C::releaseShortcut, ""},
       &plain},
      {{"notch-ready", S::Ready{}, P::standard, std::nullopt, C::releaseShortcut, "Meet at the station at nine"},
       &notched},
  };
  for (const auto& [shot, screens] : shots) {
    SCOPED_TRACE(shot.name);
    Overlay overlay(*screens);
    overlay.controller.show(shot.state, shot.transcript, shot.presentation, shot.activity, std::nullopt, shot.capture);
    ASSERT_TRUE(processEventsUntil([&] { return overlay.shown(); }));
    for (int i = 0; i < 5; ++i) flushEvents();
    QWidget& panel = overlay.panel();
    const QImage image = panel.screen()->grabWindow(panel.winId()).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), panel.size());
    EXPECT_GT(distinctColours(image), 8u);
    saveScreenshot(image, shot.name);
    // A refused start's notice takes the larger card, so that it is read whole.
    if (shot.name == "notice") { EXPECT_EQ(panel.size(), QSize(300, 50)); }
    if (shot.name == "notch-ready") {
      // Hangs from the simulated screen's top edge (that screen is 982 high), as wide as the band around the notch or the card.
      EXPECT_EQ(panel.frameGeometry().top(), int(screenFlipAxis()) - 982);
      EXPECT_GE(panel.width(), 236);
    }
  }
}

// This server runs no compositor (until the test plays one), so a translucent window's clear pixels would come out black:
// the panel is cut to its rounded outline instead, and its corners show the window below.
TEST_F(OverlayPanelOnXvfb, WithoutACompositorTheCornersShowTheWindowBelow) {
  ASSERT_FALSE(QtOverlayPanel::compositorRuns());
  QtScreenInfo screens;
  Overlay overlay(screens);
  overlay.controller.show(S::Ready{}, "Focus the text field, then choose Insert Result in KivVoice", P::standard,
                          std::nullopt, "Text ready \u2014 not inserted", C::releaseShortcut);
  ASSERT_TRUE(processEventsUntil([&] { return overlay.shown(); }));
  for (int i = 0; i < 5; ++i) flushEvents();
  QWidget& panel = overlay.panel();
  EXPECT_FALSE(panel.mask().isEmpty());
  EXPECT_FALSE(panel.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(panel.mask().contains(panel.rect().center()));
  const QRect frame = panel.frameGeometry();
  // The screen as the server shows it, with a margin around the panel.
  const QImage shot = panel.screen()->grabWindow(0, frame.x() - 12, frame.y() - 6, frame.width() + 24,
                                                 frame.height() + 12).toImage();
  saveScreenshot(shot, "ready-without-compositor");
  const QRgb below = desk.palette().color(QPalette::Window).rgb();
  for (const QPoint corner : {QPoint(0, 0), QPoint(frame.width() - 1, 0), QPoint(0, frame.height() - 1),
                              QPoint(frame.width() - 1, frame.height() - 1)}) {
    SCOPED_TRACE(corner.x() * 1000 + corner.y());
    EXPECT_EQ(shot.pixel(corner + QPoint(12, 6)), below);
  }

  // Another state at another size is cut to its own outline.
  overlay.controller.show(S::Processing{}, "", P::standard, std::nullopt, std::nullopt, C::releaseShortcut);
  flushEvents();
  EXPECT_EQ(panel.size(), QSize(64, 20));
  EXPECT_FALSE(panel.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(panel.mask().contains(QPoint(32, 10)));

  // Once a compositor runs, the window's own transparency does the rounding: no mask.
  x.actAsCompositor(true);
  ASSERT_TRUE(QtOverlayPanel::compositorRuns());
  overlay.controller.show(S::Inserted{}, "Inserted", P::standard, std::nullopt, std::nullopt, C::releaseShortcut);
  flushEvents();
  EXPECT_TRUE(panel.mask().isEmpty());
  x.actAsCompositor(false);
  EXPECT_FALSE(QtOverlayPanel::compositorRuns());
  overlay.controller.show(S::Processing{}, "", P::standard, std::nullopt, std::nullopt, C::releaseShortcut);
  flushEvents();
  EXPECT_FALSE(panel.mask().isEmpty());
  EXPECT_FALSE(panel.mask().contains(QPoint(0, 0)));
}

TEST_F(OverlayPanelOnXvfb, TheLauncherIsDrawnDirectly) {
  // Linux screens have no notch, so the launcher never shows there; it is drawn into an image.
  VoiceOverlayState model;
  model.setIsPersistentLauncher(true);
  SimulatedAccessibilityDisplaySettings settings;
  VoiceOverlayView view(model, [] {}, settings);
  view.resize(44, 8);
  constexpr int scale = 6;
  QImage image(44 * scale, 8 * scale, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(235, 235, 240));
  QPainter painter(&image);
  painter.scale(scale, scale);
  view.paintFrame(painter, 0);
  painter.end();
  EXPECT_GT(distinctColours(image), 8u);
  saveScreenshot(image, "launcher");
}

}  // namespace
}  // namespace kiv
