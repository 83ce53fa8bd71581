// The service's lookup shape and cache on a fake clock, with a scripted client and a stand-in
// lookup that makes one request and answers a result living as long as the test says; then the
// request identity, as the client is handed it and as it reaches a real server.
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchService.h"
#include "KivVeskVoice/ConductorBackends/tests/KnowledgeSearchTestClock.h"
#include "KivVeskVoice/ConductorBackends/tests/LoopbackJSONClient.h"
#include "KivVeskVoice/ConductorBackends/tests/MetNorwayReply.h"
#include "KivVeskVoice/ConductorBackends/tests/ScriptedJSONClient.h"
#include "common/ManualExecutor.h"
#include "platform/sim/SimulatedSystemLocale.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/HttpsTestServer.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Error = ConductorOnlineQueryError;
using Outcome = ConductorAsyncResult<ConductorQueryResult, ConductorBackendError>;
using testing::ScriptedJSONClient;

constexpr double kServiceStart = testing::kKnowledgeSearchStart;
using FakeClock = testing::KnowledgeSearchTestClock;

ConductorURL parsedURL(std::string_view text) { return *ConductorURL::parse(text); }

// Opens the service's inner operations to the tests, with a stand-in lookup.
class ProbedService final : public KnowledgeSearchService {
 public:
  using KnowledgeSearchService::KnowledgeSearchService;
  using Mode = CacheKey::Mode;
  using KnowledgeSearchService::braveWebSearchRequest;
  using KnowledgeSearchService::gdeltArticleListRequest;
  using KnowledgeSearchService::getJSON;
  using KnowledgeSearchService::OnlineRequest;
  using KnowledgeSearchService::wikidataEntityDataRequest;
  using KnowledgeSearchService::wikidataEntitySearchRequest;
  using KnowledgeSearchService::wikipediaPageQueryRequest;

  // One GDELT request for the normalized query; the result is generated when the reply is in
  // and lives `life` seconds. A client error or cancellation is the lookup's.
  ConductorCancellationHandle ask(Mode mode, std::string query, double life, Completion completion) {
    return lookup(
        mode, std::move(query),
        [this, life](const std::string& normalized, const TaskHandle& cancellation) {
          auto reply = getJSON(gdeltArticleListRequest(), "https://" + configuration().gdeltAPIHost + "/q/" + normalized,
                               cancellation);
          if (reply.isCancelled()) return LookupResult::cancelled();
          if (reply.hasError()) return LookupResult::failure(reply.error());
          const ConductorDate generatedAt = now();
          KnowledgeSearchOutput output{.kind = KnowledgeSearchOutput::Kind::latestNews,
                                       .query = normalized,
                                       .items = {},
                                       .browserHandoffURL = std::nullopt,
                                       .attribution = {.serviceName = "GDELT Project",
                                                       .legalURL = parsedURL("https://www.gdeltproject.org/"),
                                                       .notice = std::nullopt,
                                                       .markURL = std::nullopt}};
          return LookupResult::success(ConductorQueryResult{.output = std::move(output),
                                                            .generatedAt = generatedAt,
                                                            .expiresAt = addingSeconds(generatedAt, life)});
        },
        std::move(completion));
  }
};

class KnowledgeSearchServiceTest : public ::testing::Test {
 protected:
  // Runs one stand-in lookup to its end.
  Outcome ask(std::string query, double life = 300, ProbedService::Mode mode = ProbedService::Mode::news) {
    std::optional<Outcome> outcome;
    service.ask(mode, std::move(query), life, [&](Outcome result) { outcome = std::move(result); });
    EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return outcome.has_value(); }, std::chrono::seconds(10)));
    return outcome.value_or(Outcome::cancelled());
  }
  std::size_t requests() const { return client.requests().size(); }
  // Asks and says whether the answer came from the network.
  bool fetched(std::string query, double life = 300, ProbedService::Mode mode = ProbedService::Mode::news) {
    const std::size_t before = requests();
    EXPECT_TRUE(ask(std::move(query), life, mode).hasValue());
    return requests() > before;
  }

  ManualExecutor main;
  FakeClock clock;
  ScriptedJSONClient client;
  SimulatedSystemLocale locale;
  ProbedService service{client, BraveWebSearchConfiguration{}, [this] { return clock.read(); }, main, locale};
};

