#include "KivVeskVoice/Overlay/VoiceOverlayChromeShape.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Path = std::vector<ChromePathCommand>;

TEST(VoiceOverlayChromeShape, AFloatingPanelIsOneRoundedRectangle) {
  const VoiceOverlayChromeShape pill{12, false, 0, 0, 0};
  EXPECT_EQ(pill.path({0, 0, 128, 24}), (Path{ChromeRoundedRect{{0, 0, 128, 24}, 12}, ChromeClose{}}));
  // Insetting moves the edges in and shrinks the radius; it never goes below 0.
  EXPECT_EQ(pill.inset(0.5).path({0, 0, 128, 24}),
            (Path{ChromeRoundedRect{{0.5, 0.5, 127, 23}, 11.5}, ChromeClose{}}));
  EXPECT_EQ(pill.inset(20).inset(0).insetAmount, 20);
  EXPECT_EQ(VoiceOverlayChromeShape({2, false, 0, 0, 5}).path({0, 0, 40, 20}),
            (Path{ChromeRoundedRect{{5, 5, 30, 10}, 0}, ChromeClose{}}));
}

TEST(VoiceOverlayChromeShape, TheNotchOutlineHangsAsABandAndFlaresThroughShoulders) {
  // A 300 × 72 frame, 38 points of top extension, a 220-point bridge, corner radius 12.
  const VoiceOverlayChromeShape notch{12, true, 220, 38, 0};
  // L = 40, R' = 260; b = 12; s = 38; f = min(72 − 12 − 38, 6) = 6; e = 44; t = 2.
  const Path expected = {
      ChromeMoveTo{{42, 0}},
      ChromeLineTo{{258, 0}},
      ChromeQuadTo{{260, 0}, {260, 2}},
      ChromeLineTo{{260, 38}},
      ChromeCubicTo{{260, 38 + 0.42 * 6}, {300, 44 - 0.42 * 6}, {300, 44}},
      ChromeLineTo{{300, 60}},
      ChromeQuadTo{{300, 72}, {288, 72}},
      ChromeLineTo{{12, 72}},
      ChromeQuadTo{{0, 72}, {0, 60}},
      ChromeLineTo{{0, 44}},
      ChromeCubicTo{{0, 44 - 0.42 * 6}, {40, 38 + 0.42 * 6}, {40, 38}},
      ChromeLineTo{{40, 2}},
      ChromeQuadTo{{40, 0}, {42, 0}},
      ChromeClose{},
  };
  EXPECT_EQ(notch.path({0, 0, 300, 72}), expected);
}

int cubicCount(const Path& path) {
  int n = 0;
  for (const auto& command : path) n += std::holds_alternative<ChromeCubicTo>(command);
  return n;
}

TEST(VoiceOverlayChromeShape, BridgeEdgeCases) {
  const ChromeRect frame{0, 0, 300, 72};
  // A bridge as wide as the frame, or one of 0 (the full width), has no shoulder curves.
  EXPECT_EQ(cubicCount(VoiceOverlayChromeShape{12, true, 300, 38, 0}.path(frame)), 0);
  EXPECT_EQ(cubicCount(VoiceOverlayChromeShape{12, true, 500, 38, 0}.path(frame)), 0);
  const Path full = VoiceOverlayChromeShape{12, true, 0, 38, 0}.path(frame);
  EXPECT_EQ(cubicCount(full), 0);
  EXPECT_EQ(std::get<ChromeMoveTo>(full.front()).to, (ChromePoint{2, 0}));

  // Shoulder space below 0 (the extension reaches past the bottom corners): no flare, the
  // shoulder line stops at the corners.
  const Path noFlare = VoiceOverlayChromeShape{12, true, 220, 80, 0}.path(frame);
  ASSERT_EQ(cubicCount(noFlare), 2);
  const auto& right = std::get<ChromeCubicTo>(noFlare[4]);
  EXPECT_EQ(std::get<ChromeLineTo>(noFlare[3]).to, (ChromePoint{260, 60}));
  EXPECT_EQ(right.control1, (ChromePoint{260, 60}));
  EXPECT_EQ(right.to, (ChromePoint{300, 60}));
}

}  // namespace
}  // namespace kiv
