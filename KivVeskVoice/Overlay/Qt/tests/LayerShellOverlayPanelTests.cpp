// The Wayland panel where the compositor cannot give it a layer surface (here: no compositor at
// all, offscreen Qt): the popup panel shows it, and every setting reaches the panel that keeps
// the state. The layer surface itself is tested on a real sway (platform_wayland_tests, and the
// program's scenes in app_wayland_tests).
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/Overlay/Qt/LayerShellOverlayPanel.h"
#include "platform/sim/SimulatedAccessibilityDisplaySettings.h"
#include "testsupport/ScopedEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(LayerShellOverlayPanelWithoutLayerShell, ThePopupShowsThePanelWithEverySetting) {
  testing::offscreenApplication();
  testing::ScopedEnvironment environment;
  environment.set("WAYLAND_DISPLAY", "kivvoice-no-such-display");
  VoiceOverlayState model;
  SimulatedAccessibilityDisplaySettings settings;
  auto popup = std::make_unique<QtOverlayPanel>(OverlayPanelConfiguration{{128, 24}, false, true}, model, [] {},
                                                settings);
  QtOverlayPanel& inner = *popup;
  LayerShellOverlayPanel panel(std::move(popup));
  // The compositor's answer comes through the event loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.usesLayerSurface(); }, 5000));

  panel.setContentSize({205, 34});
  panel.setOrigin({100, 200});
  panel.setAlpha(0.5);
  panel.setIgnoresMouseEvents(false);
  panel.setHasShadow(true);
  EXPECT_EQ(inner.contentSize(), (OverlaySize{205, 34}));
  EXPECT_EQ(inner.origin(), (OverlayPoint{100, 200}));
  EXPECT_EQ(inner.alpha(), 0.5);
  EXPECT_FALSE(inner.ignoresMouseEvents());
  EXPECT_TRUE(inner.hasShadow());
  EXPECT_EQ(panel.contentSize(), inner.contentSize());
  EXPECT_EQ(&panel.view(), &inner.view());

  panel.orderFront();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_TRUE(inner.isVisible());
  panel.orderOut();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_FALSE(inner.isVisible());

  // The entrance runs in the popup and ends where it was sent.
  panel.orderFront();
  panel.animateEntrance({100, 180}, 1, 0.05);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !inner.isEntranceRunning(); }, 5000));
  EXPECT_EQ(panel.origin(), (OverlayPoint{100, 180}));
  EXPECT_EQ(panel.alpha(), 1);
}

}  // namespace
}  // namespace kiv
