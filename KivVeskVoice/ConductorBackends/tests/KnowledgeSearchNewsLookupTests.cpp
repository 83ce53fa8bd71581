// The news lookup: the headline filter as a table of article lists, the address, date, query
// and key helpers, which failures become the results-page hand-off and which are passed on,
// the two lives in the cache on a fake clock, and the lookup through the real client against
// the loopback server.
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchService.h"
#include "KivVeskVoice/ConductorBackends/tests/KnowledgeSearchAsk.h"
#include "KivVeskVoice/ConductorBackends/tests/KnowledgeSearchTestClock.h"
#include "KivVeskVoice/ConductorBackends/tests/LoopbackJSONClient.h"
#include "KivVeskVoice/ConductorBackends/tests/QueryItems.h"
#include "KivVeskVoice/ConductorBackends/tests/ScriptedJSONClient.h"
#include "common/ManualExecutor.h"
#include "platform/sim/SimulatedSystemLocale.h"
#include "testsupport/HttpsTestServer.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kiv {
namespace {

using Error = ConductorOnlineQueryError;
using Outcome = testing::KnowledgeOutcome;
using Reply = ConductorJSONRequesting::Result;
using NewsSearch = KnowledgeSearchService;
using testing::ScriptedJSONClient;

constexpr double kStart = testing::kKnowledgeSearchStart;

GDELTArticle article(std::string url, std::string title, std::optional<std::string> seen = std::nullopt,
                     std::optional<std::string> domain = std::nullopt) {
  return {std::move(url), std::move(title), std::move(seen), std::move(domain)};
}

std::vector<std::string> titles(const std::vector<KnowledgeSearchItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.title);
  return out;
}

ConductorDate utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return conductorDate(static_cast<double>(timegm(&time)) * 1000.0);
}

TEST(NewsFilterTest, KeepsFiveDistinctHeadlinesTwoPerHost) {
  const std::string long20 = "Rover lands on the far side of the Moon";  // key of 31 characters
  struct Case {
    std::string name;
    std::vector<GDELTArticle> articles;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"case, accents and punctuation",
       {article("https://a.example/1", "Rover lands on Moon"), article("https://b.example/1", "ROVER lands on moon!"),
        article("https://c.example/1", "Rövér — lands on  Moon")},
       {"Rover lands on Moon"}},
      {"contained in a long accepted key",
       {article("https://a.example/1", long20), article("https://b.example/1", "Breaking: " + long20)},
       {long20}},
      {"a long new key containing a short accepted one is decided by overlap",
       {article("https://a.example/1", "Moon rover lands"), article("https://b.example/1", "Breaking: Moon rover lands")},
       {"Moon rover lands", "Breaking: Moon rover lands"}},
      {"overlap just above the threshold (14 of 16 bigrams)",
       {article("https://a.example/1", "abcdefghijklmnop"), article("https://b.example/1", "abcdefghijklmnoq")},
       {"abcdefghijklmnop"}},
      {"overlap just below the threshold (12 of 14 bigrams)",
       {article("https://a.example/1", "abcdefghijklmn"), article("https://b.example/1", "abcdefghijklmz")},
       {"abcdefghijklmn", "abcdefghijklmz"}},
      {"two per host, a later host still taken",
       {article("https://a.example/1", "First story"), article("https://A.Example/2", "Second piece"),
        article("https://a.example/3", "Third report"), article("https://b.example/1", "Fourth item")},
       {"First story", "Second piece", "Fourth item"}},
      {"at most five",
       {article("https://a.example/1", "One alpha"), article("https://b.example/1", "Two beta"),
        article("https://c.example/1", "Three gamma"), article("https://d.example/1", "Four delta"),
        article("https://e.example/1", "Five epsilon"), article("https://f.example/1", "Six zeta")},
       {"One alpha", "Two beta", "Three gamma", "Four delta", "Five epsilon"}},
      {"http and unreadable addresses dropped",
       {article("http://a.example/1", "Plain story"), article("not an address", "Loose story"),
        article("https:///no-host", "Hostless story"), article("https://b.example/1", "Kept story")},
       {"Kept story"}},
      {"the same article behind tracking items and a fragment",
       {article("https://a.example/s?id=7&utm_source=x#top", "Original wording"),
        article("https://a.example/s?id=7&fbclid=z", "Entirely different words")},
       {"Original wording"}},
      {"titles trimmed and bounded",
       {article("https://a.example/1", std::string(401, 'x')), article("https://b.example/1", "  \n "),
        article("https://c.example/1", "Bell\u0007 rings"), article("https://d.example/1", "!!! ---"),
        article("https://e.example/1", std::string(400, 'y')), article("https://f.example/1", "\tTrimmed title \n")},
       {std::string(400, 'y'), "Trimmed title"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(titles(NewsSearch::filteredNewsItems(c.articles, "en_US")), c.kept);
  }
}

TEST(NewsFilterTest, AnItemNamesItsPublisherAddressAndDate) {
  const auto items = NewsSearch::filteredNewsItems(
      {article("https://News.Example/story?id=1&utm_campaign=spring#part", "Rover lands", "20240501T101500Z",
               "news.example"),
       article("https://Other.Example/x", "Second story", "yesterday")},
      "en_US");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (KnowledgeSearchItem{.title = "Rover lands",
                                           .snippet = "news.example",
                                           .url = *ConductorURL::parse("https://News.Example/story?id=1"),
                                           .source = KnowledgeSearchItem::Source::gdelt,
                                           .publisher = "news.example",
                                           .publishedAt = utc(2024, 5, 1, 10, 15, 0)}));
  EXPECT_EQ(items[1].publisher, "other.example");  // no domain: the host in lower case
  EXPECT_EQ(items[1].snippet, "other.example");
  EXPECT_EQ(items[1].publishedAt, std::nullopt);
}

