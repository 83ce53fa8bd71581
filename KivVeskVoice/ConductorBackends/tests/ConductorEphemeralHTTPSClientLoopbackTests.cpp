// The client over real libcurl against the loopback HTTPS server. URLs carry no port: the
// transport's test mapping sends "localhost" port 443 to the server.
#include "KivVeskVoice/ConductorBackends/ConductorEphemeralHTTPSClient.h"
#include "platform/linux/CurlHTTPSTransport.h"
#include "testsupport/HttpsTestServer.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Error = ConductorOnlineQueryError;
using testing::HttpsTestServer;
using testing::TestResponse;

const std::set<std::string> kLoopbackHosts{"localhost"};
constexpr std::string_view kLoopbackAgent = "KivVoice/1.0 (https://kivvoice.example; help@kivvoice.example)";

TestResponse json(std::string body, std::string type = "application/json; charset=utf-8") {
  return TestResponse{.body = std::move(body), .headers = {{"Content-Type", std::move(type)}}};
}

// Passes everything on, and cancels the request once its head has been taken.
class CancelAfterHead final : public HTTPSTransport {
 public:
  explicit CancelAfterHead(HTTPSTransport& inner) : inner_(inner) {}
  std::optional<HTTPSTransportError> get(const HTTPSRequest& request, const TaskHandle& cancellation,
                                         HTTPSTransportReceiver& receiver) override {
    struct Relay final : HTTPSTransportReceiver {
      HTTPSTransportReceiver& to;
      const TaskHandle& cancellation;
      Relay(HTTPSTransportReceiver& r, const TaskHandle& c) : to(r), cancellation(c) {}
      bool didReceiveHead(const HTTPSResponseHead& head) override {
        bool go = to.didReceiveHead(head);
        cancellation.cancel();
        return go;
      }
      bool didReceiveData(std::string_view chunk) override { return to.didReceiveData(chunk); }
    } relay(receiver, cancellation);
    return inner_.get(request, cancellation, relay);
  }

 private:
  HTTPSTransport& inner_;
};

class LoopbackTest : public ::testing::Test {
 protected:
  HTTPSTransportConfiguration configuration(bool trusted = true,
                                            std::chrono::milliseconds idle = std::chrono::milliseconds(300),
                                            std::chrono::milliseconds whole = std::chrono::seconds(5)) {
    return HTTPSTransportConfiguration{
        .idleTimeout = idle,
        .resourceTimeout = whole,
        .trustedCertificateAuthoritiesForTesting = trusted ? server.certificateAuthorityFile() : "",
        .connectToForTesting = {server.connectTo()}};
  }
  ConductorJSONRequesting::Result fetch(const std::string& path, std::int64_t limit = 4096) {
    return client.getJSON(HttpsTestServer::portlessURL(path), kLoopbackHosts, kLoopbackAgent, limit, {},
                          TaskHandle::make());
  }

  HttpsTestServer server;
  CurlHTTPSTransport transport{configuration()};
  ConductorEphemeralHTTPSClient client{transport};
};

TEST_F(LoopbackTest, AJSONAnswerArrivesWholeWithTheRequestsFields) {
  const std::string body = R"({"search":[{"id":"Q42","label":"Douglas Adams"}]})";
  server.route("/w/api.php", json(body));
  auto result = fetch("/w/api.php?action=wbsearchentities&search=Douglas%20Adams&format=json");
  ASSERT_TRUE(result.hasValue()) << (result.hasError() ? result.error().errorDescription() : "cancelled");
  EXPECT_EQ(result.value().body, body);
  EXPECT_EQ(result.value().httpResponse.statusCode, 200);
  EXPECT_EQ(result.value().httpResponse.value("content-type"), "application/json; charset=utf-8");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/w/api.php?action=wbsearchentities&search=Douglas%20Adams&format=json");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), std::string(kLoopbackAgent));
  EXPECT_EQ(requests[0].header("Accept-Encoding"), "gzip, deflate");
}

TEST_F(LoopbackTest, ARedirectIsTheFinalAnswerAndItsTargetIsNeverAsked) {
  server.route("/moved", TestResponse::redirect(HttpsTestServer::portlessURL("/elsewhere")));
  server.route("/elsewhere", json("{}"));
  auto result = fetch("/moved");
  ASSERT_TRUE(result.hasError());
  EXPECT_EQ(result.error(), Error(Error::HttpStatus{302}));
  EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{"/moved"});
}

TEST_F(LoopbackTest, RefusesHTML) {
  server.route("/page", json("<html></html>", "text/html"));
  EXPECT_EQ(fetch("/page").error(), Error(Error::UnsupportedContentType{}));
}

