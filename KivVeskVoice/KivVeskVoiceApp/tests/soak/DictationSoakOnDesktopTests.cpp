// Fifty dictations in a row with the real program on the desktop scene: every one arrives, and
// the program holds no more descriptors, threads or anonymous memory after the last than after
// the tenth (the first ones open what stays open: the model, the sound server's and the buses'
// connections).
// The long run with its figures is bench/DictationSoakBench.cpp.
#include <gtest/gtest.h>

#include <cstdio>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationSoak.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;

TEST(DictationSoakOnDesktopTest, FiftyDictationsLeakNoDescriptorThreadOrMemory) {
  if (AtspiAccessibilityClient::connectedSessionBus())
    GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
  std::unique_ptr<DictationScene> scene;
  ASSERT_NO_THROW(scene = std::make_unique<DictationScene>());
  ASSERT_NO_THROW(scene->start());
  std::unique_ptr<DictationSoak> soak;
  ASSERT_NO_THROW(soak = std::make_unique<DictationSoak>(*scene));
  const pid_t pid = scene->app->pid();

  constexpr int kWarmUp = 10, kRuns = 50;
  ProcessFigures warm;
  int missed = 0;
  for (int run = 1; run <= kRuns; ++run) {
    if (!soak->dictateOnce()) ++missed;
    if (run == kWarmUp) warm = settledProcessFigures(pid);
  }
  const ProcessFigures last = settledProcessFigures(pid);
  EXPECT_EQ(missed, 0) << scene->app->log();
  // One dictation's leak would show 40 times over; two allows a pooled worker that is still up.
  EXPECT_LE(last.descriptors, warm.descriptors + 2) << warm.descriptors << " -> " << last.descriptors;
  EXPECT_LE(last.threads, warm.threads + 2) << warm.threads << " -> " << last.threads;
  // About 0.2 MiB a dictation once filled the style's picture cache (8 MiB over these 40); what
  // is left is the allocator's own slack.
  EXPECT_LE(last.anonymousKiB, warm.anonymousKiB + 2048) << warm.anonymousKiB << " -> " << last.anonymousKiB;
  std::printf("after dictation %d and %d: descriptors %d -> %d, threads %d -> %d, resident %ld -> %ld KiB, "
              "anonymous %ld -> %ld KiB\n",
              kWarmUp, kRuns, warm.descriptors, last.descriptors, warm.threads, last.threads, warm.residentKiB,
              last.residentKiB, warm.anonymousKiB, last.anonymousKiB);
  EXPECT_EQ(scene->app->stop(), 0);
}

}  // namespace
}  // namespace kiv
