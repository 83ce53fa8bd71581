// The fact lookup over a scripted client on a fake clock: its three requests, the items of the
// answer in order, which failures only leave items out and which end the lookup, cancellation
// while a request is awaited, the cache; then the snippet and number helpers, and one lookup
// through the real client against the loopback server.
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchService.h"
#include "KivVeskVoice/ConductorBackends/tests/KnowledgeSearchAsk.h"
#include "KivVeskVoice/ConductorBackends/tests/KnowledgeSearchTestClock.h"
#include "KivVeskVoice/ConductorBackends/tests/LoopbackJSONClient.h"
#include "KivVeskVoice/ConductorBackends/tests/MetNorwayReply.h"
#include "KivVeskVoice/ConductorBackends/tests/QueryItems.h"
#include "KivVeskVoice/ConductorBackends/tests/ScriptedJSONClient.h"
#include "common/ManualExecutor.h"
#include "common/TextUnits.h"
#include "platform/sim/SimulatedSystemLocale.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/HttpsTestServer.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Error = ConductorOnlineQueryError;
using Outcome = ConductorAsyncResult<ConductorQueryResult, ConductorBackendError>;
using Reply = ConductorJSONRequesting::Result;
using ItemSource = KnowledgeSearchItem::Source;
using testing::QueryPairs;
using testing::ScriptedJSONClient;

constexpr double kFactLookupStart = testing::kKnowledgeSearchStart;
const std::string kFactLookupAgent = testing::builtUserAgent();
constexpr std::string_view kMetre = "http://www.wikidata.org/entity/Q11573";

ConductorURL url(std::string_view text) { return *ConductorURL::parse(text); }

struct Hit {
  std::string id, label;
  std::optional<std::string> description;
};

std::string searchReply(const std::vector<Hit>& hits) {
  std::string list;
  for (const auto& hit : hits) {
    list += list.empty() ? "{" : ",{";
    list += R"("id":")" + hit.id + R"(","label":")" + hit.label + "\"";
    if (hit.description) list += R"(,"description":")" + *hit.description + "\"";
    list += "}";
  }
  return R"({"searchinfo":{},"search":[)" + list + "]}";
}

const std::vector<Hit> kEverestHits = {
    {"Q513", "Mount Everest", "highest mountain on Earth"},
    {"Q1", "Everest", std::nullopt},
    {"Q2", "Everest College", "college"},
};

// One entity with its elevation statements (amounts in metres) and site links.
std::string entityData(std::string_view id, const std::vector<std::pair<std::string, std::string>>& elevations,
                       std::string sitelinks) {
  std::string list;
  for (const auto& [amount, rank] : elevations)
    list += (list.empty() ? "" : ",") + (R"({"mainsnak":{"datavalue":{"value":{"amount":")" + amount +
                                         R"(","unit":")" + std::string(kMetre) + R"("}}},"rank":")" + rank + R"("})");
  return R"({"entities":{")" + std::string(id) + R"(":{"claims":{"P2044":[)" + list + R"(]},"sitelinks":)" + sitelinks +
         "}}}";
}

const std::string kEverestData =
    entityData("Q513", {{"+8848.86", "preferred"}, {"+8849", "preferred"}}, R"({"enwiki":{"title":"Mount Everest"}})");

struct Page {
  std::string title = "Mount Everest";
  std::optional<std::string> extract = "Mount Everest  is\nEarth's highest\tmountain. ";
  std::optional<std::string> fullurl = "https://en.wikipedia.org/wiki/Mount_Everest";
  std::optional<std::string> wikibaseItem = "Q513";
  bool missing = false;
};

std::string jsonText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

std::string pageReply(const Page& page) {
  std::string body = R"({"batchcomplete":true,"query":{"pages":[{"title":)" + jsonText(page.title);
  if (page.extract) body += R"(,"extract":)" + jsonText(*page.extract);
  if (page.fullurl) body += R"(,"fullurl":)" + jsonText(*page.fullurl);
  if (page.wikibaseItem) body += R"(,"pageprops":{"wikibase_item":)" + jsonText(*page.wikibaseItem) + "}";
  if (page.missing) body += R"(,"missing":true)";
  return body + "}]}}";
}

