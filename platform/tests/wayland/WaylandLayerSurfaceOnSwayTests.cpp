// The overlay's layer surface on a real compositor (a private headless sway, run as an
// unprivileged user): its picture shows at its place above a focused program, which keeps the
// focus; it goes when hidden and moves with its place; a stopped compositor keeps no caller
// waiting; and without a compositor it says it is unavailable.
#include "platform/linux/WaylandLayerSurface.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/SwayCompositor.h"
#include "testsupport/VirtualPointer.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using testing::SwayCompositor;

bool layerWaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// An opaque picture of one colour (0xRRGGBB).
WaylandLayerSurface::Frame solidFrame(int left, int top, int width, int height, std::uint32_t rgb) {
  WaylandLayerSurface::Frame frame{width, height, left, top, false, {}};
  frame.pixels.assign(std::size_t(width) * std::size_t(height), 0xFF000000u | rgb);
  return frame;
}

// How many pixels of the rectangle have the colour.
int pixelsOf(const SwayCompositor::Pixels& shot, int left, int top, int width, int height, std::uint32_t rgb) {
  int n = 0;
  for (int y = top; y < top + height && y < shot.height; ++y)
    for (int x = left; x < left + width && x < shot.width; ++x) n += shot.at(x, y) == rgb ? 1 : 0;
  return n;
}

constexpr std::uint32_t kCardColour = 0x2060C0;

class WaylandLayerSurfaceOnSwayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = SwayCompositor::unavailableReason()) GTEST_SKIP() << *reason;
    ASSERT_NO_THROW(session = std::make_unique<testing::DesktopSession>(
                        testing::DesktopSession::Options{.accessibilityBus = false, .xServer = false}));
    ASSERT_NO_THROW(sway = std::make_unique<SwayCompositor>(session->folder() / "sway", ""));
  }
  void TearDown() override {
    if (terminal > 0) testing::endProcessTree(terminal);
    sway.reset();
    session.reset();
  }

  std::unique_ptr<WaylandLayerSurface> makeSurface() {
    return std::make_unique<WaylandLayerSurface>(
        [this](WaylandLayerSurface::Availability a) {
          availability = a;
          reports.fetch_add(1);
        },
        nullptr);
  }

  // The colour's pixels in the rectangle once the compositor shows `expected` of them.
  int shown(int left, int top, int width, int height, int expected) {
    int n = -1;
    layerWaitUntil(
        [&] {
          auto shot = sway->pixels();
          n = shot ? pixelsOf(*shot, left, top, width, height, kCardColour) : -1;
          return n == expected;
        },
        5000ms);
    return n;
  }

  std::unique_ptr<testing::DesktopSession> session;
  std::unique_ptr<SwayCompositor> sway;
  std::atomic<WaylandLayerSurface::Availability> availability{WaylandLayerSurface::Availability::unknown};
  std::atomic<int> reports{0};
  pid_t terminal = -1;
};

TEST_F(WaylandLayerSurfaceOnSwayTest, ThePictureShowsAboveTheFocusedProgramAtItsPlaceAndGoesWhenHidden) {
  // A real program with the focus, filling the output (sway tiles it).
  if (testing::runCommand({"sh", "-c", "command -v foot"}).status == 0) {
    terminal = testing::startCommand({"foot", "sh"});
    ASSERT_TRUE(layerWaitUntil([&] { return sway->focusedProcess() == terminal; }, 20000ms));
  }
  auto surface = makeSurface();
  ASSERT_TRUE(layerWaitUntil([&] { return reports.load() == 1; }, 5000ms));
  EXPECT_EQ(availability.load(), WaylandLayerSurface::Availability::available);

  surface->show(solidFrame(40, 30, 120, 50, kCardColour));
  EXPECT_EQ(shown(40, 30, 120, 50, 120 * 50), 120 * 50);
  // Nothing of it outside its place.
  EXPECT_EQ(shown(0, 0, 40, 30, 0), 0);
  EXPECT_EQ(shown(160, 80, 40, 40, 0), 0);
  if (terminal > 0) {
    EXPECT_EQ(sway->focusedProcess(), terminal);
  }

  // A new place and size: it moves, and nothing is left at the old one.
  surface->show(solidFrame(300, 200, 60, 20, kCardColour));
  EXPECT_EQ(shown(300, 200, 60, 20, 60 * 20), 60 * 20);
  EXPECT_EQ(shown(40, 30, 120, 50, 0), 0);

  surface->hide();
  EXPECT_EQ(shown(300, 200, 60, 20, 0), 0);
  // Shown again after hiding: a new surface.
  surface->show(solidFrame(10, 10, 30, 30, kCardColour));
  EXPECT_EQ(shown(10, 10, 30, 30, 30 * 30), 30 * 30);
  if (terminal > 0) {
    EXPECT_EQ(sway->focusedProcess(), terminal);
  }
  EXPECT_EQ(reports.load(), 1);
}

