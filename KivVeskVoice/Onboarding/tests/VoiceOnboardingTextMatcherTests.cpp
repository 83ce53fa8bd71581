#include "KivVeskVoice/Onboarding/VoiceOnboardingTextMatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

TEST(VoiceOnboardingTextMatcher, ContainmentOnWholeClustersByCanonicalEquivalence) {
  struct Case {
    std::string name, field, needle;
    bool contains;
  };
  const std::vector<Case> cases = {
      {"plain", "say hello there.", "hello there", true},
      {"empty needle", "abc", "", true},
      {"needle longer than the field", "ab", "abc", false},
      {"case-sensitive", "Hello", "hello", false},
      {"sharp s is not ss", "stra\u00DFe", "strasse", false},
      {"compatibility forms stay apart", "\uFB01ne", "fine", false},
      {"mark order is canonical", "x e\u0323\u0301 y", "e\u0301\u0323", true},
      {"precomposed mark against decomposed", "x \u1EB9\u0301 y", "e\u0323\u0301", true},
      {"a letter without its mark", "caf\u00E9", "cafe", false},
      {"a needle that starts with a mark", "cafe\u0301", "\u0301", false},
      {"Hangul syllable against its jamo", "\uD55C\uAD6D\uC5B4", "\u1112\u1161\u11AB", true},
      {"a leading jamo alone is inside the syllable", "\uD55C\uAD6D", "\u1112", false},
      {"one person of a family emoji", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468", false},
      {"the whole family emoji", "hi \U0001F468\u200D\U0001F469\u200D\U0001F467!", "\U0001F468\u200D\U0001F469\u200D\U0001F467", true},
      {"a later whole-cluster occurrence", "e\u0301 e", "e", true},
      {"Japanese", "\u4ECA\u65E5\u306F\u6674\u308C\u3067\u3059\u3002", "\u6674\u308C", true},
  };
  VoiceOnboardingTextMatcher matcher;
  for (const auto& c : cases) EXPECT_EQ(matcher.contains(c.field, c.needle), c.contains) << c.name;
}

TEST(VoiceOnboardingTextMatcher, EquivalenceIsCanonicalAndCaseSensitive) {
  VoiceOnboardingTextMatcher matcher;
  EXPECT_TRUE(matcher.equivalent("", ""));
  EXPECT_TRUE(matcher.equivalent("caf\u00E9", "cafe\u0301"));
  EXPECT_TRUE(matcher.equivalent("cafe\u0301", "caf\u00E9"));
  EXPECT_TRUE(matcher.equivalent("\uD55C", "\u1112\u1161\u11AB"));
  EXPECT_FALSE(matcher.equivalent("Cafe", "cafe"));
  EXPECT_FALSE(matcher.equivalent("cafe ", "cafe"));
  EXPECT_FALSE(matcher.equivalent("\uFB01", "fi"));
}

}  // namespace
}  // namespace kiv
