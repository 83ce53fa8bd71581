#include "KivVeskVoice/HotKeysInsertion/TISKeyboardLayoutTranslator.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/sim/SimulatedKeyboardLayout.h"

namespace kiv {
namespace {

using Sim = SimulatedKeyboardLayout::Layout;
using Names = XkbKeyboardLayout::Names;


// The same expectations hold for the simulated layouts and for the ones xkbcommon compiles
// from the system's layout data: keys match by position.
class TranslatorOnEveryBackEnd : public ::testing::TestWithParam<int> {};

std::unique_ptr<KeyboardLayout> makeLayout(int backEnd, Sim sim, Names names) {
  if (backEnd == 0) return std::make_unique<SimulatedKeyboardLayout>(sim);
  auto layout = std::make_unique<XkbKeyboardLayout>(names);
  EXPECT_TRUE(layout->hasLayout()) << names.layout << " " << names.variant;
  return layout;
}

TEST_P(TranslatorOnEveryBackEnd, FindsTheKeyThatTypesACharacter) {
  auto us = makeLayout(GetParam(), Sim::us, {.layout = "us", .variant = ""});
  auto dvorak = makeLayout(GetParam(), Sim::usDvorak, {.layout = "us", .variant = "dvorak"});
  auto french = makeLayout(GetParam(), Sim::french, {.layout = "fr", .variant = ""});
  TISKeyboardLayoutTranslator onUs(*us), onDvorak(*dvorak), onFrench(*french);

  EXPECT_EQ(onUs.unmodifiedKeyCode("v"), 9);
  EXPECT_EQ(onUs.unmodifiedKeyCode("V"), 9);  // the target is lower-cased
  EXPECT_EQ(onDvorak.unmodifiedKeyCode("v"), 47);
  EXPECT_EQ(onDvorak.unmodifiedKeyCode("V"), 47);
  EXPECT_EQ(onUs.unmodifiedKeyCode("a"), 0);
  EXPECT_EQ(onFrench.unmodifiedKeyCode("a"), 12);
  EXPECT_EQ(onFrench.unmodifiedKeyCode("q"), 0);
  // Lower-cased and composed on both sides.
  EXPECT_EQ(onFrench.unmodifiedKeyCode("É"), 19);
  EXPECT_EQ(onFrench.unmodifiedKeyCode("e\u0301"), 19);

  EXPECT_EQ(onUs.unmodifiedKeyCode("A"), 0);
  EXPECT_EQ(onUs.unmodifiedKeyCode("é"), std::nullopt);  // no key types it unmodified
  EXPECT_EQ(onUs.unmodifiedKeyCode("!"), std::nullopt);  // needs Shift
  EXPECT_EQ(onUs.unmodifiedKeyCode(""), std::nullopt);
}

TEST_P(TranslatorOnEveryBackEnd, LabelsOfKeys) {
  auto us = makeLayout(GetParam(), Sim::us, {.layout = "us", .variant = ""});
  auto french = makeLayout(GetParam(), Sim::french, {.layout = "fr", .variant = ""});
  TISKeyboardLayoutTranslator onUs(*us), onFrench(*french);
  EXPECT_EQ(onUs.unmodifiedLabel(0), "a");
  EXPECT_EQ(onFrench.unmodifiedLabel(0), "q");
  EXPECT_EQ(onFrench.unmodifiedLabel(13), "z");
  EXPECT_EQ(onFrench.unmodifiedLabel(33), "^");  // a dead key types its spacing accent
  EXPECT_EQ(onUs.unmodifiedLabel(49), " ");
  EXPECT_EQ(onUs.unmodifiedLabel(63), std::nullopt);   // Function: no key on this keyboard
  EXPECT_EQ(onUs.unmodifiedLabel(128), std::nullopt);  // past the keyboard
}

INSTANTIATE_TEST_SUITE_P(Layouts, TranslatorOnEveryBackEnd, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Simulated" : "Xkbcommon"; });

TEST(TISKeyboardLayoutTranslatorTest, NoLayoutMeansNoLabelAndNoKey) {
  SimulatedKeyboardLayout none(Sim::none);
  XkbKeyboardLayout broken(Names{.layout = "no-such-layout", .variant = ""});
  EXPECT_FALSE(broken.hasLayout());
  for (const KeyboardLayout* layout : {static_cast<const KeyboardLayout*>(&none), static_cast<const KeyboardLayout*>(&broken)}) {
    TISKeyboardLayoutTranslator translator(*layout);
    EXPECT_EQ(translator.unmodifiedLabel(9), std::nullopt);
    EXPECT_EQ(translator.unmodifiedKeyCode("v"), std::nullopt);
  }
}

TEST(TISKeyboardLayoutTranslatorTest, FollowsTheSelectedLayout) {
  SimulatedKeyboardLayout layout(Sim::us);
  TISKeyboardLayoutTranslator translator(layout);
  int changes = 0;
  auto connection = layout.selectionChanged().connect([&] { ++changes; });
  EXPECT_EQ(translator.unmodifiedKeyCode("v"), 9);
  layout.select(Sim::usDvorak);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(translator.unmodifiedKeyCode("v"), 47);
}

}  // namespace
}  // namespace kiv
