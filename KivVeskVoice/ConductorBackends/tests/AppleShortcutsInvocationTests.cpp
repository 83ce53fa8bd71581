// The checks that come before any start: the time-out clamp and the invocation's bounds.
#include "KivVeskVoice/ConductorBackends/AppleShortcutsCommandRunner.h"
#include "KivVeskVoice/ConductorBackends/AppleShortcutsInvocation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv {
namespace {

TEST(AppleShortcutsCommandRunner, ClampsTheTimeOutIntoOneToSixtySeconds) {
  const struct {
    double given;
    double stored;
  } cases[] = {
      {0, 1}, {30, 30}, {90, 60}, {std::nan(""), 1}, {-5, 1}, {0.5, 1}, {60, 60}, {1.5, 1.5},
      {std::numeric_limits<double>::infinity(), 60},
  };
  for (const auto& c : cases) EXPECT_EQ(AppleShortcutsCommandRunner::clampedTimeout(c.given), c.stored) << c.given;
}

std::string repeated(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(AppleShortcutsInvocation, RefusesWhatFailsAnyCheckInOrder) {
  const std::filesystem::path canonical = "/usr/bin/shortcuts";
  const struct {
    const char* label;
    std::filesystem::path executable;
    std::string name;
    std::optional<std::string> text;
    bool made;
  } cases[] = {
      {"canonical path, plain name", canonical, "Log Mood", std::nullopt, true},
      {"another path", "/usr/local/bin/shortcuts", "Log Mood", std::nullopt, false},
      {"a path that only resolves to it", "/usr/bin/../bin/shortcuts", "Log Mood", std::nullopt, false},
      {"a trailing slash", "/usr/bin/shortcuts/", "Log Mood", std::nullopt, false},
      // The path is checked before the name.
      {"another path and an empty name", "/bin/sh", "", std::nullopt, false},
      {"128 scalars", canonical, repeated("é", 128), std::nullopt, true},
      {"129 scalars", canonical, repeated("a", 129), std::nullopt, false},
      {"128 scalars of four bytes", canonical, repeated("😀", 128), std::nullopt, true},
      {"empty name", canonical, "", std::nullopt, false},
      {"line feed", canonical, "Log\nMood", std::nullopt, false},
      {"tab", canonical, "Log\tMood", std::nullopt, false},
      {"zero-width joiner", canonical, "Log\u200DMood", std::nullopt, false},
      {"right-to-left mark", canonical, "Log\u200FMood", std::nullopt, false},
      {"C1 control", canonical, "Log\u0085Mood", std::nullopt, false},
      {"not UTF-8", canonical, "Log\xFFMood", std::nullopt, false},
      {"leading and trailing spaces kept", canonical, "  Log Mood  ", std::nullopt, true},
      {"text of 8192 bytes", canonical, "Log", repeated("é", 4096), true},
      {"text of 8193 bytes", canonical, "Log", repeated("é", 4096) + "a", false},
      {"empty text", canonical, "Log", std::string(), false},
      {"one-byte text", canonical, "Log", std::string("a"), true},
      {"text with line feeds and tabs", canonical, "Log", std::string("a\n\tb"), true},
      {"text not UTF-8", canonical, "Log", std::string("a\xC3"), false},
  };
  for (const auto& c : cases) {
    const auto invocation = AppleShortcutsInvocation::make(c.executable, c.name, c.text, canonical);
    EXPECT_EQ(invocation.has_value(), c.made) << c.label;
    if (!invocation) continue;
    EXPECT_EQ(invocation->executableURL, c.executable) << c.label;
    EXPECT_EQ(invocation->arguments, (std::vector<std::string>{"run", c.name})) << c.label;
    if (c.text)
      EXPECT_EQ(invocation->standardInput, std::vector<std::uint8_t>(c.text->begin(), c.text->end())) << c.label;
    else
      EXPECT_FALSE(invocation->standardInput.has_value()) << c.label;
  }
}

TEST(AppleShortcutsInvocation, PassesTheNameAsOneUntouchedArgument) {
  for (const std::string name : {"-h", "--help", "-", "Log \"my\" 'mood'", "a; rm -rf ~", "$(id)", "  two  spaces  "}) {
    const auto invocation = AppleShortcutsInvocation::make("/usr/bin/shortcuts", name, std::nullopt);
    ASSERT_TRUE(invocation) << name;
    EXPECT_EQ(invocation->arguments, (std::vector<std::string>{"run", name}));
  }
}

TEST(AppleShortcutsInvocation, DefaultsToTheSystemToolAndComparesAllFields) {
  EXPECT_EQ(CanonicalAppleShortcutsExecutableVerifier::canonicalURL(), "/usr/bin/shortcuts");
  const auto plain = AppleShortcutsInvocation::make("/usr/bin/shortcuts", "A", std::nullopt);
  const auto withText = AppleShortcutsInvocation::make("/usr/bin/shortcuts", "A", std::string("x"));
  ASSERT_TRUE(plain && withText);
  EXPECT_NE(*plain, *withText);
  EXPECT_EQ(*plain, *AppleShortcutsInvocation::make("/usr/bin/shortcuts", "A", std::nullopt));
}

}  // namespace
}  // namespace kiv
