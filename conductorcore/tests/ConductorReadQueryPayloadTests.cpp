#include "conductorcore/ConductorReadQueryPayload.h"

#include "ConductorTestSupport.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using P = ConductorReadQueryPayload;
using M = ConductorWebSearchMode;

using testing_support::repeat;

TEST(ConductorReadQueryPayload, Validity) {
  struct Case {
    const char* name;
    P payload;
    bool ok;
  };
  const Case cases[] = {
      {"song", P::SongIdentification{}, true},
      {"files", P::LocalFiles{"tax report", 10}, true},
      {"files one result", P::LocalFiles{"tax report", 1}, true},
      {"files zero results", P::LocalFiles{"tax report", 0}, false},
      {"files eleven results", P::LocalFiles{"tax report", 11}, false},
      {"files parent path", P::LocalFiles{"../notes", 5}, false},
      {"files double dot inside", P::LocalFiles{"a..b", 5}, false},
      {"files colon", P::LocalFiles{"a:b", 5}, false},
      {"files question mark", P::LocalFiles{"report?", 5}, false},
      {"files trailing space", P::LocalFiles{"report ", 5}, false},
      {"files leading line break", P::LocalFiles{"\nreport", 5}, false},
      {"files each forbidden scalar", P::LocalFiles{"a|b", 5}, false},
      {"files parentheses", P::LocalFiles{"a(1)", 5}, false},
      {"files dollar", P::LocalFiles{"$HOME", 5}, false},
      {"files 128", P::LocalFiles{repeat("f", 128), 5}, true},
      {"files 129", P::LocalFiles{repeat("f", 129), 5}, false},
      {"files blank", P::LocalFiles{"   ", 5}, false},
      {"files empty", P::LocalFiles{"", 5}, false},
      {"weather", P::Weather{"Paris"}, true},
      {"weather non-Latin", P::Weather{"東京"}, true},
      {"weather slash", P::Weather{"Paris/France"}, false},
      {"weather braces", P::Weather{"New York {x}"}, false},
      {"weather scheme", P::Weather{"a://b"}, false},
      {"weather backtick", P::Weather{"a`b"}, false},
      {"weather 80", P::Weather{repeat("p", 80)}, true},
      {"weather 81", P::Weather{repeat("p", 81)}, false},
      {"weather blank", P::Weather{" "}, false},
      {"web fact", P::Web{"who wrote Hamlet", M::fact}, true},
      {"web news", P::Web{"who wrote Hamlet", M::news}, true},
      {"web general", P::Web{"who wrote Hamlet", M::general}, true},
      {"web script scheme any case", P::Web{"see JaVaScRiPt:alert", M::general}, false},
      {"web file scheme", P::Web{"FILE://etc/passwd", M::fact}, false},
      {"web slashes are fine", P::Web{"https://example.com", M::general}, true},
      {"web 200", P::Web{repeat("q", 200), M::fact}, true},
      {"web 201", P::Web{repeat("q", 201), M::fact}, false},
      {"web surrounded by blanks", P::Web{" q ", M::fact}, false},
      {"web with control", P::Web{"q\u0007", M::fact}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.payload.isValid(), c.ok) << c.name;
}

TEST(ConductorReadQueryPayload, KindsAndIntents) {
  EXPECT_EQ(P(P::LocalFiles{"a", 1}).actionKind(), ConductorActionKind(ConductorActionKind::SearchLocalFiles{}));
  EXPECT_EQ(P(P::Weather{"a"}).actionKind(), ConductorActionKind(ConductorActionKind::QueryWeather{}));
  EXPECT_EQ(P(P::SongIdentification{}).actionKind(), ConductorActionKind(ConductorActionKind::IdentifySong{}));
  for (auto mode : ConductorWebSearchModes::allCases) {
    ConductorReadQueryIntent intent(P::Web{"q", mode});
    EXPECT_EQ(intent.actionKind(), ConductorActionKind(ConductorActionKind::SearchWeb{}));
    EXPECT_EQ(intent.payload(), P(P::Web{"q", mode}));
  }
  EXPECT_EQ(conductorWebSearchModeFromRaw("news"), M::news);
  EXPECT_FALSE(conductorWebSearchModeFromRaw("News"));
}

TEST(ConductorReadQueryPayload, EncodedFormsRoundTrip) {
  struct Case {
    P payload;
    std::string json;
  };
  const Case cases[] = {
      {P::LocalFiles{"tax report", 10}, R"({"localFiles":{"maximumResults":10,"query":"tax report"}})"},
      {P::Weather{"Paris"}, R"({"weather":{"place":"Paris"}})"},
      {P::SongIdentification{}, R"({"songIdentification":{}})"},
      {P::Web{"AI", M::news}, R"({"web":{"mode":"news","query":"AI"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonicalJson(c.payload.toJson()), c.json);
    EXPECT_EQ(P::fromJson(*parseJson(c.json)), c.payload) << c.json;
  }
}

TEST(ConductorReadQueryPayload, DecodingNeedsExactlyOneCaseKey) {
  for (auto text : {R"({"weather":{"place":"a"},"web":{"query":"b","mode":"fact"}})", R"({"other":{}})", "{}"}) {
    auto decoded = P::fromJson(*parseJson(text));
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error().description, "Invalid number of keys found, expected one.");
  }
  EXPECT_TRUE(P::fromJson(*parseJson(R"({"weather":{"place":"a"},"x":1})")));
  EXPECT_FALSE(P::fromJson(*parseJson(R"({"web":{"query":"b","mode":"maps"}})")));
  // Decoding applies no validity rule.
  auto unchecked = P::fromJson(*parseJson(R"({"localFiles":{"query":"../x","maximumResults":99}})"));
  ASSERT_TRUE(unchecked);
  EXPECT_FALSE(unchecked->isValid());
}

}  // namespace
}  // namespace kiv
