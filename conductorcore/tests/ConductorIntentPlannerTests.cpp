#include "conductorcore/ConductorIntentPlanner.h"

#include "ConductorTestSupport.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using PR = ConductorIntentPlannerResult;
using testing_support::definition;

PR candidate(std::string id) { return {PR::Candidate{{std::move(id), ConductorPlannerSource::deterministic}}}; }
PR ambiguousPlan(std::vector<std::string> ids) { return {PR::Ambiguous{std::move(ids)}}; }
const PR noPlanMatch{PR::NoMatch{}};
const PR rejectedPlan{PR::RejectedInput{}};

std::vector<ConductorActionDefinition> catalog() {
  return {
      definition("app.mail", {"open mail", "mail"}),
      definition("app.safari", {"open safari", "Safari öffnen"}),
      definition("app.music", {"open music"}),
      definition("web.music", {"open music"}, ConductorActionKind::OpenHTTPSURL{"https://music.example.com"},
                 ConductorActionRisk::medium),
      definition("app.Music", {"music app"}),
      definition("app.music-b", {"music app"}),
      definition("app.music_c", {"music app"}),
      definition("app.mail2", {"open mail 2", "mail two"}),
      definition("app.mail2", {"mail two"}),  // a duplicate identifier counts once
  };
}

TEST(ConductorIntentPlanner, WholeUtteranceMatching) {
  const auto defs = catalog();
  struct Case {
    std::string transcript;
    PR expected;
  };
  const Case cases[] = {
      {"open mail", candidate("app.mail")},
      {"  OPEN   Mail!!  ", candidate("app.mail")},   // case, blanks, punctuation
      {"Ｏｐｅｎ　Ｍａｉｌ", candidate("app.mail")},  // full width
      {"safari offnen", candidate("app.safari")},     // diacritics
      {"mail", candidate("app.mail")},                // several aliases of one definition
      {"please open mail", noPlanMatch},              // an extra word is no match
      {"open mail now", noPlanMatch},
      {"open", noPlanMatch},
      {"mail two", candidate("app.mail2")},
      {"open music", ambiguousPlan({"app.music", "web.music"})},
      // Ascending by code: capital letters first, then "-" before "_".
      {"music app", ambiguousPlan({"app.Music", "app.music-b", "app.music_c"})},
      {"", noPlanMatch},
      {"?!… 🎉", noPlanMatch},
      {"open mail\n", rejectedPlan},
      {"open\tmail", rejectedPlan},
      {"open mail\u200F", rejectedPlan},
      {"\u202Eopen mail", rejectedPlan},
  };
  for (const auto& c : cases) EXPECT_EQ(ConductorIntentPlanner::plan(c.transcript, defs), c.expected) << c.transcript;
}

TEST(ConductorIntentPlanner, TranscriptBoundIsCountedUntrimmed) {
  const std::vector<ConductorActionDefinition> defs = {definition("app.mail", {"mail"})};
  std::string at512 = std::string(508, ' ') + "mail";
  std::string over = std::string(509, ' ') + "mail";
  EXPECT_EQ(ConductorIntentPlanner::plan(at512, defs), candidate("app.mail"));
  EXPECT_EQ(ConductorIntentPlanner::plan(over, defs), rejectedPlan);
  // Scalars are counted, not bytes: 460 scalars in 780 bytes are planned.
  const std::vector<ConductorActionDefinition> longAlias = {definition("app.a", {std::string(160, 'a')})};
  std::string wide;
  for (int i = 0; i < 160; ++i) wide += "ａ";
  wide += std::string(300, ' ');
  EXPECT_EQ(ConductorIntentPlanner::plan(wide, longAlias), candidate("app.a"));
}

TEST(ConductorIntentPlanner, OrderOfAmbiguousIdentifiersIgnoresCatalogOrder) {
  std::vector<ConductorActionDefinition> defs = {definition("b.x", {"go"}), definition("a.x-y", {"go"}),
                                                 definition("a.x", {"go"}), definition("a.x.y", {"go"})};
  // A prefix sorts before its extensions, and "-" (0x2D) before "." (0x2E).
  EXPECT_EQ(ConductorIntentPlanner::plan("go", defs), ambiguousPlan({"a.x", "a.x-y", "a.x.y", "b.x"}));
  std::reverse(defs.begin(), defs.end());
  EXPECT_EQ(ConductorIntentPlanner::plan("go", defs), ambiguousPlan({"a.x", "a.x-y", "a.x.y", "b.x"}));
}

TEST(ConductorIntentPlanner, EmptyCatalogNeverMatches) {
  EXPECT_EQ(ConductorIntentPlanner::plan("open mail", {}), noPlanMatch);
}

}  // namespace
}  // namespace kiv