TEST_F(LoopbackTest, CompressedBodiesComeBackDecodedAndTheLimitCountsDecodedBytes) {
  const std::string body = "{\"text\":\"" + std::string(3000, 'a') + "\"}";
  for (std::string encoding : {"gzip", "deflate"}) {
    TestResponse compressed = json(body);
    compressed.contentEncoding = encoding;
    server.route("/" + encoding, compressed);
    auto whole = fetch("/" + encoding, static_cast<std::int64_t>(body.size()));
    ASSERT_TRUE(whole.hasValue()) << encoding;
    EXPECT_EQ(whole.value().body, body) << encoding;
    // Far less than the limit on the wire, one byte over it once decoded.
    auto over = fetch("/" + encoding, static_cast<std::int64_t>(body.size()) - 1);
    ASSERT_TRUE(over.hasError()) << encoding;
    EXPECT_EQ(over.error(), Error(Error::ResponseTooLarge{})) << encoding;
  }
}

TEST_F(LoopbackTest, AStalledAnswerTimesOut) {
  TestResponse beforeHead = json("{}");
  beforeHead.stallBeforeHeaders = true;
  TestResponse midBody = json("{\"partial\": true}");
  midBody.stallAfter = 4;
  server.route("/silent", beforeHead);
  server.route("/halting", midBody);
  for (std::string path : {"/silent", "/halting"}) {
    auto result = fetch(path);
    ASSERT_TRUE(result.hasError()) << path;
    EXPECT_EQ(result.error(), Error(Error::TimedOut{})) << path;
  }
}

TEST_F(LoopbackTest, TheWholeTransferIsBoundedToo) {
  // Data keeps the idle time-out from firing only if it keeps coming; a stall past the
  // transfer's own bound ends it the same way.
  TestResponse slow = json("{\"partial\": true}");
  slow.stallAfter = 2;
  server.route("/slow", slow);
  CurlHTTPSTransport bounded(configuration(true, std::chrono::seconds(30), std::chrono::milliseconds(400)));
  ConductorEphemeralHTTPSClient boundedClient(bounded);
  auto result = boundedClient.getJSON(HttpsTestServer::portlessURL("/slow"), kLoopbackHosts, kLoopbackAgent, 4096, {},
                                      TaskHandle::make());
  ASSERT_TRUE(result.hasError());
  EXPECT_EQ(result.error(), Error(Error::TimedOut{}));
}

TEST_F(LoopbackTest, AnUntrustedCertificateMakesTheServiceUnavailable) {
  server.route("/data", json("{}"));
  CurlHTTPSTransport systemTrust(configuration(false));
  ConductorEphemeralHTTPSClient strict(systemTrust);
  auto result = strict.getJSON(HttpsTestServer::portlessURL("/data"), kLoopbackHosts, kLoopbackAgent, 4096, {},
                               TaskHandle::make());
  ASSERT_TRUE(result.hasError());
  EXPECT_EQ(result.error(), Error(Error::ServiceUnavailable{}));
}

// Nobody answering at the address is what an offline computer meets: its own reason, not
// "unavailable".
TEST_F(LoopbackTest, NoConnectionAtAllIsUnreachable) {
  HttpsTestServer closed(/*listen=*/false);  // its port is reserved and refuses connections
  auto settings = configuration();
  settings.connectToForTesting = {closed.connectTo()};
  CurlHTTPSTransport refused(settings);
  ConductorEphemeralHTTPSClient offline(refused);
  auto result = offline.getJSON(HttpsTestServer::portlessURL("/data"), kLoopbackHosts, kLoopbackAgent, 4096, {},
                                TaskHandle::make());
  ASSERT_TRUE(result.hasError());
  EXPECT_EQ(result.error(), Error(Error::Unreachable{}));
}

TEST_F(LoopbackTest, ACookieSetByOneAnswerIsNotSentWithTheNext) {
  TestResponse setsCookie = json("{}");
  setsCookie.headers.emplace_back("Set-Cookie", "session=abc; Path=/; Secure");
  server.route("/first", setsCookie);
  server.route("/second", json("{}"));
  ASSERT_TRUE(fetch("/first").hasValue());
  ASSERT_TRUE(fetch("/second").hasValue());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Cookie"), std::nullopt);
}

TEST_F(LoopbackTest, CancellingDuringAStalledBodyStopsTheTransfer) {
  TestResponse stalled = json("{\"partial\": true}");
  stalled.stallAfter = 4;
  server.route("/stalled", stalled);
  // An idle time-out far away: only the cancellation can end this transfer soon.
  CurlHTTPSTransport patient(configuration(true, std::chrono::seconds(60), std::chrono::seconds(60)));
  CancelAfterHead cancelling(patient);
  ConductorEphemeralHTTPSClient cancellable(cancelling);
  auto result = cancellable.getJSON(HttpsTestServer::portlessURL("/stalled"), kLoopbackHosts, kLoopbackAgent, 4096, {},
                                    TaskHandle::make());
  EXPECT_TRUE(result.isCancelled());
}

}  // namespace
}  // namespace kiv
