// Which application holds the focus, from sequences of AT-SPI focus and window events as
// applications send them, also late and interleaved.
#include "platform/linux/AtspiFocusHolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

struct FocusStep {
  enum Kind { gained, lost, activated, deactivated, readFromTree, learned } kind;
  std::string busName;
  std::string path;
  std::int32_t process = 0;
};

void play(AtspiFocusHolders& holders, const std::vector<FocusStep>& steps) {
  for (const FocusStep& step : steps) {
    switch (step.kind) {
      case FocusStep::gained:
        holders.focusGained(step.busName, step.path, nullptr);
        break;
      case FocusStep::lost:
        holders.focusLost(step.busName, step.path);
        break;
      case FocusStep::activated:
        holders.windowActivated(step.busName);
        break;
      case FocusStep::deactivated:
        holders.windowDeactivated(step.busName);
        break;
      case FocusStep::readFromTree:
        holders.readFromTree(step.process);
        break;
      case FocusStep::learned:
        holders.learnProcess(step.busName, step.process);
        break;
    }
  }
}

FocusStep gain(std::string bus, std::string path) { return {FocusStep::gained, std::move(bus), std::move(path)}; }
FocusStep lose(std::string bus, std::string path) { return {FocusStep::lost, std::move(bus), std::move(path)}; }
FocusStep activate(std::string bus) { return {FocusStep::activated, std::move(bus), {}}; }
FocusStep deactivate(std::string bus) { return {FocusStep::deactivated, std::move(bus), {}}; }
FocusStep read(std::int32_t process) { return {FocusStep::readFromTree, {}, {}, process}; }
FocusStep learn(std::string bus, std::int32_t process) { return {FocusStep::learned, std::move(bus), {}, process}; }

struct HolderCase {
  const char* name;
  std::vector<FocusStep> steps;
  // Empty: nobody holds the focus.
  std::string busName;
  std::string path;
  std::int32_t process = 0;
};

TEST(AtspiFocusHolders, TheHolderFollowsTheEventsAsApplicationsSendThem) {
  const std::vector<HolderCase> cases = {
      {"a focus read from the tree, by its process", {read(7)}, "", "", 7},
      {"an event replaces the focus read from the tree", {read(7), gain(":1.3", "/a")}, ":1.3", "/a"},
      {"any deactivation may be the read focus's own", {read(7), deactivate(":1.3")}, "", ""},
      {"any loss may be the read focus's own", {read(7), lose(":1.3", "/a")}, "", ""},
      {"the focus moves from application to application",
       {activate(":1.2"), gain(":1.2", "/a"), activate(":1.3"), gain(":1.3", "/b"), deactivate(":1.2")},
       ":1.3",
       "/b"},
      {"a window's activation in the holder keeps its element", {gain(":1.2", "/a"), activate(":1.2")}, ":1.2", "/a"},
      {"the held element's loss ends the focus", {gain(":1.2", "/a"), lose(":1.2", "/a")}, "", ""},
      {"an old element's loss announced after the new one's focus changes nothing",
       {gain(":1.2", "/a"), gain(":1.2", "/b"), lose(":1.2", "/a")},
       ":1.2",
       "/b"},
      {"a lone deactivation leaves nobody", {activate(":1.2"), gain(":1.2", "/a"), deactivate(":1.2")}, "", ""},
      // The two windows of the logs: the second, running late, announces its own earlier move
      // after the first took the focus back, then its window's deactivation.
      {"a late application's deactivation gives the focus back to the one that took it",
       {read(7), activate(":1.3"), gain(":1.3", "/48"), lose(":1.2", "/48"), gain(":1.2", "/49"),
        lose(":1.3", "/48"), gain(":1.3", "/49"), deactivate(":1.3")},
       ":1.2",
       "/49"},
      {"also when the late application first announces its element's loss",
       {activate(":1.3"), gain(":1.3", "/1"), gain(":1.2", "/2"), gain(":1.3", "/3"), lose(":1.3", "/3"),
        deactivate(":1.3")},
       ":1.2",
       "/2"},
      {"the most recent of those that took it meanwhile",
       {activate(":1.3"), gain(":1.3", "/1"), gain(":1.2", "/2"), gain(":1.4", "/3"), gain(":1.3", "/4"),
        deactivate(":1.3")},
       ":1.4",
       "/3"},
      {"but none whose own window was deactivated since",
       {activate(":1.3"), gain(":1.3", "/1"), activate(":1.2"), gain(":1.2", "/2"), gain(":1.3", "/4"),
        deactivate(":1.2"), deactivate(":1.3")},
       "",
       ""},
      {"nor one whose element lost the focus since",
       {activate(":1.3"), gain(":1.3", "/1"), gain(":1.2", "/2"), lose(":1.2", "/2"), gain(":1.3", "/4"),
        deactivate(":1.3")},
       "",
       ""},
      // It may have ended, or the focus may be in a program that sends no events.
      {"nor one that held the focus before the deactivated window was activated",
       {gain(":1.2", "/a"), activate(":1.3"), gain(":1.3", "/b"), deactivate(":1.3")},
       "",
       ""},
      {"nor so for an application that announces no window of its own",
       {gain(":1.2", "/a"), gain(":1.3", "/b"), deactivate(":1.3")},
       "",
       ""},
      {"a late focus from a window already deactivated moves nothing",
       {activate(":1.3"), gain(":1.3", "/1"), gain(":1.2", "/2"), deactivate(":1.3"), gain(":1.3", "/3")},
       ":1.2",
       "/2"},
      {"its window's activation then takes the focus there, with that element",
       {activate(":1.3"), gain(":1.3", "/1"), gain(":1.2", "/2"), deactivate(":1.3"), gain(":1.3", "/3"),
        activate(":1.3")},
       ":1.3",
       "/3"},
      {"the process learned for an application stays with it",
       {activate(":1.3"), learn(":1.3", 30), gain(":1.3", "/1"), gain(":1.2", "/2"), learn(":1.2", 20),
        gain(":1.3", "/3"), deactivate(":1.3")},
       ":1.2",
       "/2",
       20},
  };
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    AtspiFocusHolders holders;
    play(holders, c.steps);
    const auto holder = holders.holder();
    if (c.busName.empty() && c.process == 0) {
      EXPECT_FALSE(holder.has_value());
      continue;
    }
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->busName, c.busName);
    EXPECT_EQ(holder->path, c.path);
    EXPECT_EQ(holder->process, c.process);
  }
}

