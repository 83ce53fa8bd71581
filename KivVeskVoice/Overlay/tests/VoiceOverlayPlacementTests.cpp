#include "KivVeskVoice/Overlay/VoiceOverlayPlacement.h"
#include "KivVeskVoice/Overlay/tests/OverlayTestScreens.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv {
namespace {

using test::notchedScreen;
using test::plainScreen;

const VoiceOverlayMetrics kIdle{44, 8, false};
const VoiceOverlayMetrics kListening{128, 24, false};
const VoiceOverlayMetrics kProcessing{64, 20, false};
const VoiceOverlayMetrics kReady{236, 34, true};

TEST(VoiceOverlayPlacementTest, PlacesByTheTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ScreenGeometry oneArea = notchedScreen();
  oneArea.auxiliaryTopRightArea.reset();
  ScreenGeometry halfPointTop = plainScreen();
  halfPointTop.visibleFrame.height = 874.5;

  struct Case {
    const char* name;
    ScreenGeometry screen;
    VoiceOverlayMetrics metrics;
    bool launcher;
    VoiceOverlayPlacement expected;
  };
  const Case cases[] = {
      {"floating: centred, 10 points below the menu bar", plainScreen(), kListening, false,
       {false, 0, 0, {128, 24}, {656, 841}, false}},
      {"halves round away from zero", plainScreen(0, 1441), kListening, false,
       {false, 0, 0, {128, 24}, {657, 841}, false}},
      {"halves round away from zero below zero", plainScreen(-1441, 1441), kListening, false,
       {false, 0, 0, {128, 24}, {-785, 841}, false}},
      {"half a point in y", halfPointTop, kListening, false, {false, 0, 0, {128, 24}, {656, 841}, false}},
      {"too wide: the right-hand limit wins", plainScreen(0, 200), kReady, false,
       {false, 0, 0, {236, 34}, {-44, 831}, false}},
      {"notch: shoulder 11.875 rounds to 12, panel widened to the bridge", notchedScreen(38), kProcessing, false,
       {true, 38, 224, {224, 58}, {644, 924}, false}},
      {"notch: shoulder 6.25 is raised to 8", notchedScreen(20), kProcessing, false,
       {true, 20, 216, {216, 40}, {648, 942}, false}},
      {"notch: shoulder 15.625 is lowered to 12", notchedScreen(50), kProcessing, false,
       {true, 50, 224, {224, 70}, {644, 912}, false}},
      {"notch: a panel wider than the bridge keeps its width", notchedScreen(38), kReady, false,
       {true, 38, 224, {236, 72}, {638, 910}, false}},
      {"notch near the left edge: the left-hand limit", notchedScreen(38, 200, 110), kProcessing, false,
       {true, 38, 224, {224, 58}, {8, 924}, false}},
      {"negative inset counts as 0", notchedScreen(-5), kProcessing, false,
       {true, 0, 216, {216, 20}, {648, 962}, false}},
      {"NaN inset counts as 0", notchedScreen(nan), kProcessing, false,
       {true, 0, 216, {216, 20}, {648, 962}, false}},
      {"launcher hangs below the notch band", notchedScreen(38), kIdle, true,
       {true, 0, 44, {44, 8}, {734, 936}, false}},
      {"launcher without a notch is ordered out", plainScreen(), kIdle, true,
       {false, 0, 0, {44, 8}, {698, 857}, true}},
      {"areas that touch are no notch", notchedScreen(38, 0), kProcessing, false,
       {false, 0, 0, {64, 20}, {724, 914}, false}},
      {"one area alone is no notch", oneArea, kIdle, true, {false, 0, 0, {44, 8}, {734, 926}, true}},
  };
  for (const auto& c : cases) {
    const auto placement = VoiceOverlayPlacement::compute(c.screen, c.metrics, c.launcher);
    ASSERT_TRUE(placement) << c.name;
    EXPECT_EQ(*placement, c.expected) << c.name << ": got origin " << placement->origin.x << ","
                                      << placement->origin.y << " size " << placement->size.width << "x"
                                      << placement->size.height << " bridge " << placement->bridgeWidth;
  }
}

TEST(VoiceOverlayPlacementTest, NoScreenGivesNoPlacement) {
  EXPECT_EQ(VoiceOverlayPlacement::compute(std::nullopt, kListening, false), std::nullopt);
  EXPECT_EQ(VoiceOverlayPlacement::compute(std::nullopt, kIdle, true), std::nullopt);
}

}  // namespace
}  // namespace kiv