// A panel of the desktop at the top (sway's own bar): the picture's place counts from below it,
// as the indicator's place on X11 counts from the area the panels leave free.
TEST_F(WaylandLayerSurfaceOnSwayTest, ThePlaceCountsFromBelowTheDesktopsPanel) {
  sway.reset();
  ASSERT_NO_THROW(sway = std::make_unique<SwayCompositor>(session->folder() / "sway-bar",
                                                          "bar {\n  position top\n  status_command none\n}\n"));
  auto surface = makeSurface();
  ASSERT_TRUE(layerWaitUntil([&] { return reports.load() == 1; }, 5000ms));
  // Where the bar ends: the first row from the top whose middle pixel is not the bar's.
  int barHeight = 0;
  ASSERT_TRUE(layerWaitUntil(
      [&] {
        auto shot = sway->pixels();
        if (!shot) return false;
        const std::uint32_t bar = shot->at(shot->width / 2, 0);
        int y = 0;
        while (y < shot->height / 2 && shot->at(shot->width / 2, y) == bar) ++y;
        barHeight = y;
        return barHeight > 5 && barHeight < shot->height / 2;
      },
      10000ms));
  surface->show(solidFrame(40, 0, 120, 30, kCardColour));
  EXPECT_EQ(shown(40, barHeight, 120, 30, 120 * 30), 120 * 30) << "bar height " << barHeight;
  EXPECT_EQ(shown(40, 0, 120, barHeight, 0), 0);
}

// A surface that takes the pointer hears it at its place and hears its click; one that does not
// lets it through to the window below.
TEST_F(WaylandLayerSurfaceOnSwayTest, ASurfaceThatTakesThePointerHearsItsClickAndOtherwiseLetsItThrough) {
  std::mutex mutex;
  std::vector<WaylandLayerSurface::PointerEvent> events;
  const auto kinds = [&] {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& e : events) out += "emlpr"[int(e.kind)];
    return out;
  };
  const auto shot = sway->pixels();
  ASSERT_TRUE(shot);
  // The seat has a pointer before the surface's connection asks for one.
  std::unique_ptr<testing::VirtualPointer> pointer;
  ASSERT_NO_THROW(pointer = std::make_unique<testing::VirtualPointer>(shot->width, shot->height));
  pointer->moveTo(600, 500);
  auto surface = std::make_unique<WaylandLayerSurface>(
      [this](WaylandLayerSurface::Availability) { reports.fetch_add(1); },
      [&](const WaylandLayerSurface::PointerEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
      });
  ASSERT_TRUE(layerWaitUntil([&] { return reports.load() == 1; }, 5000ms));

  auto frame = solidFrame(100, 100, 80, 40, kCardColour);
  frame.takesPointer = true;
  surface->show(frame);
  ASSERT_EQ(shown(100, 100, 80, 40, 80 * 40), 80 * 40);
  pointer->moveTo(120, 110);
  pointer->click();
  // e: entered, m: moved, p: pressed, r: released, l: left.
  EXPECT_TRUE(layerWaitUntil([&] { return kinds().find("pr") != std::string::npos; }, 5000ms)) << kinds();
  EXPECT_EQ(kinds().front(), 'e') << kinds();
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(events.empty());
    EXPECT_NEAR(events.back().x, 20, 1);
    EXPECT_NEAR(events.back().y, 10, 1);
  }
  pointer->moveTo(600, 500);
  EXPECT_TRUE(layerWaitUntil([&] { return kinds().ends_with("l"); }, 5000ms)) << kinds();

  // Letting the pointer through: moving over it and clicking reach nobody here.
  frame.takesPointer = false;
  frame.left = 300;
  surface->show(frame);
  ASSERT_EQ(shown(300, 100, 80, 40, 80 * 40), 80 * 40);
  const std::string before = kinds();
  pointer->moveTo(320, 110);
  pointer->click();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(kinds(), before);
}