KnowledgeSearchItem introductionItem() {
  return {.title = "Mount Everest",
          .snippet = "Mount Everest is Earth's highest mountain.",
          .url = url("https://en.wikipedia.org/wiki/Mount_Everest"),
          .source = ItemSource::wikipedia,
          .publisher = "Wikipedia",
          .publishedAt = std::nullopt};
}
KnowledgeSearchItem wikidataItem(std::string title, std::string snippet, std::string_view id) {
  return {.title = std::move(title),
          .snippet = std::move(snippet),
          .url = url("https://www.wikidata.org/wiki/" + std::string(id)),
          .source = ItemSource::wikidata,
          .publisher = "Wikidata",
          .publishedAt = std::nullopt};
}
const KnowledgeSearchItem kFirstHit = wikidataItem("Mount Everest", "highest mountain on Earth", "Q513");
const KnowledgeSearchItem kSecondHit = wikidataItem("Everest", "Everest", "Q1");

QueryPairs searchPairs(std::string subject, std::string language) {
  return {{"action", "wbsearchentities"}, {"search", std::move(subject)}, {"language", language},
          {"uselang", language},          {"type", "item"},                {"limit", "3"},
          {"format", "json"},             {"origin", "*"}};
}
QueryPairs introductionPairs(std::string title) {
  return {{"action", "query"},       {"prop", "extracts|info|pageprops"}, {"inprop", "url"},
          {"ppprop", "wikibase_item"}, {"exintro", "1"},                   {"explaintext", "1"},
          {"titles", std::move(title)}, {"format", "json"},                {"formatversion", "2"},
          {"origin", "*"}};
}

testing::DecodedTarget decoded(std::string_view address) {
  auto target = testing::decodedTarget(address);
  EXPECT_TRUE(target.has_value()) << address;
  return target.value_or(testing::DecodedTarget{});
}

const KnowledgeSearchOutput& knowledge(const Outcome& outcome) { return testing::knowledgeOutput(outcome); }

Outcome askOnce(KnowledgeSearchService& service, ManualExecutor& main, const std::string& question) {
  return testing::askKnowledge(service, &KnowledgeSearchService::lookupFact, main, question);
}

class FactLookupTest : public ::testing::Test {
 protected:
  Outcome ask(const std::string& question) { return askOnce(service, main, question); }
  // The three replies of a lookup that goes all the way.
  void script(std::string search, std::string data, std::string page) {
    client.enqueue(ScriptedJSONClient::json(std::move(search)));
    client.enqueue(ScriptedJSONClient::json(std::move(data)));
    client.enqueue(ScriptedJSONClient::json(std::move(page)));
  }
  void scriptEverest(const Page& page = {}) { script(searchReply(kEverestHits), kEverestData, pageReply(page)); }
  std::vector<KnowledgeSearchItem> items(const std::string& question) {
    Outcome outcome = ask(question);
    EXPECT_TRUE(outcome.hasValue());
    return outcome.hasValue() ? knowledge(outcome).items : std::vector<KnowledgeSearchItem>{};
  }

  ManualExecutor main;
  testing::KnowledgeSearchTestClock clock;
  ScriptedJSONClient client;
  SimulatedSystemLocale locale;
  KnowledgeSearchService service{client, BraveWebSearchConfiguration{}, [this] { return clock.read(); }, main, locale};
};

