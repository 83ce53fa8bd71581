// The overlay as the program shows it on a layer-shell compositor (a private headless sway, run
// as an unprivileged user): the controller and the layer-shell panel, with the view drawn by Qt
// (offscreen; the panel's surface has a Wayland connection of its own). Whatever order and
// timing the shows and hides come in, the card the last call asked for is what the compositor
// shows, read back from it with grim; each case's picture is kept for a person to look at.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/Overlay/Qt/LayerShellOverlayPanel.h"
#include "KivVeskVoice/Overlay/Qt/QtAccessibilityAnnouncer.h"
#include "KivVeskVoice/Overlay/Qt/QtScreenInfo.h"
#include "KivVeskVoice/Overlay/VoiceOverlayController.h"
#include "platform/sim/SimulatedAccessibilityDisplaySettings.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/SwayCompositor.h"

#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using testing::SwayCompositor;
using S = VoiceSessionState;
using P = VoiceOverlayPresentation;
using C = VoiceOverlayCaptureControl;
using I = VoiceOverlayListeningIntent;

// Kept after the test for a person to look at.
std::filesystem::path shotFolder() {
  const auto folder =
      std::filesystem::temp_directory_path() / ("kivvoice-sway-overlay-screenshots-" + std::to_string(::geteuid()));
  std::filesystem::create_directories(folder);
  return folder;
}

class OverlayOnSway : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = SwayCompositor::unavailableReason()) GTEST_SKIP() << *reason;
    testing::offscreenApplication();
    ASSERT_NO_THROW(session = std::make_unique<testing::DesktopSession>(
                        testing::DesktopSession::Options{.accessibilityBus = false, .xServer = false}));
    ASSERT_NO_THROW(sway = std::make_unique<SwayCompositor>(session->folder() / "sway", ""));
    const auto shot = sway->pixels();
    ASSERT_TRUE(shot);
    empty = *shot;
    controller = std::make_unique<VoiceOverlayController>(VoiceOverlayController::Services{
        screens, announcer, settings,
        [this](const OverlayPanelConfiguration& configuration, VoiceOverlayState& model,
               std::function<void()> onClick) -> std::unique_ptr<OverlayPanel> {
          auto popup = std::make_unique<QtOverlayPanel>(configuration, model, std::move(onClick), settings);
          announcer.setElement(&popup->view());
          auto made = std::make_unique<LayerShellOverlayPanel>(std::move(popup));
          panel = made.get();
          return made;
        }});
  }
  void TearDown() override {
    controller.reset();
    testing::flushEvents();
    sway.reset();
    session.reset();
  }

  // How many pixels of the output differ from the empty desktop.
  int drawn(const SwayCompositor::Pixels& shot) const {
    int n = 0;
    for (int y = 0; y < std::min(shot.height, empty.height); ++y)
      for (int x = 0; x < std::min(shot.width, empty.width); ++x) n += shot.at(x, y) != empty.at(x, y) ? 1 : 0;
    return n;
  }
  // Runs Qt's events until the output shows at least `least` (or, with `least` 0, exactly no)
  // drawn pixels, within 5 s; the last count.
  int shownOnOutput(int least, const std::string& saveAs = {}) {
    int n = -1;
    testing::processEventsUntil(
        [&] {
          const auto shot = sway->pixels();
          n = shot ? drawn(*shot) : -1;
          return least == 0 ? n == 0 : n >= least;
        },
        5000ms);
    if (!saveAs.empty()) testing::runCommand({"grim", (shotFolder() / saveAs).string()});
    return n;
  }
  // The card's area as the controller laid it out.
  int cardArea() const {
    const OverlaySize size = panel->contentSize();
    return int(size.width * size.height);
  }

  void showListening(I intent) {
    controller->show(S::Listening{}, "", P::standard, std::nullopt, std::nullopt, C::releaseShortcut, intent);
  }

  std::unique_ptr<testing::DesktopSession> session;
  std::unique_ptr<SwayCompositor> sway;
  SwayCompositor::Pixels empty;
  QtScreenInfo screens;
  QtAccessibilityAnnouncer announcer;
  SimulatedAccessibilityDisplaySettings settings;
  std::unique_ptr<VoiceOverlayController> controller;
  LayerShellOverlayPanel* panel = nullptr;
};

TEST_F(OverlayOnSway, TheCardTheLastCallAskedForShowsWhateverTheOrderAndTimingOfTheCalls) {
  struct Case {
    const char* name;
    // Each ends with the listening card shown.
    std::function<void()> calls;
  };
  const auto pause = [](std::chrono::milliseconds gap) { testing::processEventsUntil([] { return false; }, gap); };
  const std::vector<Case> cases = {
      // The session shows the listening card at the press and again when the field's answer
      // tells it whether the text will be inserted.
      {"shown twice at once",
       [&] {
         showListening(I::releaseForResult);
         showListening(I::releaseToInsert);
       }},
      {"shown twice a few ms apart",
       [&] {
         showListening(I::releaseForResult);
         pause(5ms);
         showListening(I::releaseToInsert);
       }},
      {"shown twice in the middle of its entrance",
       [&] {
         showListening(I::releaseForResult);
         pause(60ms);
         showListening(I::releaseToInsert);
       }},
      {"shown, hidden and shown at once",
       [&] {
         showListening(I::releaseToInsert);
         controller->hide();
         showListening(I::releaseToInsert);
       }},
      {"shown, hidden and shown a few ms apart",
       [&] {
         showListening(I::releaseToInsert);
         pause(5ms);
         controller->hide();
         pause(5ms);
         showListening(I::releaseToInsert);
       }},
  };
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      c.calls();
      ASSERT_TRUE(panel);
      const std::string picture = round == 0 ? std::string("overlay-sway-") + c.name + ".png" : std::string();
      // The card is drawn, not just placed: most of its area differs from the desktop.
      EXPECT_GE(shownOnOutput(cardArea() / 2, picture), cardArea() / 2);
      EXPECT_TRUE(panel->isVisible());
      // Its entrance, cut short or not, ends fully shown.
      EXPECT_TRUE(testing::processEventsUntil([&] { return panel->alpha() == 1; }, 5000ms)) << panel->alpha();
      controller->hide();
      EXPECT_EQ(shownOnOutput(0), 0);
    }
  }
}

}  // namespace
}  // namespace kiv
