#include "conductorcore/ConductorActionDefinition.h"

#include "ConductorTestSupport.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using VE = ConductorActionValidationError;
using K = ConductorActionKind;
using Risk = ConductorActionRisk;

using testing_support::repeat;

struct Request {
  std::string id = "app.mail";
  std::string title = "Mail";
  std::string target = "Mail";
  std::vector<std::string> aliases = {"open mail"};
  Risk risk = Risk::low;
  K kind = K::OpenApplication{"com.apple.mail"};
};

std::optional<VE> refusal(const Request& r) {
  auto made = ConductorActionDefinition::make(r.id, r.title, r.target, r.aliases, r.risk, r.kind);
  if (made) return std::nullopt;
  return made.error();
}

TEST(ConductorActionDefinition, RefusalsInCheckOrder) {
  auto with = [](auto change) {
    Request r;
    change(r);
    return r;
  };
  struct Case {
    const char* name;
    Request request;
    std::optional<VE> expected;
  };
  const Case cases[] = {
      {"valid", Request{}, std::nullopt},
      {"id at limit", with([](Request& r) { r.id = repeat("a", 128); }), std::nullopt},
      {"id over limit", with([](Request& r) { r.id = repeat("a", 129); }), VE::invalidIdentifier},
      {"empty id", with([](Request& r) { r.id = ""; }), VE::invalidIdentifier},
      {"id with blank at end", with([](Request& r) { r.id = "app.mail "; }), VE::invalidIdentifier},
      {"non-ASCII id", with([](Request& r) { r.id = "app.mäil"; }), VE::invalidIdentifier},
      {"bad id and bad title: id wins", with([](Request& r) {
         r.id = "";
         r.title = "";
       }),
       VE::invalidIdentifier},
      {"blank title", with([](Request& r) { r.title = "   "; }), VE::invalidDisplayText},
      {"title trimmed to limit", with([](Request& r) { r.title = "  " + repeat("t", 128) + "  "; }), std::nullopt},
      {"title over limit", with([](Request& r) { r.title = repeat("t", 129); }), VE::invalidDisplayText},
      {"title with inner line break", with([](Request& r) { r.title = "Ma\nil"; }), VE::invalidDisplayText},
      {"target with tab", with([](Request& r) { r.target = "Ma\til"; }), VE::invalidDisplayText},
      {"target with RLO", with([](Request& r) { r.target = "Ma\u202Eil"; }), VE::invalidDisplayText},
      {"title with ZWJ", with([](Request& r) { r.title = "👨\u200D👩"; }), VE::invalidDisplayText},
      {"no aliases", with([](Request& r) { r.aliases = {}; }), VE::invalidAliases},
      {"64 aliases", with([](Request& r) { r.aliases = std::vector<std::string>(64, "mail"); }), std::nullopt},
      {"65 aliases", with([](Request& r) { r.aliases = std::vector<std::string>(65, "mail"); }), VE::invalidAliases},
      {"punctuation-only alias", with([](Request& r) {
         r.aliases = {"mail", "?!"};
       }),
       VE::invalidAliases},
      {"alias at limit", with([](Request& r) { r.aliases = {repeat("a", 160)}; }), std::nullopt},
      {"alias over limit", with([](Request& r) { r.aliases = {repeat("a", 161)}; }), VE::invalidAliases},
      {"bad bundle identifier", with([](Request& r) { r.kind = K::OpenApplication{"mail"}; }),
       VE::invalidBundleIdentifier},
      {"bad URL at low risk: URL first", with([](Request& r) { r.kind = K::OpenHTTPSURL{"http://example.com"}; }),
       VE::invalidHTTPSURL},
      {"good URL at low risk", with([](Request& r) { r.kind = K::OpenHTTPSURL{"https://example.com"}; }),
       VE::insufficientRiskDisclosure},
      {"good URL at medium", with([](Request& r) {
         r.kind = K::OpenHTTPSURL{"https://example.com"};
         r.risk = Risk::medium;
       }),
       std::nullopt},
      {"shortcut at medium", with([](Request& r) {
         r.kind = K::RunShortcut{"Daily"};
         r.risk = Risk::medium;
       }),
       VE::insufficientRiskDisclosure},
      {"shortcut with empty name at high", with([](Request& r) {
         r.kind = K::RunShortcutWithSelectedText{""};
         r.risk = Risk::high;
       }),
       VE::invalidShortcutName},
      {"shortcut with empty name at low", with([](Request& r) { r.kind = K::RunShortcut{""}; }),
       VE::invalidShortcutName},
      {"shortcut at high", with([](Request& r) {
         r.kind = K::RunShortcutWithSelectedText{"Summarize"};
         r.risk = Risk::high;
       }),
       std::nullopt},
      {"calendar at low", with([](Request& r) { r.kind = K::CreateCalendarEvent{}; }), VE::insufficientRiskDisclosure},
      {"calendar at high", with([](Request& r) {
         r.kind = K::CreateCalendarEvent{};
         r.risk = Risk::high;
       }),
       std::nullopt},
      {"web search at low", with([](Request& r) { r.kind = K::SearchWeb{}; }), std::nullopt},
      {"audio at low", with([](Request& r) { r.kind = K::SystemAudio{ConductorSystemAudioCommand::mute}; }),
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.request), c.expected) << c.name;
}

TEST(ConductorActionDefinition, StoresTitlesTrimmedAndEverythingElseAsGiven) {
  auto made = ConductorActionDefinition::make("shortcut.daily", "  Daily Brief \n", "\tShortcuts ",
                                              {" Run Daily!", "DAILY brief"}, Risk::high, K::RunShortcut{" Daily "});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->title(), "Daily Brief");
  EXPECT_EQ(made->target(), "Shortcuts");
  EXPECT_EQ(made->aliases(), (std::vector<std::string>{" Run Daily!", "DAILY brief"}));
  EXPECT_EQ(made->kind(), K(K::RunShortcut{" Daily "}));
  EXPECT_EQ(made->id(), "shortcut.daily");
  EXPECT_EQ(made->risk(), Risk::high);
}