TEST_F(KnowledgeSearchServiceTest, ARepeatWithinTheLifeIsAnsweredFromTheCacheUnchanged) {
  Outcome first = ask("mars rover");
  ASSERT_TRUE(first.hasValue());
  EXPECT_EQ(first.value().generatedAt, conductorDate(kServiceStart));
  EXPECT_EQ(first.value().expiresAt, conductorDate(kServiceStart + 300'000));

  clock.advance(299.999);
  Outcome second = ask("mars rover");
  ASSERT_TRUE(second.hasValue());
  EXPECT_EQ(second.value(), first.value());
  EXPECT_EQ(requests(), 1u);
}

TEST_F(KnowledgeSearchServiceTest, AnEntryThatExpiresNowIsAMissAndAHitDoesNotExtendIt) {
  EXPECT_TRUE(fetched("news", 120));
  clock.advance(119);
  EXPECT_FALSE(fetched("news", 120));  // a hit, one second before the end
  clock.advance(1);
  EXPECT_TRUE(fetched("news", 120));   // exactly at the expiry
  clock.advance(119.5);
  EXPECT_FALSE(fetched("news", 120));
}

TEST_F(KnowledgeSearchServiceTest, TheThirtyThirdStoreEvictsTheLeastRecentlyStoredOrHit) {
  const auto query = [](int i) { return "query " + std::to_string(i); };
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(fetched(query(i)));
  ASSERT_FALSE(fetched(query(0)));  // a hit makes 0 the most recent; 1 is now the oldest
  ASSERT_TRUE(fetched(query(32)));  // the 33rd distinct entry

  EXPECT_FALSE(fetched(query(0)));
  EXPECT_FALSE(fetched(query(2)));
  EXPECT_FALSE(fetched(query(32)));
  EXPECT_TRUE(fetched(query(1)));  // evicted; storing it again evicts 3, the oldest left
  EXPECT_TRUE(fetched(query(3)));
}

TEST_F(KnowledgeSearchServiceTest, ExpiredEntriesMakeRoomBeforeAnyIsEvicted) {
  // The long-lived entry is the oldest: eviction alone would take it first.
  ASSERT_TRUE(fetched("long", 600));
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(fetched("short " + std::to_string(i), 60));
  clock.advance(60);
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(fetched("new " + std::to_string(i), 600));
  EXPECT_FALSE(fetched("long", 600));
}

TEST_F(KnowledgeSearchServiceTest, KeysAreTheModeAndTheTrimmedTextComparedExactly) {
  using Mode = ProbedService::Mode;
  EXPECT_TRUE(fetched("Mount Everest", 300, Mode::fact));
  EXPECT_FALSE(fetched("  Mount Everest \n", 300, Mode::fact));
  EXPECT_TRUE(fetched("mount everest", 300, Mode::fact));
  EXPECT_TRUE(fetched("Mount Everest", 300, Mode::general));
  EXPECT_TRUE(fetched("Mount Everest", 300, Mode::news));
  EXPECT_FALSE(fetched("\tMount Everest", 300, Mode::general));

  // The lookup is handed the trimmed text.
  EXPECT_EQ(client.requests().front().url, "https://api.gdeltproject.org/q/Mount Everest");
}

TEST_F(KnowledgeSearchServiceTest, AnInvalidQueryFailsWithoutTheCacheOrTheNetwork) {
  std::string atLimit;
  for (int i = 0; i < 180; ++i) atLimit += "\u00e9";  // two bytes each: the bound counts scalars
  struct Case {
    std::string name, query;
  };
  const std::vector<Case> cases = {
      {"181 scalars", atLimit + "e"},
      {"empty", ""},
      {"only white space", " \t\n\u3000"},
      {"a control character", "mars\u0007rover"},
      {"a format character", "mars\u200Brover"},
      {"invalid UTF-8", "mars \xC3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = ask(c.query);
    ASSERT_TRUE(outcome.hasError());
    EXPECT_TRUE(outcome.error().is(Error(Error::InvalidRequest{})));
  }
  EXPECT_EQ(requests(), 0u);
  EXPECT_EQ(clock.reads, 0);

  EXPECT_TRUE(fetched(atLimit));
}

TEST_F(KnowledgeSearchServiceTest, AFailedOrCancelledLookupStoresNothing) {
  client.enqueue(ConductorJSONRequesting::Result::failure(Error::HttpStatus{503}));
  Outcome failed = ask("eclipse");
  ASSERT_TRUE(failed.hasError());
  EXPECT_TRUE(failed.error().is(Error(Error::HttpStatus{503})));

  client.enqueue(ConductorJSONRequesting::Result::cancelled());
  EXPECT_TRUE(ask("eclipse").isCancelled());

  EXPECT_TRUE(fetched("eclipse"));
  EXPECT_EQ(requests(), 3u);
}

TEST_F(KnowledgeSearchServiceTest, ACancelledCallerHearsOnlyTheCancellationAndNothingIsStored) {
  int deliveries = 0;
  bool cancelled = false;
  // The fetch is held at the network until the caller has cancelled: a lookup left to run could
  // end before the cancellation came, and a finished lookup's result is kept.
  client.holdRequest(0);
  auto handle = service.ask(ProbedService::Mode::news, "eclipse", 300, [&](Outcome outcome) {
    ++deliveries;
    cancelled = outcome.isCancelled();
  });
  ASSERT_TRUE(client.waitForRequests(1));
  handle.cancel();
  client.release();
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return deliveries > 0; }, std::chrono::seconds(10)));
  main.runUntilIdle();
  EXPECT_EQ(deliveries, 1);
  EXPECT_TRUE(cancelled);

  // The cancelled fetch got as far as the network and stored nothing: the next ask goes there.
  EXPECT_TRUE(ask("eclipse").hasValue());
  EXPECT_EQ(requests(), 2u);
}