TEST(NewsHelpersTest, CanonicalAddressesLoseTrackingItemsAndFragments) {
  struct Case {
    std::string address;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"https://a.example/s?id=7&utm_source=x&gclid=y#top", "https://a.example/s?id=7"},
      {"https://a.example/s?utm_source=x&gclid=y", "https://a.example/s"},
      {"https://a.example/s?UTM_Medium=x&b=2&utm_term=&utm_content=c", "https://a.example/s?b=2"},
      {"https://a.example/s?utm%5Fcampaign=x&fbclid=1&q=a+b", "https://a.example/s?q=a+b"},
      {"https://a.example/s?", "https://a.example/s"},
      {"https://a.example/s?b=1&&c=2#f", "https://a.example/s?b=1&&c=2"},
      {"HTTPS://A.example:8443/s#x", "HTTPS://A.example:8443/s"},
      {"http://a.example/s", std::nullopt},
      {"ftp://a.example/s", std::nullopt},
      {"https:///s", std::nullopt},
      {"a.example/s", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto canonical = NewsSearch::canonicalNewsURL(c.address);
    EXPECT_EQ(canonical ? std::optional(canonical->absoluteString()) : std::nullopt, c.expected);
  }
}

TEST(NewsHelpersTest, DatesInTheServicesTwoFormsInUTC) {
  struct Case {
    std::optional<std::string> text;
    std::optional<ConductorDate> expected;
  };
  const std::vector<Case> cases = {
      {"20240501T101500Z", utc(2024, 5, 1, 10, 15, 0)},
      {"20240501101500", utc(2024, 5, 1, 10, 15, 0)},
      {"20231231T235959Z", utc(2023, 12, 31, 23, 59, 59)},
      {"20240501T101500", std::nullopt},
      {"2024-05-01T10:15:00Z", std::nullopt},
      {"20241301T101500Z", std::nullopt},
      {"20240501T101500Z ", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    EXPECT_EQ(NewsSearch::parseGDELTDate(c.text), c.expected);
  }
}

TEST(NewsHelpersTest, QuestionsAboutArtificialIntelligenceUseTheFixedExpression) {
  const std::string fixed = "(\"artificial intelligence\" OR \"generative AI\" OR 人工知能 OR 人工智能 OR 인공지능)";
  EXPECT_EQ(fixed.size(), 94u);
  struct Case {
    std::string query;
    bool fixedExpression;
  };
  const std::vector<Case> cases = {
      {"AI", true},         {"ai", true},          {"ＡＩ", true},
      {"Artificial Intelligence in schools", true}, {"人工知能の最新", true}, {"人工智能", true},
      {"인공지능 뉴스", true}, {"AI tools", false},    {"artificial-intelligence", false},
      {"Mars rover", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(NewsSearch::gdeltQuery(c.query), c.fixedExpression ? fixed : c.query);
  }
}

TEST(NewsHelpersTest, HeadlineKeysKeepLettersMarksAndNumbersFoldedInTheUsersLocale) {
  struct Case {
    std::string title, locale, key;
  };
  const std::vector<Case> cases = {
      {"  Rover Lands! ", "en_US", "roverlands"},
      {"Café — Ünïcode 2024", "en_US", "cafeunicode2024"},
      {"ＦＵＬＬ width", "en_US", "fullwidth"},
      {"東京 タワー、開業", "ja_JP", "東京タワー開業"},
      {"ISTANBUL", "en_US", "istanbul"},
      {"ISTANBUL", "tr_TR", "\u0131stanbul"},  // a Turkish capital I is a dotless i
      {"?!", "en_US", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title + " " + c.locale);
    EXPECT_EQ(NewsSearch::normalizedHeadline(c.title, c.locale), c.key);
  }
}

std::string articlesReply(const std::vector<std::pair<std::string, std::string>>& urlsAndTitles) {
  std::string list;
  for (const auto& [url, title] : urlsAndTitles)
    list += (list.empty() ? "" : ",") + (R"({"url":")" + url + R"(","title":")" + title +
                                         R"(","seendate":"20240501T101500Z","domain":"news.example"})");
  return R"({"articles":[)" + list + "]}";
}

