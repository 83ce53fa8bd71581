#include "textcore/VoiceTextInsertionStrategyPolicy.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using enum VoiceTextInsertionStrategy;

struct StrategyCase {
  const char* name;
  bool settable, reliable, inputMethod, paste, frontmost;
  std::optional<VoiceTextInsertionStrategy> expected;
};

TEST(VoiceTextInsertionStrategyPolicy, TakesTheFirstEligibleRoute) {
  const StrategyCase cases[] = {
      {"nothing eligible", false, false, false, false, false, std::nullopt},
      {"settable web content is not written directly", true, false, false, false, false, std::nullopt},
      {"reliable but not settable", false, true, false, false, false, std::nullopt},
      {"not settable falls to paste", false, true, false, true, false, compatibilityPaste},
      {"every route eligible", true, true, true, true, true, accessibilitySelectedText},
      {"input method before frontmost paste", false, false, true, false, true, authenticatedInputMethod},
      {"web content falls to input method", true, false, true, true, true, authenticatedInputMethod},
      {"paste before frontmost paste", false, false, false, true, true, compatibilityPaste},
      {"frontmost paste last", false, false, false, false, true, frontmostApplicationPaste},
  };
  for (const StrategyCase& c : cases) {
    EXPECT_EQ(VoiceTextInsertionStrategyPolicy::choose(c.settable, c.reliable, c.inputMethod, c.paste, c.frontmost),
              c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace kiv