// Shows and hides in quick succession, in every order the overlay makes them (a panel shown
// again while its first picture is still on its way, hidden and shown again in one breath):
// whatever the timing, the last call decides what shows.
TEST_F(WaylandLayerSurfaceOnSwayTest, QuickShowsAndHidesEndWithTheLastCallsPicture) {
  auto surface = makeSurface();
  ASSERT_TRUE(layerWaitUntil([&] { return reports.load() == 1; }, 5000ms));
  const auto big = [] { return solidFrame(40, 30, 120, 50, kCardColour); };
  const auto small = [] { return solidFrame(40, 30, 60, 20, kCardColour); };
  struct Case {
    const char* name;
    // Run with the surface hidden and nothing on its way; ends with `small` shown.
    std::function<void(WaylandLayerSurface&)> calls;
  };
  const std::vector<Case> cases = {
      {"shown twice at once", [&](WaylandLayerSurface& s) { s.show(big()); s.show(small()); }},
      {"shown twice a few ms apart",
       [&](WaylandLayerSurface& s) { s.show(big()); std::this_thread::sleep_for(3ms); s.show(small()); }},
      {"the same picture twice", [&](WaylandLayerSurface& s) { s.show(small()); s.show(small()); }},
      {"the same picture a few ms apart",
       [&](WaylandLayerSurface& s) { s.show(small()); std::this_thread::sleep_for(3ms); s.show(small()); }},
      {"shown, hidden, shown", [&](WaylandLayerSurface& s) { s.show(big()); s.hide(); s.show(small()); }},
      {"shown, hidden, shown a few ms apart",
       [&](WaylandLayerSurface& s) {
         s.show(big());
         std::this_thread::sleep_for(3ms);
         s.hide();
         std::this_thread::sleep_for(3ms);
         s.show(small());
       }},
      {"hidden and shown again once it showed",
       [&](WaylandLayerSurface& s) {
         s.show(big());
         layerWaitUntil([&] { return s.committedFrames() > 0; }, 5000ms);
         s.hide();
         s.show(small());
       }},
      {"hidden and shown again a few ms after it showed",
       [&](WaylandLayerSurface& s) {
         s.show(small());
         layerWaitUntil([&] { return s.committedFrames() > 0; }, 5000ms);
         std::this_thread::sleep_for(3ms);
         s.hide();
         std::this_thread::sleep_for(3ms);
         s.show(small());
       }},
  };
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      c.calls(*surface);
      EXPECT_EQ(shown(40, 30, 60, 20, 60 * 20), 60 * 20);
      EXPECT_EQ(shown(100, 50, 60, 30, 0), 0);
      surface->hide();
      EXPECT_EQ(shown(40, 30, 120, 50, 0), 0);
    }
  }
}

TEST_F(WaylandLayerSurfaceOnSwayTest, AStoppedCompositorKeepsNoCallerWaiting) {
  auto surface = makeSurface();
  ASSERT_TRUE(layerWaitUntil([&] { return reports.load() == 1; }, 5000ms));
  surface->show(solidFrame(40, 30, 120, 50, kCardColour));
  ASSERT_TRUE(layerWaitUntil([&] { return surface->committedFrames() > 0; }, 5000ms));

  // Many pictures while nobody reads them: the caller hands each over and goes on, and the
  // surface holds the newest back until the compositor gives a buffer back.
  ASSERT_EQ(::kill(sway->pid(), SIGSTOP), 0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) surface->show(solidFrame(40 + i, 30, 120, 50, kCardColour));
  // Spaced out, so that each one reaches the surface's thread.
  for (int i = 0; i < 20; ++i) {
    surface->show(solidFrame(40 + i, 30, 120, 50, kCardColour));
    std::this_thread::sleep_for(10ms);
  }
  surface->show(solidFrame(300, 200, 60, 20, kCardColour));
  // Far below any wait for the compositor; generous for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // Once it goes on, the newest picture shows, and the connection held.
  ASSERT_EQ(::kill(sway->pid(), SIGCONT), 0);
  EXPECT_EQ(shown(300, 200, 60, 20, 60 * 20), 60 * 20);
  EXPECT_EQ(shown(40, 30, 400, 50, 0), 0);
  EXPECT_EQ(surface->availability(), WaylandLayerSurface::Availability::available);

  // Its end does not wait for a stopped compositor either.
  ASSERT_EQ(::kill(sway->pid(), SIGSTOP), 0);
  const auto ending = std::chrono::steady_clock::now();
  surface.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - ending, 3s);
  ASSERT_EQ(::kill(sway->pid(), SIGCONT), 0);

  // The compositor goes on, and a new surface works.
  reports = 0;
  surface = makeSurface();
  ASSERT_TRUE(layerWaitUntil([&] { return reports.load() == 1; }, 5000ms));
  surface->show(solidFrame(200, 100, 50, 50, kCardColour));
  EXPECT_EQ(shown(200, 100, 50, 50, 50 * 50), 50 * 50);
}

TEST_F(WaylandLayerSurfaceOnSwayTest, WithoutACompositorItSaysItIsUnavailable) {
  testing::ScopedEnvironment environment;
  environment.set("WAYLAND_DISPLAY", "kivvoice-no-such-display");
  auto surface = makeSurface();
  ASSERT_TRUE(layerWaitUntil([&] { return reports.load() == 1; }, 5000ms));
  EXPECT_EQ(availability.load(), WaylandLayerSurface::Availability::unavailable);
  EXPECT_EQ(surface->availability(), WaylandLayerSurface::Availability::unavailable);
  // Showing then does nothing and costs nothing.
  surface->show(solidFrame(0, 0, 10, 10, kCardColour));
  EXPECT_EQ(surface->committedFrames(), 0u);
}

}  // namespace
}  // namespace kiv
