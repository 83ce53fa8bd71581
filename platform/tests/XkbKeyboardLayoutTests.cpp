#include "platform/linux/XkbKeyboardLayout.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>
// The XKB protocol header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <chrono>
#include <cstdlib>

#include "testsupport/XvfbServer.h"

namespace kiv {
namespace {

using Names = XkbKeyboardLayout::Names;

TEST(XkbKeyboardLayoutTest, CompiledFromNamesWithoutADisplay) {
  XkbKeyboardLayout us(Names{.layout = "us", .variant = ""});
  XkbKeyboardLayout french(Names{.layout = "fr", .variant = ""});
  XkbKeyboardLayout german(Names{.layout = "de", .variant = ""});
  ASSERT_TRUE(us.hasLayout());
  EXPECT_FALSE(us.isConnected());
  EXPECT_EQ(us.translateUnmodified(0), "a");
  EXPECT_EQ(us.translateUnmodified(36), "\r");           // Return
  EXPECT_EQ(us.translateUnmodified(122), std::nullopt);  // F1 types nothing
  EXPECT_EQ(french.translateUnmodified(0), "q");
  EXPECT_EQ(french.translateUnmodified(33), "^");        // dead circumflex alone
  EXPECT_EQ(german.translateUnmodified(16), "z");        // Y and Z swap
  EXPECT_EQ(german.translateUnmodified(27), "ß");
  EXPECT_EQ(german.translateUnmodified(24), "\u00B4");   // dead acute alone
  EXPECT_EQ(us.fileDescriptor(), -1);
}

TEST(XkbKeyboardLayoutTest, NoServerMeansNoLayout) {
  const char* saved = std::getenv("DISPLAY");
  std::string restore = saved ? saved : "";
  unsetenv("DISPLAY");
  auto noDisplay = XkbKeyboardLayout::connect();
  if (!restore.empty()) setenv("DISPLAY", restore.c_str(), 1);
  EXPECT_FALSE(noDisplay->hasLayout());
  EXPECT_EQ(noDisplay->translateUnmodified(9), std::nullopt);
  noDisplay->dispatchPendingEvents();  // harmless

  auto unreachable = XkbKeyboardLayout::connect(":65000");
  EXPECT_FALSE(unreachable->hasLayout());
  EXPECT_FALSE(unreachable->isConnected());
}

// Reads the server's announcements until `done` holds, for at most 10 s.
template <class Done>
bool dispatchUntil(XkbKeyboardLayout& layout, Done&& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{layout.fileDescriptor(), POLLIN, 0};
    poll(&p, 1, 100);
    layout.dispatchPendingEvents();
  }
  return done();
}

class XkbKeyboardLayoutOnServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.isRunning()) << "Xvfb did not start";
    ASSERT_EQ(runProgram("setxkbmap", {"-display", server.display(), "-layout", "us"}), 0);
    layout = XkbKeyboardLayout::connect(server.display());
    ASSERT_TRUE(layout->isConnected());
    ASSERT_TRUE(layout->hasLayout());
    connection = layout->selectionChanged().connect([this] { ++changes; });
  }

  XvfbServer server;
  std::unique_ptr<XkbKeyboardLayout> layout;
  Connection connection;
  int changes = 0;
};

TEST_F(XkbKeyboardLayoutOnServerTest, FollowsTheServersKeymap) {
  EXPECT_EQ(layout->translateUnmodified(9), "v");
  ASSERT_EQ(runProgram("setxkbmap", {"-display", server.display(), "-layout", "us", "-variant", "dvorak"}), 0);
  ASSERT_TRUE(dispatchUntil(*layout, [&] { return layout->translateUnmodified(47) == "v"; }));
  EXPECT_GE(changes, 1);
  EXPECT_EQ(layout->translateUnmodified(9), "k");
}

TEST_F(XkbKeyboardLayoutOnServerTest, FollowsTheSelectedLayoutGroup) {
  ASSERT_EQ(runProgram("setxkbmap", {"-display", server.display(), "-layout", "us,fr"}), 0);
  ASSERT_TRUE(dispatchUntil(*layout, [&] { return changes > 0; }));
  EXPECT_EQ(layout->translateUnmodified(0), "a");
  int beforeSwitch = changes;

  // Another client locks the second group, as a layout switcher does.
  xcb_connection_t* switcher = xcb_connect(server.display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(switcher));
  xcb_xkb_use_extension_reply_t* use =
      xcb_xkb_use_extension_reply(switcher, xcb_xkb_use_extension(switcher, 1, 0), nullptr);
  ASSERT_NE(use, nullptr);
  std::free(use);
  xcb_xkb_latch_lock_state(switcher, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, XCB_XKB_GROUP_2, 0, 0, 0);
  xcb_flush(switcher);
  EXPECT_TRUE(dispatchUntil(*layout, [&] { return layout->translateUnmodified(0) == "q"; }));
  xcb_disconnect(switcher);
  EXPECT_GT(changes, beforeSwitch);
}

}  // namespace
}  // namespace kiv
