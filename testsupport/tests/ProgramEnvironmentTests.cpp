// The environment a test hands the program it starts: the program's log level and the test's
// own variables take the place of this process's, and everything else is passed on.
#include "testsupport/ProgramEnvironment.h"
#include "testsupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv::testing {
namespace {

std::vector<std::string> entriesNamed(const ProgramEnvironment& environment, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& entry : environment.entries())
    if (entry.rfind(name + "=", 0) == 0) found.push_back(entry);
  return found;
}

TEST(ProgramEnvironmentTest, TheTestsLevelAndVariablesReplaceThisProcesssOwn) {
  ScopedEnvironment here;
  here.set("KIVVOICE_LOG", "error");
  here.set("PULSE_SERVER", "unix:/elsewhere");
  here.set("KIV_PASSED_ON", "kept");

  struct Case {
    const char* name;
    std::string level;
    std::vector<std::string> extra;
    std::vector<std::string> log, pulse;
  };
  const std::vector<Case> cases = {
      {"a level and a variable", "debug", {"PULSE_SERVER=unix:/test"}, {"KIVVOICE_LOG=debug"}, {"PULSE_SERVER=unix:/test"}},
      {"no level: the program's default", "", {}, {}, {"PULSE_SERVER=unix:/elsewhere"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramEnvironment environment(c.level, c.extra);
    EXPECT_EQ(entriesNamed(environment, "KIVVOICE_LOG"), c.log);
    EXPECT_EQ(entriesNamed(environment, "PULSE_SERVER"), c.pulse);
    EXPECT_EQ(entriesNamed(environment, "KIV_PASSED_ON"), std::vector<std::string>{"KIV_PASSED_ON=kept"});
    // Ready for posix_spawn: one pointer per entry, then the end.
    char* const* pointers = environment.pointers();
    std::size_t count = 0;
    while (pointers[count]) {
      EXPECT_EQ(std::string(pointers[count]), environment.entries()[count]);
      ++count;
    }
    EXPECT_EQ(count, environment.entries().size());
  }
}

}  // namespace
}  // namespace kiv::testing
