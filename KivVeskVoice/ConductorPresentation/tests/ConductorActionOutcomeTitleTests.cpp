#include "KivVeskVoice/ConductorPresentation/ConductorActionOutcomeTitle.h"

#include <gtest/gtest.h>

#include <set>

namespace kiv {
namespace {

TEST(ConductorActionOutcomeTitleTest, EveryOutcomeHasItsOwnTitle) {
  const std::vector<std::pair<ConductorActionOutcome, std::string>> cases = {
      {ConductorActionOutcome::launched, "Application launched"},
      {ConductorActionOutcome::handedOff, "Handed to system connector"},
      {ConductorActionOutcome::completed, "Shortcut command completed"},
      {ConductorActionOutcome::failed, "Action failed"},
      {ConductorActionOutcome::timedOut, "Completion not confirmed"},
      {ConductorActionOutcome::blocked, "Action blocked"},
      {ConductorActionOutcome::cancelled, "Action cancelled"},
  };
  for (const auto& [outcome, title] : cases) EXPECT_EQ(localizedTitle(outcome), title);
}

}  // namespace
}  // namespace kiv
