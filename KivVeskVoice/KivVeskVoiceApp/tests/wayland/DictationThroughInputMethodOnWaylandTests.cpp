// Dictation through the input-method route on headless sway: a private IBus daemon, the helper
// installed and enabled as the program's Enable does, and a native GTK 4 window using IBus's
// module whose text view tells assistive technology it is read-only while it takes typing, so
// the program has no accessibility write for it. The recognized text must arrive through the
// helper's engine, and the user's engine must be selected again.
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/InputMethodRouteSetUp.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/WaylandDictationScene.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::IBusDaemon;
using kiv::testing::SwayCompositor;
using kiv::testing::TargetWindow;

class DictationThroughInputMethodOnWaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = SwayCompositor::unavailableReason()) GTEST_SKIP() << *reason;
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    ASSERT_NO_THROW(routed.make(
        [](const auto& makeWindow) { return std::make_unique<WaylandDictationScene>(false, makeWindow); },
        TargetWindow::Toolkit::gtk4, {"--no-accessible-editing"}));
    scene = routed.scene.get();
    ibus = routed.ibus.get();
    ASSERT_EQ(routed.route->enable(), InputMethodCompatibilityService::State::ready) << routed.route->detail();
    ASSERT_NO_THROW(scene->start());
  }

  InputMethodRouteScene<WaylandDictationScene> routed;
  WaylandDictationScene* scene = nullptr;
  IBusDaemon* ibus = nullptr;
};

TEST_F(DictationThroughInputMethodOnWaylandTest, AGtk4FieldWithoutAnAccessibleWriteGetsTheDictationThroughTheHelper) {
  Program& app = *scene->app;
  ASSERT_NO_THROW(scene->focusField("textView", "Notes:  end", 7));
  ASSERT_EQ(scene->dictateInto("textView", "Notes:  end", "The quick brown fox jumps over the lazy dog."),
            "Notes: w1000 end")
      << app.log();
  EXPECT_TRUE(app.logged("Captured verified authenticated input-method target")) << app.log();
  EXPECT_TRUE(ibus->waitForGlobalEngine(IBusDaemon::userEngine, 2s)) << ibus->globalEngine().value_or("none");
  EXPECT_TRUE(scene->screenshot(screenshotFolder() / "input-method-route-gtk4.png"));
  EXPECT_TRUE(app.running());
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace kiv