TEST_F(KnowledgeSearchServiceTest, EachRequestNamesItsOneHostItsLimitAndOnlyBraveAHeader) {
  using Request = ProbedService::OnlineRequest;
  struct Case {
    std::string name;
    Request request;
    Request expected;
  };
  const std::vector<Case> cases = {
      {"entity search", service.wikidataEntitySearchRequest(), {"www.wikidata.org", 262'144, {}}},
      {"entity data", service.wikidataEntityDataRequest(), {"www.wikidata.org", 1'048'576, {}}},
      {"Wikipedia ja", service.wikipediaPageQueryRequest("ja"), {"ja.wikipedia.org", 524'288, {}}},
      {"Wikipedia zh", service.wikipediaPageQueryRequest("zh"), {"zh.wikipedia.org", 524'288, {}}},
      {"Wikipedia ko", service.wikipediaPageQueryRequest("ko"), {"ko.wikipedia.org", 524'288, {}}},
      {"Wikipedia de", service.wikipediaPageQueryRequest("de"), {"de.wikipedia.org", 524'288, {}}},
      {"Wikipedia fr", service.wikipediaPageQueryRequest("fr"), {"fr.wikipedia.org", 524'288, {}}},
      {"Wikipedia es", service.wikipediaPageQueryRequest("es"), {"es.wikipedia.org", 524'288, {}}},
      {"Wikipedia en", service.wikipediaPageQueryRequest("en"), {"en.wikipedia.org", 524'288, {}}},
      {"Wikipedia of another language", service.wikipediaPageQueryRequest("pt"), {"en.wikipedia.org", 524'288, {}}},
      {"GDELT", service.gdeltArticleListRequest(), {"api.gdeltproject.org", 1'048'576, {}}},
      {"Brave without a key", service.braveWebSearchRequest(), {"api.search.brave.com", 524'288, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request, c.expected);
  }

  ProbedService keyed{client, BraveWebSearchConfiguration{"k-123"}, [this] { return clock.read(); }, main, locale};
  EXPECT_EQ(keyed.braveWebSearchRequest(),
            (Request{"api.search.brave.com", 524'288, {{"X-Subscription-Token", "k-123"}}}));
  ProbedService emptyKey{client, BraveWebSearchConfiguration{""}, [this] { return clock.read(); }, main, locale};
  EXPECT_EQ(emptyKey.braveWebSearchRequest().additionalHeaders,
            (std::map<std::string, std::string>{{"X-Subscription-Token", ""}}));

  ASSERT_TRUE(keyed.getJSON(keyed.braveWebSearchRequest(), "https://api.search.brave.com/res/v1/web/search?q=x",
                            TaskHandle::make())
                  .hasValue());
  const auto sent = client.requests().at(0);
  EXPECT_EQ(sent.url, "https://api.search.brave.com/res/v1/web/search?q=x");
  EXPECT_EQ(sent.allowedHosts, std::set<std::string>{"api.search.brave.com"});
  EXPECT_EQ(sent.userAgent, testing::builtUserAgent());
  EXPECT_EQ(sent.maximumResponseBytes, 524'288);
  EXPECT_EQ(sent.additionalHeaders.at("X-Subscription-Token"), "k-123");
}

// A default configuration names the contact this copy was built with; only a copy built
// without one names the placeholders, which the weather lookup then notes.
TEST(KnowledgeSearchConfigurationTest, TheBuiltContactIsTheDefault) {
  const KnowledgeSearchConfiguration built;
  EXPECT_EQ(built.userAgent(), testing::builtUserAgent());
  EXPECT_EQ(built.hasPlaceholderContact(), std::string(KIV_TEST_BUILT_CONTACT_URL).empty());
  KnowledgeSearchConfiguration placeholders;
  placeholders.contactURL = KnowledgeSearchConfiguration::placeholderContactURL;
  placeholders.contactEmail = KnowledgeSearchConfiguration::placeholderContactEmail;
  EXPECT_TRUE(placeholders.hasPlaceholderContact());
  placeholders.contactEmail = "ops@example.org";
  EXPECT_FALSE(placeholders.hasPlaceholderContact());
}

TEST(KnowledgeSearchConfigurationTest, TheContactAndTheHostsComeFromTheConfiguration) {
  KnowledgeSearchConfiguration configuration;
  configuration.contactURL = "https://example.org/kiv";
  configuration.contactEmail = "ops@example.org";
  configuration.wikipediaGermanHost = "de.wiki.test";
  ManualExecutor main;
  ScriptedJSONClient client;
  SimulatedSystemLocale locale;
  ProbedService service{client, BraveWebSearchConfiguration{}, main, locale, configuration};
  EXPECT_EQ(service.userAgent(), "KivVoice/1.0 (https://example.org/kiv; ops@example.org)");
  EXPECT_EQ(service.wikipediaPageQueryRequest("de").allowedHost, "de.wiki.test");
  EXPECT_EQ(service.configuration(), configuration);
}

// Through the real client, only the Brave request carries the key, and every request the
// User-Agent. All hosts point at the loopback server, reached as "localhost".
TEST(KnowledgeSearchServiceLoopbackTest, TheIdentityReachesTheServer) {
  testing::HttpsTestServer server;
  for (const char* path : {"/gdelt", "/brave"})
    server.route(path, testing::TestResponse{.body = R"({"articles":[]})",
                                             .headers = {{"Content-Type", "application/json"}}});
  testing::LoopbackJSONClient loopback{server};
  KnowledgeSearchConfiguration configuration;
  configuration.gdeltAPIHost = "localhost";
  configuration.braveAPIHost = "localhost";
  ManualExecutor main;
  SimulatedSystemLocale locale;
  ProbedService service{loopback.client, BraveWebSearchConfiguration{"secret-key"}, main, locale, configuration};

  auto gdelt = service.getJSON(service.gdeltArticleListRequest(), testing::HttpsTestServer::portlessURL("/gdelt"),
                               TaskHandle::make());
  auto brave = service.getJSON(service.braveWebSearchRequest(), testing::HttpsTestServer::portlessURL("/brave"),
                               TaskHandle::make());
  ASSERT_TRUE(gdelt.hasValue());
  ASSERT_TRUE(brave.hasValue());
  EXPECT_EQ(brave.value().body, R"({"articles":[]})");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests)
    EXPECT_EQ(request.header("User-Agent"), testing::builtUserAgent());
  EXPECT_EQ(requests[0].header("X-Subscription-Token"), std::nullopt);
  EXPECT_EQ(requests[1].header("X-Subscription-Token"), "secret-key");
}

}  // namespace
}  // namespace kiv
