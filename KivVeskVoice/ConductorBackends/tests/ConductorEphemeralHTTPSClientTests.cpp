// The client's checks and error translation, driven by a scripted transport.
#include "KivVeskVoice/ConductorBackends/ConductorEphemeralHTTPSClient.h"
#include "platform/sim/ScriptedHTTPSTransport.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Error = ConductorOnlineQueryError;

constexpr std::string_view kURL = "https://api.example.org/w/api.php?q=1";
const std::set<std::string> kHosts{"api.example.org"};
constexpr std::string_view kAgent = "KivVoice/1.0 (https://kivvoice.example; help@kivvoice.example)";

HTTPHeaderFields jsonFields() { return {{"Content-Type", "application/json"}}; }

class ClientTest : public ::testing::Test {
 protected:
  ConductorJSONRequesting::Result fetch(std::string_view url = kURL, std::int64_t limit = 1024,
                                        const std::map<std::string, std::string>& extra = {},
                                        std::set<std::string> hosts = kHosts, std::string_view agent = kAgent) {
    return client.getJSON(url, hosts, agent, limit, extra, token);
  }
  void answer(int status, HTTPHeaderFields fields, std::vector<std::string> chunks) {
    transport.enqueue(ScriptedHTTPSExchange::answer(status, std::move(fields), std::move(chunks)));
  }

  ScriptedHTTPSTransport transport;
  ConductorEphemeralHTTPSClient client{transport};
  TaskHandle token = TaskHandle::make();
};

TEST(ConductorOnlineQueryErrorTest, EachCaseHasItsSentence) {
  const std::vector<std::pair<Error, std::string>> cases = {
      {Error::HttpStatus{429}, "The online service returned HTTP 429."},
      {Error::InvalidRequest{}, "The search request is invalid."},
      {Error::InsecureTransport{}, "The online lookup was blocked because it was not HTTPS."},
      {Error::UnexpectedHost{}, "The online lookup redirected to an untrusted host."},
      {Error::TimedOut{}, "The online lookup timed out."},
      {Error::ResponseTooLarge{}, "The online response exceeded KivVoice's safety limit."},
      {Error::InvalidResponse{}, "The online service returned an invalid response."},
      {Error::UnsupportedContentType{}, "The online service returned an unexpected content type."},
      {Error::DecodingFailed{}, "The online response could not be read safely."},
      {Error::ServiceUnavailable{}, "The online lookup service is currently unavailable."},
      {Error::Unreachable{},
       "The online service could not be reached. Check that this computer is connected to the internet."},
  };
  for (const auto& [error, sentence] : cases) EXPECT_EQ(error.errorDescription(), sentence);
  EXPECT_NE(Error(Error::HttpStatus{301}), Error(Error::HttpStatus{302}));
}

