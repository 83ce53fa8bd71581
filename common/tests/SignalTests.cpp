#include "common/Signal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv {
namespace {

// A minimal owner of published state, as services publish theirs.
struct Model {
  int state = 0;
  Signal<int> changed;
  void set(int v) {
    state = v;
    changed.emit(v);
  }
};

TEST(Signal, SlotsSeeTheNewStateAndStopHearingWhenTheirConnectionEnds) {
  Model model;
  std::vector<std::string> seen;
  auto a = model.changed.connect([&](int v) { seen.push_back("a" + std::to_string(model.state) + std::to_string(v)); });
  {
    auto b = model.changed.connect([&](int v) { seen.push_back("b" + std::to_string(v)); });
    model.set(1);
  }
  model.set(2);
  a.disconnect();
  EXPECT_FALSE(a.connected());
  model.set(3);
  EXPECT_EQ(seen, (std::vector<std::string>{"a11", "b1", "a22"}));
  EXPECT_EQ(model.changed.slotCount(), 0u);
}

TEST(Signal, SlotsMayChangeConnectionsDuringAnEmission) {
  Signal<> signal;
  std::vector<std::string> seen;
  Connection second;
  std::optional<Connection> added;
  auto first = signal.connect([&] {
    seen.push_back("first");
    second.disconnect();  // not called in this emission any more
    if (!added) added = signal.connect([&] { seen.push_back("added"); });
  });
  second = signal.connect([&] { seen.push_back("second"); });
  signal.emit();
  signal.emit();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "first", "added"}));
}

TEST(Signal, ConnectionOutlivingItsSignalIsHarmless) {
  Connection c;
  {
    Signal<std::string> s;
    c = s.connect([](const std::string&) {});
    EXPECT_TRUE(c.connected());
  }
  EXPECT_FALSE(c.connected());
  c.disconnect();
}

}  // namespace
}  // namespace kiv