TEST_F(FactLookupTest, AnElevationQuestionMakesThreeRequestsAndAnswersIntroductionElevationAndHits) {
  scriptEverest();
  Outcome outcome = ask("  How high is Mount Everest? ");
  ASSERT_TRUE(outcome.hasValue());

  const auto requests = client.requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::vector<std::pair<std::string, testing::DecodedTarget>> expected = {
      {"www.wikidata.org", {"https://www.wikidata.org/w/api.php", searchPairs("Mount Everest", "en")}},
      {"www.wikidata.org", {"https://www.wikidata.org/wiki/Special:EntityData/Q513.json", {}}},
      {"en.wikipedia.org", {"https://en.wikipedia.org/w/api.php", introductionPairs("Mount Everest")}},
  };
  const std::vector<std::int64_t> limits = {262'144, 1'048'576, 524'288};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(decoded(requests[i].url), expected[i].second);
    EXPECT_EQ(requests[i].allowedHosts, std::set<std::string>{expected[i].first});
    EXPECT_EQ(requests[i].maximumResponseBytes, limits[i]);
    EXPECT_EQ(requests[i].userAgent, kFactLookupAgent);
    EXPECT_TRUE(requests[i].additionalHeaders.empty());
  }

  const ConductorQueryResult& result = outcome.value();
  EXPECT_EQ(result.generatedAt, conductorDate(kFactLookupStart));
  EXPECT_EQ(result.expiresAt, conductorDate(kFactLookupStart + 86'400'000));
  const KnowledgeSearchOutput& output = knowledge(outcome);
  EXPECT_EQ(output.kind, KnowledgeSearchOutput::Kind::fact);
  EXPECT_EQ(output.query, "How high is Mount Everest?");
  EXPECT_EQ(output.browserHandoffURL, std::nullopt);
  EXPECT_EQ(output.items,
            (std::vector<KnowledgeSearchItem>{
                introductionItem(),
                wikidataItem("Mount Everest — Elevation", "Elevation 8,848.86 m", "Q513"),
                kFirstHit,
                kSecondHit,
            }));
  // The Wikidata credit, also when the first item comes from Wikipedia.
  EXPECT_EQ(output.attribution,
            (QuerySourceAttribution{
                .serviceName = "Wikidata",
                .legalURL = url("https://www.wikidata.org/wiki/Wikidata:Copyright"),
                .notice = "Wikidata structured data is available under CC0; Wikipedia text retains its page license.",
                .markURL = std::nullopt}));
}

TEST_F(FactLookupTest, TheQuestionsLanguageChoosesTheSearchTheEditionTheLabelAndTheNumbers) {
  struct Case {
    std::string question, language, subject, title, host, elevationTitle, elevationSnippet;
    std::string amount;
  };
  const std::vector<Case> cases = {
      {"富士山の標高は？", "ja", "富士山", "富士山", "ja.wikipedia.org", "富士山 — 標高", "標高 3,776 m", "+3776"},
      {"Wie hoch ist die Zugspitze?", "de", "Zugspitze", "Zugspitze", "de.wikipedia.org", "Zugspitze — Höhe",
       "Höhe 2.962 m", "+2962"},
      {"Who was the Matterhorn's height", "en", "Who was the Matterhorn's", "Matterhorn", "en.wikipedia.org",
       "Who was the Matterhorn's — Elevation", "Elevation 4,478.5 m", "4478.499"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    ScriptedJSONClient client;
    KnowledgeSearchService service{client, BraveWebSearchConfiguration{}, [this] { return clock.read(); }, main, locale};
    const std::string site = c.language + "wiki";
    client.enqueue(ScriptedJSONClient::json(searchReply({{"Q42", c.subject, "summit"}})));
    client.enqueue(ScriptedJSONClient::json(
        entityData("Q42", {{c.amount, "normal"}}, R"({")" + site + R"(":{"title":")" + c.title + R"("}})")));
    client.enqueue(ScriptedJSONClient::json(pageReply(
        {.title = c.title, .extract = "Intro.", .fullurl = "https://" + c.host + "/wiki/X", .wikibaseItem = "Q42"})));
    Outcome outcome = askOnce(service, main, c.question);
    ASSERT_TRUE(outcome.hasValue());
    const auto& found = knowledge(outcome).items;
    const auto requests = client.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(decoded(requests[0].url).query, searchPairs(c.subject, c.language));
    EXPECT_EQ(decoded(requests[2].url), (testing::DecodedTarget{"https://" + c.host + "/w/api.php", introductionPairs(c.title)}));
    EXPECT_EQ(requests[2].allowedHosts, std::set<std::string>{c.host});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].source, ItemSource::wikipedia);
    EXPECT_EQ(found[1], wikidataItem(c.elevationTitle, c.elevationSnippet, "Q42"));
    EXPECT_EQ(found[2], wikidataItem(c.subject, "summit", "Q42"));
  }
}

