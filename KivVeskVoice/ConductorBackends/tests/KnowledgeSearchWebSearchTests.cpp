// The general web search: without a key the results-page hand-off, made at once and kept five
// minutes; with a key the search request, the first-five rule and how each result becomes an
// item; its failures are passed on and never kept.
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchService.h"
#include "KivVeskVoice/ConductorBackends/tests/KnowledgeSearchAsk.h"
#include "KivVeskVoice/ConductorBackends/tests/KnowledgeSearchTestClock.h"
#include "KivVeskVoice/ConductorBackends/tests/QueryItems.h"
#include "KivVeskVoice/ConductorBackends/tests/ScriptedJSONClient.h"
#include "common/ManualExecutor.h"
#include "platform/sim/SimulatedSystemLocale.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Error = ConductorOnlineQueryError;
using Outcome = testing::KnowledgeOutcome;
using Reply = ConductorJSONRequesting::Result;
using testing::ScriptedJSONClient;

constexpr double kWebSearchStart = testing::kKnowledgeSearchStart;

ConductorURL webURL(std::string_view text) { return *ConductorURL::parse(text); }

class WebSearchTest : public ::testing::Test {
 protected:
  explicit WebSearchTest(std::optional<std::string> key = std::nullopt) : brave{std::move(key)} {}
  Outcome ask(const std::string& query) {
    return testing::askKnowledge(service, &KnowledgeSearchService::generalWebSearch, main, query);
  }

  ManualExecutor main;
  testing::KnowledgeSearchTestClock clock;
  ScriptedJSONClient client;
  SimulatedSystemLocale locale;
  BraveWebSearchConfiguration brave;
  KnowledgeSearchService service{client, brave, [this] { return clock.read(); }, main, locale};
};