// The elements are references of the tracker's: the holder's is offered as the next read's
// start, and one whose application lost the focus is let go.
TEST(AtspiFocusHolders, KeepsTheElementsOnlyWhileTheyMayHoldTheFocus) {
  int objects[3] = {};
  const auto element = [&](int i) {
    return AtspiFocusHolders::Element(reinterpret_cast<_AtspiAccessible*>(&objects[i]), [](_AtspiAccessible*) {});
  };
  std::vector<AtspiFocusHolders::Element> elements = {element(0), element(1), element(2)};
  AtspiFocusHolders holders;
  holders.windowActivated(":1.3");
  holders.focusGained(":1.3", "/0", elements[0]);
  holders.focusGained(":1.2", "/1", elements[1]);
  holders.focusGained(":1.3", "/2", elements[2]);
  EXPECT_EQ(holders.holder()->element, elements[2]);
  EXPECT_EQ(elements[0].use_count(), 1);

  holders.windowDeactivated(":1.3");
  EXPECT_EQ(holders.holder()->element, elements[1]);
  EXPECT_EQ(elements[2].use_count(), 1);
  // The tree names another process: the element stays only as where the next read starts.
  holders.readFromTree(99);
  EXPECT_EQ(holders.holder()->element, elements[1]);
  holders.forget();
  EXPECT_EQ(elements[1].use_count(), 1);
}

// Applications come and go over days; what is kept of them stays bounded, and the latest are
// still there for the fallback.
TEST(AtspiFocusHolders, ManyApplicationsLeaveTheLatestKnown) {
  AtspiFocusHolders holders;
  for (int i = 0; i < 500; ++i) {
    const std::string bus = ":1." + std::to_string(100 + i);
    holders.windowActivated(bus);
    holders.focusGained(bus, "/x", nullptr);
    holders.windowDeactivated(bus);
  }
  play(holders, {activate(":1.3"), gain(":1.3", "/1"), gain(":1.2", "/2"), gain(":1.3", "/3"), deactivate(":1.3")});
  ASSERT_TRUE(holders.holder().has_value());
  EXPECT_EQ(holders.holder()->busName, ":1.2");
}

}  // namespace
}  // namespace kiv