TEST_F(FactLookupTest, NoElevationItemForAGeneralQuestionOrConflictingStatements) {
  scriptEverest();
  EXPECT_EQ(items("Mount Everest"), (std::vector<KnowledgeSearchItem>{introductionItem(), kFirstHit, kSecondHit}));

  script(searchReply(kEverestHits),
         entityData("Q513", {{"100", "normal"}, {"120", "normal"}}, R"({"enwiki":{"title":"Mount Everest"}})"),
         pageReply({}));
  EXPECT_EQ(items("Mount Everest height"),
            (std::vector<KnowledgeSearchItem>{introductionItem(), kFirstHit, kSecondHit}));
}

TEST_F(FactLookupTest, WithoutEntityDataOnlyTheHitsAreListed) {
  struct Case {
    std::string name;
    std::vector<Hit> hits;
    std::optional<Reply> entityReply;  // none: no entity request may be made
    std::vector<KnowledgeSearchItem> expected;
  };
  const std::vector<Case> cases = {
      {"an HTTP error", kEverestHits, Reply::failure(Error::HttpStatus{500}), {kFirstHit, kSecondHit}},
      {"a time-out", kEverestHits, Reply::failure(Error::TimedOut{}), {kFirstHit, kSecondHit}},
      {"an undecodable document", kEverestHits, ScriptedJSONClient::json(R"({"entities":[]})"), {kFirstHit, kSecondHit}},
      {"the entity missing", kEverestHits, ScriptedJSONClient::json(R"({"entities":{"Q2":{}}})"), {kFirstHit, kSecondHit}},
      {"an identifier not of the Q form",
       {{"Q0513", "Mount Everest", "x"}, {"P31", "instance of", std::nullopt}},
       std::nullopt,
       {wikidataItem("Mount Everest", "x", "Q0513"), wikidataItem("instance of", "instance of", "P31")}},
      {"a path in the identifier",
       {{"Q1/../Q2", "Trick", "y"}},
       std::nullopt,
       {wikidataItem("Trick", "y", "Q1/../Q2")}},
      {"one hit whose page is not a URL", {{"Q 5", "Broken", "z"}}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = client.requests().size();
    client.enqueue(ScriptedJSONClient::json(searchReply(c.hits)));
    if (c.entityReply) client.enqueue(*c.entityReply);
    Outcome outcome = ask("How high is " + c.name);
    EXPECT_EQ(client.requests().size() - before, c.entityReply ? 2u : 1u);
    if (c.expected.empty()) {
      ASSERT_TRUE(outcome.hasError());
      EXPECT_TRUE(outcome.error().is(Error(Error::ServiceUnavailable{})));
      continue;
    }
    ASSERT_TRUE(outcome.hasValue());
    EXPECT_EQ(knowledge(outcome).items, c.expected);
  }
}

TEST_F(FactLookupTest, AnIntroductionThatDoesNotBelongIsLeftOutAndTheRestStays) {
  struct Case {
    std::string name;
    Reply reply;
  };
  const auto page = [](auto change) {
    Page p;
    change(p);
    return ScriptedJSONClient::json(pageReply(p));
  };
  const std::vector<Case> cases = {
      {"another item", page([](Page& p) { p.wikibaseItem = "Q5135"; })},
      {"no item", page([](Page& p) { p.wikibaseItem.reset(); })},
      {"over http", page([](Page& p) { p.fullurl = "http://en.wikipedia.org/wiki/Mount_Everest"; })},
      {"on another host", page([](Page& p) { p.fullurl = "https://de.wikipedia.org/wiki/Mount_Everest"; })},
      {"on a look-alike host", page([](Page& p) { p.fullurl = "https://en.wikipedia.org.evil.test/wiki/X"; })},
      {"without an address", page([](Page& p) { p.fullurl.reset(); })},
      {"without text", page([](Page& p) { p.extract.reset(); })},
      {"with blank text", page([](Page& p) { p.extract = " \n\t "; })},
      {"missing", page([](Page& p) { p.missing = true; })},
      {"no pages", ScriptedJSONClient::json(R"({"query":{"pages":[]}})")},
      {"undecodable", ScriptedJSONClient::json(R"({"query":{"pages":{}}})")},
      {"an HTTP error", Reply::failure(Error::HttpStatus{404})},
      {"too large", Reply::failure(Error::ResponseTooLarge{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.enqueue(ScriptedJSONClient::json(searchReply(kEverestHits)));
    client.enqueue(ScriptedJSONClient::json(kEverestData));
    client.enqueue(c.reply);
    EXPECT_EQ(items("How high is Everest, " + c.name),
              (std::vector<KnowledgeSearchItem>{wikidataItem("Mount Everest — Elevation", "Elevation 8,848.86 m", "Q513"),
                                                kFirstHit, kSecondHit}));
  }
  // Written in capitals, the edition's own host and scheme still count.
  scriptEverest({.fullurl = "HTTPS://EN.Wikipedia.org/wiki/Mount_Everest"});
  auto found = items("Mount Everest");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].url, url("HTTPS://EN.Wikipedia.org/wiki/Mount_Everest"));
}

TEST_F(FactLookupTest, TheSearchsFailuresEndTheLookupUnchangedAndStoreNothing) {
  struct Case {
    std::string name;
    Reply reply;
    Error expected;
  };
  const std::vector<Case> cases = {
      {"no hits", ScriptedJSONClient::json(R"({"search":[]})"), Error::ServiceUnavailable{}},
      {"an HTTP error", Reply::failure(Error::HttpStatus{429}), Error::HttpStatus{429}},
      {"an unexpected host", Reply::failure(Error::UnexpectedHost{}), Error::UnexpectedHost{}},
      {"an undecodable reply", ScriptedJSONClient::json(R"({"search":[{"id":"Q1"}]})"), Error::DecodingFailed{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = client.requests().size();
    client.enqueue(c.reply);
    Outcome outcome = ask("Mount Everest");
    ASSERT_TRUE(outcome.hasError());
    EXPECT_TRUE(outcome.error().is(c.expected));
    EXPECT_EQ(client.requests().size(), before + 1);
  }
  // Nothing was stored: the same question goes online again.
  scriptEverest();
  EXPECT_EQ(items("Mount Everest").size(), 3u);
  EXPECT_EQ(client.requests().size(), 7u);
}

TEST_F(FactLookupTest, CancellingWhileEntityDataOrTheIntroductionIsAwaitedEndsTheLookupAndStoresNothing) {
  for (std::size_t held : {1u, 2u}) {
    SCOPED_TRACE(held == 1 ? "entity data" : "introduction");
    const std::size_t before = client.requests().size();
    // Only the replies before the held request: it answers the cancellation itself.
    client.enqueue(ScriptedJSONClient::json(searchReply(kEverestHits)));
    if (held == 2) client.enqueue(ScriptedJSONClient::json(kEverestData));
    client.holdRequest(before + held);
    std::optional<Outcome> outcome;
    auto handle = service.lookupFact("How high is Mount Everest?", [&](Outcome result) { outcome = std::move(result); });
    ASSERT_TRUE(client.waitForRequests(before + held + 1));
    handle.cancel();
    client.release();
    ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return outcome.has_value(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(outcome->isCancelled());

    // The cancelled lookup stopped at the held request, and its answer was not stored.
    client.setFallback(ScriptedJSONClient::json(R"({"search":[]})"));
    Outcome again = ask("How high is Mount Everest?");
    ASSERT_TRUE(again.hasError());
    EXPECT_TRUE(again.error().is(Error(Error::ServiceUnavailable{})));
    EXPECT_EQ(client.requests().size(), before + held + 2);
    client.setFallback(ScriptedJSONClient::json("{}"));
  }
}

TEST_F(FactLookupTest, ARepeatWithinADayIsAnsweredFromTheCache) {
  scriptEverest();
  Outcome first = ask("How high is Mount Everest?");
  ASSERT_TRUE(first.hasValue());

  clock.advance(86'399);
  Outcome second = ask("How high is Mount Everest?");
  ASSERT_TRUE(second.hasValue());
  EXPECT_EQ(second.value(), first.value());
  EXPECT_EQ(second.value().generatedAt, conductorDate(kFactLookupStart));
  EXPECT_EQ(client.requests().size(), 3u);

  // Another letter case is another question; a day later the first one is asked again.
  scriptEverest();
  EXPECT_TRUE(ask("how high is Mount Everest?").hasValue());
  EXPECT_EQ(client.requests().size(), 6u);
  clock.advance(1);
  scriptEverest();
  Outcome later = ask("How high is Mount Everest?");
  ASSERT_TRUE(later.hasValue());
  EXPECT_EQ(later.value().generatedAt, conductorDate(kFactLookupStart + 86'400'000));
  EXPECT_EQ(client.requests().size(), 9u);
}

TEST_F(FactLookupTest, QuestionsAreBoundedAndSubjectsTravelAsTheyAre) {
  std::string atLimit;
  for (int i = 0; i < 180; ++i) atLimit += "é";
  Outcome tooLong = ask(atLimit + "e");
  ASSERT_TRUE(tooLong.hasError());
  EXPECT_TRUE(tooLong.error().is(Error(Error::InvalidRequest{})));
  EXPECT_TRUE(client.requests().empty());

  client.setFallback(ScriptedJSONClient::json(R"({"search":[]})"));
  for (const std::string& question : {atLimit, std::string("AT&T + Co | *= Zürich? 100%")}) {
    SCOPED_TRACE(question);
    EXPECT_TRUE(ask(question).hasError());
    EXPECT_EQ(decoded(client.requests().back().url).query, searchPairs(question, "en"));
  }
}

TEST(FactSnippetTest, WhiteSpaceIsOneBlankAndTheTextIsCutToCharactersAndScalars) {
  using S = KnowledgeSearchService;
  const std::string acute = "e\u0301";      // one character, two scalars
  const std::string stacked = "a\u0301\u0323";  // one character, three scalars
  auto repeat = [](const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
  };
  struct Case {
    std::string name;
    std::optional<std::string> text, expected;
  };
  const std::vector<Case> cases = {
      {"nothing", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"only white space", " \n\t\u00A0\u3000", std::nullopt},
      {"runs of white space", "  Mount\n\nEverest \t is\u00A0high.\u2029", "Mount Everest is high."},
      {"5000 characters", repeat("x", 5000), repeat("x", 1200)},
      {"1200 plain characters", repeat("y", 1200), repeat("y", 1200)},
      {"1200 scalars in fewer characters", repeat(acute, 600), repeat(acute, 600)},
      // 1200 characters of two scalars each: whole characters go until 1200 scalars remain.
      {"1200 characters with marks", repeat(acute, 1300), repeat(acute, 600)},
      {"one stacked character at the end", repeat("z", 1199) + stacked, repeat("z", 1199)},
      {"a stacked character within the bound", repeat("z", 1197) + stacked, repeat("z", 1197) + stacked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cleaned = S::cleanSnippet(c.text);
    EXPECT_EQ(cleaned, c.expected);
    if (cleaned) {
      EXPECT_LE(scalarCount(*cleaned), 1200u);
    }
  }
}

// An introduction quoting names with combining marks still reaches the answer within the
// bound the answer's check holds it to.
TEST_F(FactLookupTest, ALongIntroductionWithCombiningMarksIsKeptWithinTheBound) {
  std::string extract;
  for (int i = 0; i < 1500; ++i) extract += "a\u0308";
  scriptEverest({.extract = extract});
  auto found = items("Mount Everest");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].source, ItemSource::wikipedia);
  EXPECT_EQ(scalarCount(found[0].snippet), 1200u);
  EXPECT_EQ(graphemeCount(found[0].snippet), 600u);
}

TEST(FactNumberTest, NumbersFollowTheLanguagesLocaleWithUpToTwoFractionDigits) {
  struct Case {
    double value;
    std::string language, expected;
  };
  const std::vector<Case> cases = {
      {3776.24, "ja", "3,776.24"},
      {2962, "de", "2.962"},
      {4808.7, "fr", "4\u202F808,7"},
      {8848.86, "zh", "8,848.86"},
      {1950, "ko", "1,950"},
      {3776, "en", "3,776"},
      {3776.0, "pt", "3,776"},
      {0.125, "en", "0.12"},  // ties go to the even digit
      {0.375, "en", "0.38"},
      {-430.456, "de", "-430,46"},
      {22119.999, "es", "22.120"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language + " " + std::to_string(c.value));
    EXPECT_EQ(KnowledgeSearchService::localizedNumber(c.value, c.language), c.expected);
  }
  for (const auto& [language, label] : std::vector<std::pair<std::string, std::string>>{
           {"ja", "標高"}, {"zh", "海拔"}, {"ko", "해발"}, {"de", "Höhe"}, {"fr", "Altitude"}, {"es", "Altitud"},
           {"en", "Elevation"}, {"pt", "Elevation"}}) {
    EXPECT_EQ(KnowledgeSearchService::elevationLabel(language), label) << language;
  }
}

// Through the real client: the three requests reach the loopback server in order, with the
// texts intact, and the answer is complete. Every service host is "localhost" here.
TEST(FactLookupLoopbackTest, OneLookupThroughTheRealClient) {
  testing::HttpsTestServer server;
  const auto json = [](std::string body) {
    return testing::TestResponse{.body = std::move(body), .headers = {{"Content-Type", "application/json; charset=utf-8"}}};
  };
  server.route("/w/api.php?action=wbsearchentities&search=Mount%20Everest&language=en&uselang=en&type=item&limit=3"
               "&format=json&origin=%2A",
               json(searchReply(kEverestHits)));
  server.route("/wiki/Special:EntityData/Q513.json", json(kEverestData));
  server.route("/w/api.php?action=query&prop=extracts%7Cinfo%7Cpageprops&inprop=url&ppprop=wikibase_item&exintro=1"
               "&explaintext=1&titles=Mount%20Everest&format=json&formatversion=2&origin=%2A",
               json(pageReply({.fullurl = "https://localhost/wiki/Mount_Everest"})));

  testing::LoopbackJSONClient loopback{server};
  KnowledgeSearchConfiguration configuration;
  configuration.wikidataHost = "localhost";
  configuration.wikipediaEnglishHost = "localhost";
  ManualExecutor main;
  SimulatedSystemLocale locale;
  KnowledgeSearchService service{loopback.client, BraveWebSearchConfiguration{}, main, locale, configuration};

  const std::optional<Outcome> outcome = askOnce(service, main, "How high is Mount Everest?");
  ASSERT_TRUE(outcome->hasValue());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(decoded(requests[0].target), (testing::DecodedTarget{"/w/api.php", searchPairs("Mount Everest", "en")}));
  EXPECT_EQ(decoded(requests[1].target), (testing::DecodedTarget{"/wiki/Special:EntityData/Q513.json", {}}));
  EXPECT_EQ(decoded(requests[2].target), (testing::DecodedTarget{"/w/api.php", introductionPairs("Mount Everest")}));
  for (const auto& request : requests) EXPECT_EQ(request.header("User-Agent"), kFactLookupAgent);

  const auto page = [](std::string_view id) { return url("https://localhost/wiki/" + std::string(id)); };
  const auto& items = knowledge(*outcome).items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].title, "Mount Everest");
  EXPECT_EQ(items[0].snippet, "Mount Everest is Earth's highest mountain.");
  EXPECT_EQ(items[0].url, url("https://localhost/wiki/Mount_Everest"));
  EXPECT_EQ(items[1].snippet, "Elevation 8,848.86 m");
  EXPECT_EQ(items[1].url, page("Q513"));
  EXPECT_EQ(items[2].url, page("Q513"));
  EXPECT_EQ(items[3].url, page("Q1"));
  EXPECT_EQ(knowledge(*outcome).attribution.legalURL, url("https://localhost/wiki/Wikidata:Copyright"));
}

}  // namespace
}  // namespace kiv