TEST_F(WebSearchTest, WithoutAKeyTheQueryIsHandedToTheResultsPageAndKeptFiveMinutes) {
  Outcome outcome = ask("  best AT&T + Zürich plans 100% ");
  ASSERT_TRUE(outcome.hasValue());
  EXPECT_TRUE(client.requests().empty());

  const KnowledgeSearchOutput& output = testing::knowledgeOutput(outcome);
  EXPECT_EQ(output.kind, KnowledgeSearchOutput::Kind::generalWeb);
  EXPECT_EQ(output.query, "best AT&T + Zürich plans 100%");
  EXPECT_TRUE(output.items.empty());
  ASSERT_TRUE(output.browserHandoffURL);
  EXPECT_EQ(testing::decodedTarget(output.browserHandoffURL->absoluteString()),
            (testing::DecodedTarget{"https://search.brave.com/search", {{"q", "best AT&T + Zürich plans 100%"}}}));
  EXPECT_EQ(output.attribution,
            (QuerySourceAttribution{.serviceName = "Brave Search",
                                    .legalURL = webURL("https://search.brave.com/help/terms-of-use"),
                                    .notice = "No API key is configured. Open the search only if you choose to.",
                                    .markURL = std::nullopt}));
  EXPECT_EQ(outcome.value().generatedAt, conductorDate(kWebSearchStart));
  EXPECT_EQ(outcome.value().expiresAt, conductorDate(kWebSearchStart + 300'000));

  clock.advance(299.5);
  Outcome cached = ask("best AT&T + Zürich plans 100%");
  ASSERT_TRUE(cached.hasValue());
  EXPECT_EQ(cached.value().generatedAt, conductorDate(kWebSearchStart));
  clock.advance(0.5);
  Outcome later = ask("best AT&T + Zürich plans 100%");
  ASSERT_TRUE(later.hasValue());
  EXPECT_EQ(later.value().generatedAt, conductorDate(kWebSearchStart + 300'000));
  EXPECT_TRUE(client.requests().empty());
}

class KeyedWebSearchTest : public WebSearchTest {
 protected:
  KeyedWebSearchTest() : WebSearchTest(std::string("k-123")) {}
};

struct WebResult {
  std::string title{}, url{};
  std::optional<std::string> description{}, pageAge{}, profile{};
  bool profileWithoutName = false;
};

std::string braveReply(const std::vector<WebResult>& results) {
  std::string list;
  for (const auto& r : results) {
    std::string one = R"({"title":")" + r.title + R"(","url":")" + r.url + "\"";
    if (r.description) one += R"(,"description":")" + *r.description + "\"";
    if (r.pageAge) one += R"(,"page_age":")" + *r.pageAge + "\"";
    if (r.profile) one += R"(,"profile":{"name":"x","long_name":")" + *r.profile + R"("})";
    if (r.profileWithoutName) one += R"(,"profile":{"name":"x"})";
    list += (list.empty() ? "" : ",") + one + "}";
  }
  return R"({"type":"search","web":{"results":[)" + list + "]}}";
}

TEST_F(KeyedWebSearchTest, WithAKeyTheFirstFiveResultsBecomeItems) {
  client.enqueue(ScriptedJSONClient::json(braveReply({
      {"Everest", "https://site.example/everest", "The  highest\\nmountain.", "2024-05-01T10:15:00Z", "Site One"},
      {"Plain", "http://plain.example/", "dropped: not HTTPS"},
      {"  K2  ", "https://News.Example/k2", std::nullopt, "2024-05-01T10:15:00+09:00", std::nullopt, true},
      {"", "https://empty.example/", "dropped: no title"},
      {"Lhotse", "HTTPS://lhotse.example/x", "  ", "2024-05-01T10:15:00"},
      {"Sixth", "https://sixth.example/", "never looked at"},
  })));
  Outcome outcome = ask("eight thousanders");
  ASSERT_TRUE(outcome.hasValue());

  const auto sent = client.requests().at(0);
  EXPECT_EQ(testing::decodedTarget(sent.url),
            (testing::DecodedTarget{"https://api.search.brave.com/res/v1/web/search",
                                    {{"q", "eight thousanders"},
                                     {"count", "5"},
                                     {"safesearch", "moderate"},
                                     {"text_decorations", "false"}}}));
  EXPECT_EQ(sent.allowedHosts, std::set<std::string>{"api.search.brave.com"});
  EXPECT_EQ(sent.maximumResponseBytes, 524'288);
  EXPECT_EQ(sent.additionalHeaders, (std::map<std::string, std::string>{{"X-Subscription-Token", "k-123"}}));

  const KnowledgeSearchOutput& output = testing::knowledgeOutput(outcome);
  using Source = KnowledgeSearchItem::Source;
  EXPECT_EQ(output.items,
            (std::vector<KnowledgeSearchItem>{
                {"Everest", "The highest mountain.", webURL("https://site.example/everest"), Source::brave, "Site One",
                 conductorDate(1'714'558'500'000)},
                {"K2", "K2", webURL("https://News.Example/k2"), Source::brave, "News.Example",
                 conductorDate(1'714'558'500'000 - 9 * 3'600'000)},
                {"Lhotse", "Lhotse", webURL("HTTPS://lhotse.example/x"), Source::brave, "lhotse.example", std::nullopt},
            }));
  EXPECT_EQ(output.kind, KnowledgeSearchOutput::Kind::generalWeb);
  EXPECT_EQ(output.browserHandoffURL, std::nullopt);
  EXPECT_EQ(output.attribution, (QuerySourceAttribution{.serviceName = "Brave Search API",
                                                       .legalURL = webURL("https://brave.com/search/api/terms-of-use/"),
                                                       .notice = std::nullopt,
                                                       .markURL = std::nullopt}));
  EXPECT_EQ(outcome.value().expiresAt, conductorDate(kWebSearchStart + 300'000));
}

TEST_F(KeyedWebSearchTest, FailuresArePassedOnAndNeverKept) {
  std::vector<WebResult> sixHttp;
  for (int i = 0; i < 5; ++i) sixHttp.push_back({"Plain " + std::to_string(i), "http://p.example/" + std::to_string(i)});
  sixHttp.push_back({"Usable but sixth", "https://sixth.example/"});
  struct Case {
    std::string name;
    Reply reply;
    Error expected;
  };
  const std::vector<Case> cases = {
      {"only the first five looked at", ScriptedJSONClient::json(braveReply(sixHttp)), Error::ServiceUnavailable{}},
      {"no web section", ScriptedJSONClient::json(R"({"type":"search"})"), Error::ServiceUnavailable{}},
      {"a web section without results", ScriptedJSONClient::json(R"({"web":{}})"), Error::DecodingFailed{}},
      {"a title of 301 scalars", ScriptedJSONClient::json(braveReply({{std::string(301, 't'), "https://a.example/"}})),
       Error::ServiceUnavailable{}},
      {"an HTTP error", Reply::failure(Error::HttpStatus{401}), Error::HttpStatus{401}},
      {"a time-out", Reply::failure(Error::TimedOut{}), Error::TimedOut{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.enqueue(c.reply);
    Outcome outcome = ask("everest");
    ASSERT_TRUE(outcome.hasError());
    EXPECT_TRUE(outcome.error().is(c.expected));
  }
  EXPECT_EQ(client.requests().size(), cases.size());
}

TEST(WebSearchKeyTest, AnEmptyKeyIsAKey) {
  ManualExecutor main;
  testing::KnowledgeSearchTestClock clock;
  ScriptedJSONClient client;
  SimulatedSystemLocale locale;
  KnowledgeSearchService service{client, BraveWebSearchConfiguration{""}, [&] { return clock.read(); }, main, locale};
  client.enqueue(Reply::failure(Error::HttpStatus{422}));
  Outcome outcome = testing::askKnowledge(service, &KnowledgeSearchService::generalWebSearch, main, "everest");
  ASSERT_TRUE(outcome.hasError());
  EXPECT_TRUE(outcome.error().is(Error(Error::HttpStatus{422})));
  ASSERT_EQ(client.requests().size(), 1u);
  EXPECT_EQ(client.requests()[0].additionalHeaders.at("X-Subscription-Token"), "");
}

TEST(WebSearchPageAgeTest, OnlyAFullDateTimeWithSecondsAndAZoneIsRead) {
  struct Case {
    std::optional<std::string> text;
    std::optional<ConductorDate> expected;
  };
  const std::vector<Case> cases = {
      {"2024-05-01T10:15:00Z", conductorDate(1'714'558'500'000)},
      {"2024-05-01T10:15:00+09:00", conductorDate(1'714'558'500'000 - 9 * 3'600'000)},
      {"2024-05-01T10:15:00-02:30", conductorDate(1'714'558'500'000 + 9'000'000)},
      {"2024-05-01T10:15:00", std::nullopt},
      {"2024-05-01T10:15:00.123Z", std::nullopt},
      {"2024-05-01T10:15Z", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"2024-13-01T10:15:00Z", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    EXPECT_EQ(KnowledgeSearchService::parsePageAge(c.text), c.expected);
  }
}

}  // namespace
}  // namespace kiv