TEST(ConductorActionDefinition, RawValues) {
  EXPECT_EQ(conductorActionRiskFromRaw(0), Risk::low);
  EXPECT_EQ(conductorActionRiskFromRaw(2), Risk::high);
  for (long long bad : {-1LL, 3LL, 1LL << 40}) EXPECT_FALSE(conductorActionRiskFromRaw(bad)) << bad;
  EXPECT_EQ(rawValue(Risk::medium), 1);

  for (auto raw : {"volumeUp10", "volumeDown10", "mute", "unmute", "toggleMute"}) {
    auto command = conductorSystemAudioCommandFromRaw(raw);
    ASSERT_TRUE(command) << raw;
    EXPECT_EQ(rawValue(*command), raw);
  }
  for (auto raw : {"Mute", "volumeup10", "", "toggle"}) EXPECT_FALSE(conductorSystemAudioCommandFromRaw(raw)) << raw;

  for (auto raw : {"deterministic", "gemma4", "appleFoundationModels", "onDeviceModel"}) {
    auto source = conductorPlannerSourceFromRaw(raw);
    ASSERT_TRUE(source) << raw;
    EXPECT_EQ(rawValue(*source), raw);
  }
  EXPECT_FALSE(conductorPlannerSourceFromRaw("Gemma4"));
}

TEST(ConductorActionKind, EncodesAsOneKeyObjects) {
  struct Case {
    K kind;
    std::string json;
  };
  const Case cases[] = {
      {K::OpenApplication{"com.apple.mail"}, R"({"openApplication":{"bundleIdentifier":"com.apple.mail"}})"},
      {K::OpenHTTPSURL{"https://example.com/a"}, R"({"openHTTPSURL":{"_0":"https://example.com/a"}})"},
      {K::RunShortcut{"Daily"}, R"({"runShortcut":{"name":"Daily"}})"},
      {K::RunShortcutWithSelectedText{"Sum"}, R"({"runShortcutWithSelectedText":{"name":"Sum"}})"},
      {K::SystemAudio{ConductorSystemAudioCommand::mute}, R"({"systemAudio":{"command":"mute"}})"},
      {K::CreateCalendarEvent{}, R"({"createCalendarEvent":{}})"},
      {K::SearchLocalFiles{}, R"({"searchLocalFiles":{}})"},
      {K::QueryWeather{}, R"({"queryWeather":{}})"},
      {K::IdentifySong{}, R"({"identifySong":{}})"},
      {K::SearchWeb{}, R"({"searchWeb":{}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonicalJson(c.kind.toJson()), c.json);
    auto back = K::fromJson(*parseJson(c.json));
    ASSERT_TRUE(back) << c.json;
    EXPECT_EQ(*back, c.kind);
  }
}

TEST(ConductorActionKind, DecodingNeedsExactlyOneCaseKey) {
  auto decoded = K::fromJson(*parseJson(R"({"searchWeb":{},"note":"ignored"})"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, K(K::SearchWeb{}));
  for (auto text : {R"({})", R"({"note":1})", R"({"searchWeb":{},"queryWeather":{}})"}) {
    auto bad = K::fromJson(*parseJson(text));
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error().kind, ConductorDecodingError::Kind::typeMismatch);
    EXPECT_EQ(bad.error().description, "Invalid number of keys found, expected one.");
  }
  EXPECT_FALSE(K::fromJson(*parseJson(R"({"systemAudio":{"command":"louder"}})")));
  EXPECT_FALSE(K::fromJson(*parseJson(R"({"openHTTPSURL":{"url":"https://a.com"}})")));
}

TEST(ConductorActionDefinition, JsonRoundTripAndUnvalidatedDecoding) {
  auto made = testing_support::definition("web.docs", {"open docs"}, K::OpenHTTPSURL{"https://docs.example.com/x"},
                                          Risk::medium, "Docs", "docs.example.com");
  EXPECT_EQ(canonicalJson(made.toJson()),
            R"({"aliases":["open docs"],"id":"web.docs","kind":{"openHTTPSURL":{"_0":"https://docs.example.com/x"}},)"
            R"("risk":1,"target":"docs.example.com","title":"Docs"})");
  EXPECT_EQ(ConductorActionDefinition::fromJson(made.toJson()), made);

  // Decoding builds what it reads: a definition the initializer would refuse.
  auto decoded = ConductorActionDefinition::fromJson(
      *parseJson(R"({"id":"","title":"","target":"","aliases":[],"risk":0,"kind":{"runShortcut":{"name":""}}})"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->id(), "");
  EXPECT_FALSE(ConductorActionDefinition::fromJson(
      *parseJson(R"({"id":"a","title":"a","target":"a","aliases":["a"],"risk":3,"kind":{"searchWeb":{}}})")));
  EXPECT_FALSE(ConductorActionDefinition::fromJson(*parseJson(R"({"id":"a"})")));
}

TEST(ConductorActionCandidate, JsonForm) {
  ConductorActionCandidate candidate{"app.mail", ConductorPlannerSource::gemma4};
  EXPECT_EQ(canonicalJson(candidate.toJson()), R"({"actionID":"app.mail","source":"gemma4"})");
  EXPECT_EQ(ConductorActionCandidate::fromJson(candidate.toJson()), candidate);
  EXPECT_FALSE(ConductorActionCandidate::fromJson(*parseJson(R"({"actionID":"x","source":"llm"})")));
}

}  // namespace
}  // namespace kiv
