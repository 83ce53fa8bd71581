#include "KivVeskVoice/KivVeskVoiceApp/ApplicationCommandLine.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(ApplicationCommandLine, TheFirstOfHelpOrVersionDecidesAndEverythingElseRuns) {
  using Action = ApplicationCommandLine::Action;
  const struct {
    std::vector<std::string_view> arguments;
    Action action;
  } cases[] = {
      {{}, Action::run},
      {{"-platform", "offscreen"}, Action::run},
      {{"--help"}, Action::help},
      {{"-h"}, Action::help},
      {{"--version"}, Action::version},
      {{"-v"}, Action::version},
      {{"-platform", "xcb", "--version", "--help"}, Action::version},
      {{"--help", "--version"}, Action::help},
      {{"--", "--help"}, Action::run},
      {{"--helpful"}, Action::run},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplicationCommandLine::parse(c.arguments).action, c.action)
        << (c.arguments.empty() ? std::string("(none)") : std::string(c.arguments.front()));
  }
}

TEST(ApplicationCommandLine, UsageNamesTheProgramTheKeyTheOptionsAndTheLogSwitch) {
  const auto text = ApplicationCommandLine::usage("kivvoice");
  EXPECT_EQ(text.rfind("Usage: kivvoice [options]\n", 0), 0u) << text;
  for (const char* part : {"right Ctrl", "--help", "--version", "KIVVOICE_LOG"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(ApplicationCommandLine::versionLine("0.1"), "KivVoice 0.1\n");
  EXPECT_EQ(ApplicationCommandLine::versionLine(""), "KivVoice unknown\n");
}

}  // namespace
}  // namespace kiv