const std::string kTwoHeadlines = articlesReply(
    {{"https://news.example/rover?utm_source=feed", "Rover lands on the far side"}, {"https://other.example/eclipse", "Eclipse seen across Asia"}});

class NewsLookupTest : public ::testing::Test {
 protected:
  Outcome ask(const std::string& query) {
    return testing::askKnowledge(service, &KnowledgeSearchService::latestNews, main, query);
  }
  std::size_t requests() const { return client.requests().size(); }
  // Whether the answer is the results-page hand-off for `query`, living two minutes.
  void expectHandoff(const Outcome& outcome, const std::string& query, double generatedAt) {
    ASSERT_TRUE(outcome.hasValue());
    const KnowledgeSearchOutput& output = testing::knowledgeOutput(outcome);
    EXPECT_EQ(output.kind, KnowledgeSearchOutput::Kind::latestNews);
    EXPECT_EQ(output.query, query);
    EXPECT_TRUE(output.items.empty());
    ASSERT_TRUE(output.browserHandoffURL);
    EXPECT_EQ(testing::decodedTarget(output.browserHandoffURL->absoluteString()),
              (testing::DecodedTarget{"https://search.brave.com/search", {{"q", query + " 最新ニュース"}}}));
    EXPECT_EQ(output.attribution, (QuerySourceAttribution{.serviceName = "Brave Search",
                                                         .legalURL = *ConductorURL::parse("https://search.brave.com/help/terms-of-use"),
                                                         .notice = std::nullopt,
                                                         .markURL = std::nullopt}));
    EXPECT_EQ(outcome.value().generatedAt, conductorDate(generatedAt));
    EXPECT_EQ(outcome.value().expiresAt, conductorDate(generatedAt + 120'000));
  }

  ManualExecutor main;
  testing::KnowledgeSearchTestClock clock;
  ScriptedJSONClient client;
  SimulatedSystemLocale locale;
  KnowledgeSearchService service{client, BraveWebSearchConfiguration{}, [this] { return clock.read(); }, main, locale};
};

TEST_F(NewsLookupTest, HeadlinesAreAskedForOnceAndKeptFiveMinutes) {
  client.enqueue(ScriptedJSONClient::json(kTwoHeadlines));
  Outcome outcome = ask(" Mars rover + moon & more ");
  ASSERT_TRUE(outcome.hasValue());

  const auto sent = client.requests().at(0);
  EXPECT_EQ(testing::decodedTarget(sent.url),
            (testing::DecodedTarget{"https://api.gdeltproject.org/api/v2/doc/doc",
                                    {{"query", "Mars rover + moon & more"},
                                     {"mode", "ArtList"},
                                     {"maxrecords", "30"},
                                     {"format", "json"},
                                     {"sort", "DateDesc"},
                                     {"timespan", "24h"}}}));
  EXPECT_EQ(sent.allowedHosts, std::set<std::string>{"api.gdeltproject.org"});
  EXPECT_EQ(sent.maximumResponseBytes, 1'048'576);
  EXPECT_TRUE(sent.additionalHeaders.empty());

  const KnowledgeSearchOutput& output = testing::knowledgeOutput(outcome);
  EXPECT_EQ(output.kind, KnowledgeSearchOutput::Kind::latestNews);
  EXPECT_EQ(output.query, "Mars rover + moon & more");
  EXPECT_EQ(titles(output.items), (std::vector<std::string>{"Rover lands on the far side", "Eclipse seen across Asia"}));
  EXPECT_EQ(output.items[0].url, *ConductorURL::parse("https://news.example/rover"));
  EXPECT_EQ(output.browserHandoffURL, std::nullopt);
  EXPECT_EQ(output.attribution, (QuerySourceAttribution{.serviceName = "GDELT Project",
                                                       .legalURL = *ConductorURL::parse("https://www.gdeltproject.org/"),
                                                       .notice = "Headlines link to their original publishers.",
                                                       .markURL = std::nullopt}));
  EXPECT_EQ(outcome.value().expiresAt, conductorDate(kStart + 300'000));

  clock.advance(299);
  EXPECT_EQ(ask("Mars rover + moon & more").value(), outcome.value());
  EXPECT_EQ(requests(), 1u);
  clock.advance(1);
  client.enqueue(ScriptedJSONClient::json(kTwoHeadlines));
  EXPECT_TRUE(ask("Mars rover + moon & more").hasValue());
  EXPECT_EQ(requests(), 2u);

  client.enqueue(ScriptedJSONClient::json(kTwoHeadlines));
  EXPECT_TRUE(ask("AI").hasValue());
  EXPECT_EQ(testing::decodedTarget(client.requests().back().url)->query.at(0).second, NewsSearch::gdeltQuery("AI"));
}

TEST_F(NewsLookupTest, ABusySlowOrBrokenServiceGivesTheHandoffForTwoMinutes) {
  struct Case {
    std::string name;
    Reply reply;
  };
  const std::vector<Case> cases = {
      {"429", Reply::failure(Error::HttpStatus{429})},
      {"500", Reply::failure(Error::HttpStatus{500})},
      {"503", Reply::failure(Error::HttpStatus{503})},
      {"599", Reply::failure(Error::HttpStatus{599})},
      {"a time-out", Reply::failure(Error::TimedOut{})},
      {"an invalid response", Reply::failure(Error::InvalidResponse{})},
      {"a transport failure", Reply::failure(Error::ServiceUnavailable{})},
      {"an undecodable reply", ScriptedJSONClient::json(R"({"articles":[{"title":"no address"}]})")},
      {"an empty object", ScriptedJSONClient::json("{}")},
      {"no articles", ScriptedJSONClient::json(R"({"articles":[]})")},
      {"nothing usable", ScriptedJSONClient::json(articlesReply({{"http://news.example/a", "Plain"}}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string query = "news about " + c.name;
    const double at = clock.milliseconds;
    const std::size_t before = requests();
    client.enqueue(c.reply);
    expectHandoff(ask(query), query, at);
    clock.advance(119);
    expectHandoff(ask(query), query, at);  // from the cache
    EXPECT_EQ(requests(), before + 1);
    clock.advance(1);
    client.enqueue(ScriptedJSONClient::json(kTwoHeadlines));
    Outcome again = ask(query);
    EXPECT_EQ(requests(), before + 2);
    ASSERT_TRUE(again.hasValue());
    EXPECT_EQ(testing::knowledgeOutput(again).items.size(), 2u);
  }
}

TEST_F(NewsLookupTest, RefusalsAndCancellationArePassedOnAndNothingIsKept) {
  struct Case {
    std::string name;
    Error error;
  };
  const std::vector<Case> cases = {
      {"403", Error::HttpStatus{403}},
      {"a refused redirect", Error::HttpStatus{302}},
      {"404", Error::HttpStatus{404}},
      {"an oversized body", Error::ResponseTooLarge{}},
      {"a wrong content type", Error::UnsupportedContentType{}},
      {"another host", Error::UnexpectedHost{}},
      {"not HTTPS", Error::InsecureTransport{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.enqueue(Reply::failure(c.error));
    Outcome outcome = ask("eclipse");
    ASSERT_TRUE(outcome.hasError());
    EXPECT_TRUE(outcome.error().is(c.error));
  }
  EXPECT_EQ(requests(), cases.size());

  client.holdRequest(requests());
  std::optional<Outcome> cancelled;
  auto handle = service.latestNews("eclipse", [&](Outcome result) { cancelled = std::move(result); });
  ASSERT_TRUE(client.waitForRequests(cases.size() + 1));
  handle.cancel();
  client.release();
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return cancelled.has_value(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(cancelled->isCancelled());

  client.enqueue(ScriptedJSONClient::json(kTwoHeadlines));
  EXPECT_TRUE(ask("eclipse").hasValue());
  EXPECT_EQ(requests(), cases.size() + 2);
}

// Through the real client: a recorded answer, and 503, which becomes the hand-off.
TEST(NewsLookupLoopbackTest, TheRealClientGetsHeadlinesAndA503BecomesTheHandoff) {
  testing::HttpsTestServer server;
  const auto json = [](int status, std::string body) {
    return testing::TestResponse{.status = status, .body = std::move(body), .headers = {{"Content-Type", "application/json; charset=utf-8"}}};
  };
  server.route("/api/v2/doc/doc?query=Mars%20rover&mode=ArtList&maxrecords=30&format=json&sort=DateDesc&timespan=24h",
               json(200, kTwoHeadlines));
  server.route("/api/v2/doc/doc", json(503, R"({"error":"busy"})"));
  testing::LoopbackJSONClient loopback{server};
  KnowledgeSearchConfiguration configuration;
  configuration.gdeltAPIHost = "localhost";
  ManualExecutor main;
  SimulatedSystemLocale locale;
  KnowledgeSearchService service{loopback.client, BraveWebSearchConfiguration{}, main, locale, configuration};

  Outcome headlines = testing::askKnowledge(service, &KnowledgeSearchService::latestNews, main, "Mars rover");
  ASSERT_TRUE(headlines.hasValue());
  EXPECT_EQ(titles(testing::knowledgeOutput(headlines).items),
            (std::vector<std::string>{"Rover lands on the far side", "Eclipse seen across Asia"}));

  Outcome busy = testing::askKnowledge(service, &KnowledgeSearchService::latestNews, main, "eclipse");
  ASSERT_TRUE(busy.hasValue());
  const auto& handoff = testing::knowledgeOutput(busy);
  EXPECT_TRUE(handoff.items.empty());
  ASSERT_TRUE(handoff.browserHandoffURL);
  EXPECT_EQ(testing::decodedTarget(handoff.browserHandoffURL->absoluteString())->query,
            (testing::QueryPairs{{"q", "eclipse 最新ニュース"}}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(testing::decodedTarget(requests[1].target)->query.at(0), (std::pair<std::string, std::string>{"query", "eclipse"}));
}

}  // namespace
}  // namespace kiv
