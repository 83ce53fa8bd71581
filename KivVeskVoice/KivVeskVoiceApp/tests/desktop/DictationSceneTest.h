#pragma once
// A test on the dictation scene (DictationScene.h) with the program started; skipped when an
// earlier test of this process holds AT-SPI, which connects once per process. `Base` is
// ::testing::Test or a ::testing::TestWithParam.
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"

namespace kiv::testing::desktop {

template <class Base = ::testing::Test>
class DictationSceneTest : public Base {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    ASSERT_NO_THROW(scene = std::make_unique<DictationScene>());
    ASSERT_NO_THROW(beforeStart());
    ASSERT_NO_THROW(scene->start());
    app = scene->app.get();
  }

  // Runs once the scene's servers are up, before the program starts.
  virtual void beforeStart() {}

  std::unique_ptr<DictationScene> scene;
  Program* app = nullptr;
};

}  // namespace kiv::testing::desktop