TEST_F(ClientTest, RefusesABadRequestBeforeTheTransportIsAsked) {
  struct Case {
    std::string name, url;
    std::int64_t limit;
    std::map<std::string, std::string> extra;
    std::string agent;
    Error expected;
  };
  const std::string agent(kAgent);
  const std::vector<Case> cases = {
      {"plain http", "http://api.example.org/x", 1024, {}, agent, Error::InsecureTransport{}},
      {"no scheme", "api.example.org/x", 1024, {}, agent, Error::InsecureTransport{}},
      {"scheme-relative", "//api.example.org/x", 1024, {}, agent, Error::InsecureTransport{}},
      {"other scheme", "ftp://api.example.org/x", 1024, {}, agent, Error::InsecureTransport{}},
      {"host outside the set", "https://news.example.org/x", 1024, {}, agent, Error::InvalidRequest{}},
      {"allowed host as a prefix", "https://api.example.org.evil.test/x", 1024, {}, agent, Error::InvalidRequest{}},
      {"allowed host as user name", "https://api.example.org@evil.test/x", 1024, {}, agent, Error::InvalidRequest{}},
      {"no host", "https:///x", 1024, {}, agent, Error::InvalidRequest{}},
      {"limit of zero", std::string(kURL), 0, {}, agent, Error::InvalidRequest{}},
      {"negative limit", std::string(kURL), -1, {}, agent, Error::InvalidRequest{}},
      {"line break in a header value", std::string(kURL), 1024, {{"X-Subscription-Token", "k\r\nCookie: a=b"}}, agent,
       Error::InvalidRequest{}},
      {"line break in the user agent", std::string(kURL), 1024, {}, "KivVoice\nX-A: b", Error::InvalidRequest{}},
      {"header name not a token", std::string(kURL), 1024, {{"Bad Name", "v"}}, agent, Error::InvalidRequest{}},
  };
  for (const auto& c : cases) {
    auto result = fetch(c.url, c.limit, c.extra, kHosts, c.agent);
    ASSERT_TRUE(result.hasError()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
  }
  EXPECT_TRUE(transport.requests().empty());
}

TEST_F(ClientTest, AcceptsAnAllowedHostAndSchemeInUpperCase) {
  answer(200, jsonFields(), {"{}"});
  auto result = fetch("HTTPS://API.Example.ORG/w?q=1");
  ASSERT_TRUE(result.hasValue());
  EXPECT_EQ(result.value().body, "{}");
  ASSERT_EQ(transport.requests().size(), 1u);
  EXPECT_EQ(transport.requests()[0].url, "HTTPS://API.Example.ORG/w?q=1");
}

TEST_F(ClientTest, SendsAcceptAndUserAgentFirstAndExtrasReplaceFieldsOfTheSameName) {
  struct Case {
    std::map<std::string, std::string> extra;
    HTTPHeaderFields sent;
  };
  const std::string agent(kAgent);
  const std::vector<Case> cases = {
      {{}, {{"Accept", "application/json"}, {"User-Agent", agent}}},
      {{{"Accept", "application/sparql-results+json"}},
       {{"Accept", "application/sparql-results+json"}, {"User-Agent", agent}}},
      {{{"user-agent", "Other/2"}, {"X-Subscription-Token", "key"}},
       {{"Accept", "application/json"}, {"user-agent", "Other/2"}, {"X-Subscription-Token", "key"}}},
  };
  for (const auto& c : cases) {
    answer(200, jsonFields(), {"{}"});
    ASSERT_TRUE(fetch(kURL, 1024, c.extra).hasValue());
    EXPECT_EQ(transport.requests().back().headers, c.sent);
  }
}

TEST_F(ClientTest, ChecksTheHeadInOrderBeforeTakingAnyBodyByte) {
  struct Case {
    std::string name;
    HTTPSResponseHead head;
    Error expected;
  };
  auto head = [](int status, HTTPHeaderFields fields, std::optional<std::string> finalURL = std::string(kURL)) {
    return HTTPSResponseHead{.statusCode = status, .headerFields = std::move(fields), .finalURL = std::move(finalURL)};
  };
  HTTPSResponseHead notHTTP = head(200, jsonFields(), "http://evil.test/");
  notHTTP.isHTTP = false;
  const std::vector<Case> cases = {
      {"not HTTP comes first", notHTTP, Error::InvalidResponse{}},
      {"final URL not a URL", head(200, jsonFields(), ""), Error::InsecureTransport{}},
      {"final URL over http, before its host", head(200, jsonFields(), "http://evil.test/x"), Error::InsecureTransport{}},
      {"final URL on another host", head(200, jsonFields(), "https://evil.test/x"), Error::UnexpectedHost{}},
      {"refused redirect", head(302, {{"Location", "https://api.example.org/y"}}), Error::HttpStatus{302}},
      {"rate limited", head(429, jsonFields()), Error::HttpStatus{429}},
      {"status before length", head(500, {{"Content-Length", "5000"}, {"Content-Type", "text/html"}}),
       Error::HttpStatus{500}},
      {"announced length over the limit", head(200, {{"Content-Length", "1025"}, {"Content-Type", "text/html"}}),
       Error::ResponseTooLarge{}},
      {"signed announced length", head(200, {{"content-length", "+2048"}}), Error::ResponseTooLarge{}},
      {"html", head(200, {{"Content-Type", "text/html; charset=utf-8"}}), Error::UnsupportedContentType{}},
      {"plain text", head(200, {{"content-type", "text/plain"}}), Error::UnsupportedContentType{}},
  };
  for (const auto& c : cases) {
    ScriptedHTTPSExchange exchange;
    exchange.head = c.head;
    exchange.chunks = {"{}"};
    transport.enqueue(std::move(exchange));
    const std::size_t before = transport.deliveredChunks();
    auto result = fetch();
    ASSERT_TRUE(result.hasError()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
    EXPECT_EQ(transport.deliveredChunks(), before) << c.name;
  }
  EXPECT_EQ(Error(Error::HttpStatus{429}).errorDescription(), "The online service returned HTTP 429.");
}

TEST_F(ClientTest, AcceptsHeadsThatOnlyLookOdd) {
  const std::vector<HTTPHeaderFields> cases = {
      {{"Content-Type", "application/problem+json; charset=utf-8"}},
      {{"Content-Type", "Application/JSON"}},
      {},
      {{"Content-Length", "lots"}, {"Content-Type", "application/json"}},
      {{"Content-Length", ""}},
      {{"Content-Length", "99999999999999999999999"}},
      {{"Content-Length", "1024"}},
      {{"Content-Length", "-1"}},
      {{"Content-Length", "+-5000"}},
  };
  for (const auto& fields : cases) {
    answer(200, fields, {"{\"ok\":true}"});
    auto result = fetch();
    ASSERT_TRUE(result.hasValue()) << (fields.empty() ? "no fields" : fields[0].second);
    EXPECT_EQ(result.value().httpResponse.headerFields, fields);
  }
}

TEST_F(ClientTest, TheLimitCountsBodyBytesAndStopsAtTheFirstOneOver) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::optional<Error> expected;  // none: the whole body comes back
    std::size_t chunksTaken;
  };
  const std::vector<Case> cases = {
      {"exactly the limit", {"1234", "5678"}, std::nullopt, 2},
      {"one byte more", {"1234", "5678", "9", "0"}, Error::ResponseTooLarge{}, 3},
      {"over in one chunk", {"123456789"}, Error::ResponseTooLarge{}, 1},
      {"empty body", {}, Error::InvalidResponse{}, 0},
      {"only empty chunks", {"", ""}, Error::InvalidResponse{}, 2},
  };
  for (const auto& c : cases) {
    answer(200, {{"Content-Length", "bogus"}}, c.chunks);
    const std::size_t before = transport.deliveredChunks();
    auto result = fetch(kURL, 8);
    if (c.expected) {
      ASSERT_TRUE(result.hasError()) << c.name;
      EXPECT_EQ(result.error(), *c.expected) << c.name;
    } else {
      ASSERT_TRUE(result.hasValue()) << c.name;
      EXPECT_EQ(result.value().body, "12345678");
    }
    EXPECT_EQ(transport.deliveredChunks() - before, c.chunksTaken) << c.name;
  }
  answer(204, {}, {});
  EXPECT_EQ(fetch().error(), Error(Error::InvalidResponse{}));
}

TEST_F(ClientTest, CancellationIsItsOwnResultWhereverItHappens) {
  struct Case {
    std::string name;
    std::function<void(ScriptedHTTPSExchange&, TaskHandle)> arrange;
  };
  const std::vector<Case> cases = {
      {"before the request", [](ScriptedHTTPSExchange&, TaskHandle t) { t.cancel(); }},
      {"after the head", [](ScriptedHTTPSExchange& e, TaskHandle t) { e.afterHead = [t] { t.cancel(); }; }},
      {"during the body",
       [](ScriptedHTTPSExchange& e, TaskHandle t) { e.afterChunk = [t](std::size_t i) { if (i == 0) t.cancel(); }; }},
      {"after the last byte",
       [](ScriptedHTTPSExchange& e, TaskHandle t) { e.afterChunk = [t](std::size_t i) { if (i == 1) t.cancel(); }; }},
      {"and the transport then fails otherwise",
       [](ScriptedHTTPSExchange& e, TaskHandle t) {
         e.afterChunk = [t](std::size_t) { t.cancel(); };
         e.error = HTTPSTransportError{.code = HTTPSTransportErrorCode::failed, .description = "lost"};
       }},
  };
  for (const auto& c : cases) {
    ScriptedHTTPSTransport fresh;
    ConductorEphemeralHTTPSClient freshClient(fresh);
    TaskHandle handle = TaskHandle::make();
    auto exchange = ScriptedHTTPSExchange::answer(200, jsonFields(), {"{\"a\":", "1}"});
    c.arrange(exchange, handle);
    fresh.enqueue(std::move(exchange));
    auto result = freshClient.getJSON(kURL, kHosts, kAgent, 1024, {}, handle);
    EXPECT_TRUE(result.isCancelled()) << c.name;
    // Cancelled before the request, the transport is never asked.
    EXPECT_EQ(fresh.requests().empty(), c.name == "before the request") << c.name;
  }
}

TEST_F(ClientTest, TranslatesTransportFailures) {
  struct Case {
    std::string name;
    ScriptedHTTPSExchange exchange;
    std::optional<Error> expected;  // none: cancellation
  };
  auto midBody = [](HTTPSTransportErrorCode code) {
    auto e = ScriptedHTTPSExchange::answer(200, jsonFields(), {"{\"a\":"});
    e.error = HTTPSTransportError{.code = code, .description = "scripted"};
    return e;
  };
  std::vector<Case> cases;
  cases.push_back({"time-out before the head", ScriptedHTTPSExchange::failure(HTTPSTransportErrorCode::timedOut),
                   Error::TimedOut{}});
  cases.push_back({"time-out in the body", midBody(HTTPSTransportErrorCode::timedOut), Error::TimedOut{}});
  cases.push_back({"transfer failed", ScriptedHTTPSExchange::failure(HTTPSTransportErrorCode::failed),
                   Error::ServiceUnavailable{}});
  cases.push_back({"offline", ScriptedHTTPSExchange::failure(HTTPSTransportErrorCode::unreachable),
                   Error::Unreachable{}});
  cases.push_back({"connection lost in the body", midBody(HTTPSTransportErrorCode::failed), Error::ServiceUnavailable{}});
  cases.push_back({"transport cancelled on its own", midBody(HTTPSTransportErrorCode::cancelled), std::nullopt});
  cases.push_back({"ended without a head", ScriptedHTTPSExchange{}, Error::InvalidResponse{}});
  for (auto& c : cases) {
    transport.enqueue(std::move(c.exchange));
    auto result = fetch();
    if (c.expected) {
      ASSERT_TRUE(result.hasError()) << c.name;
      EXPECT_EQ(result.error(), *c.expected) << c.name;
    } else {
      EXPECT_TRUE(result.isCancelled()) << c.name;
    }
  }
}

}  // namespace
}  // namespace kiv
