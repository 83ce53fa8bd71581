#include "common/ManualExecutor.h"
#include "testsupport/ExecutorPump.h"
#include "common/tests/TempFolder.h"
#include "platform/linux/CurlDownloadSession.h"
#include "testsupport/HttpsTestServer.h"
#include "platform/tests/RecordingDownloadDelegate.h"

#include <gtest/gtest.h>

#include <thread>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kiv::testing::HttpsTestServer;
using kiv::testing::RecordingDownloadDelegate;
using kiv::testing::TempFolder;
using kiv::testing::TestResponse;

class CurlDownloadSessionTest : public ::testing::Test {
 protected:
  DownloadConfiguration configuration() {
    DownloadConfiguration c;
    c.requestTimeout = 120s;
    c.resourceTimeout = 21600s;
    c.temporaryDirectory = staging.path();
    c.trustedCertificateAuthoritiesForTesting = server.certificateAuthorityFile();
    return c;
  }

  // Pumps the main executor until `done`, waiting in real time only for the socket work.
  template <class Pred>
  void runUntil(Pred done) {
    ASSERT_TRUE(testsupport::pumpUntil(main, done, 20s, 50ms)) << "timed out waiting in real time";
  }

  std::shared_ptr<DownloadTask> start(DownloadSession& session, const std::string& url) {
    auto task = session.downloadTask(url);
    task->resume();
    return task;
  }

  ManualExecutor main;
  HttpsTestServer server;
  TempFolder staging;
  RecordingDownloadDelegate delegate;
};

TEST_F(CurlDownloadSessionTest, DeliversAFileWithProgressOnTheMainExecutorThenRemovesIt) {
  std::string body(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 256);
  server.route("/model.bin", TestResponse::file(body));
  CurlDownloadSession session(main, delegate, configuration());
  auto task = start(session, server.url("/model.bin"));
  runUntil([&] { return delegate.completions == 1; });

  EXPECT_FALSE(delegate.error);
  EXPECT_EQ(task->statusCode(), 200);
  ASSERT_TRUE(delegate.delivered);
  EXPECT_TRUE(*delegate.delivered == body);
  ASSERT_FALSE(delegate.progress.empty());
  std::int64_t sum = 0;
  for (const auto& p : delegate.progress) {
    sum += p.written;
    EXPECT_EQ(p.expected, static_cast<std::int64_t>(body.size()));
  }
  EXPECT_EQ(sum, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(delegate.progress.back().total, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(delegate.events.back(), "complete");
  EXPECT_EQ(delegate.events[delegate.events.size() - 2], "file");
  EXPECT_EQ(delegate.deliveredAt.parent_path(), staging.path());
  main.runUntilIdle();
  EXPECT_TRUE(fs::is_empty(staging.path()));
}

TEST_F(CurlDownloadSessionTest, ErrorStatusesAndUnannouncedLengthsAreDeliveredLikeFiles) {
  server.route("/missing", TestResponse{.status = 404, .body = "<html>no</html>"});
  server.route("/unsized", TestResponse{.body = "streamed until close", .announceLength = false});
  server.route("/oversent", TestResponse{.body = "0123456789extra", .announcedLength = 10});
  struct Case {
    const char* path;
    int status;
    std::string delivered;
    std::int64_t expected;
  };
  for (const auto& c : {Case{"/missing", 404, "<html>no</html>", 15}, Case{"/unsized", 200, "streamed until close", -1},
                        Case{"/oversent", 200, "0123456789", 10}}) {
    RecordingDownloadDelegate d;
    CurlDownloadSession session(main, d, configuration());
    auto task = start(session, server.url(c.path));
    runUntil([&] { return d.completions == 1; });
    EXPECT_FALSE(d.error) << c.path;
    EXPECT_EQ(task->statusCode(), c.status) << c.path;
    EXPECT_EQ(d.delivered, c.delivered) << c.path;
    ASSERT_FALSE(d.progress.empty()) << c.path;
    EXPECT_EQ(d.progress.back().expected, c.expected) << c.path;
  }
}

TEST_F(CurlDownloadSessionTest, BodyCutShortIsALostConnectionAndNoFile) {
  server.route("/short", TestResponse{.body = std::string(1000, 'x'), .announcedLength = 4000});
  CurlDownloadSession session(main, delegate, configuration());
  start(session, server.url("/short"));
  runUntil([&] { return delegate.completions == 1; });
  ASSERT_TRUE(delegate.error);
  EXPECT_EQ(delegate.error->code, DownloadErrorCode::networkConnectionLost);
  EXPECT_FALSE(delegate.delivered);
  main.runUntilIdle();
  EXPECT_TRUE(fs::is_empty(staging.path()));
}

TEST_F(CurlDownloadSessionTest, EachRedirectIsTheDelegatesDecision) {
  server.route("/file", TestResponse::file("payload"));
  server.route("/to-https", TestResponse::redirect(server.url("/file", "localhost")));
  server.route("/relative", TestResponse::redirect("/file", 301));
  server.route("/to-http", TestResponse::redirect(server.url("/file", "127.0.0.1", "http")));
  server.route("/loop", TestResponse::redirect("/loop"));

  struct Case {
    const char* path;
    std::string redirect;
    int status;
    std::optional<std::string> delivered;
    std::optional<DownloadErrorCode> error;
  };
  const Case cases[] = {
      {"/to-https", "302 " + server.url("/file", "localhost"), 200, "payload", std::nullopt},
      {"/relative", "301 " + server.url("/file"), 200, "payload", std::nullopt},
      // Refused: the redirect response itself is what was downloaded, and /file is never asked for.
      {"/to-http", "302 " + server.url("/file", "127.0.0.1", "http"), 302, "moved", std::nullopt},
      {"/loop", "302 " + server.url("/loop"), 302, std::nullopt, DownloadErrorCode::tooManyRedirects},
  };
  for (const auto& c : cases) {
    RecordingDownloadDelegate d;
    CurlDownloadSession session(main, d, configuration());
    auto before = server.requestedPaths().size();
    auto task = start(session, server.url(c.path));
    runUntil([&] { return d.completions == 1; });
    ASSERT_FALSE(d.redirects.empty()) << c.path;
    EXPECT_EQ(d.redirects.front(), c.redirect) << c.path;
    EXPECT_EQ(task->statusCode(), c.status) << c.path;
    EXPECT_EQ(d.delivered, c.delivered) << c.path;
    EXPECT_EQ(d.error ? std::optional(d.error->code) : std::nullopt, c.error) << c.path;
    if (std::string(c.path) == "/to-http") {
      EXPECT_EQ(server.requestedPaths().size(), before + 1);
    }
    if (std::string(c.path) == "/loop") {
      EXPECT_EQ(d.redirects.size(), 16u);  // the seventeenth is refused without asking
    }
  }
}

TEST_F(CurlDownloadSessionTest, CancelStopsTheTransferAndReportsOnlyTheCancellation) {
  server.route("/stall", TestResponse{.body = std::string(100, 'x'), .stallAfter = 10});
  CurlDownloadSession session(main, delegate, configuration());
  auto task = start(session, server.url("/stall"));
  runUntil([&] { return !delegate.progress.empty(); });
  task->cancel();
  task->cancel();
  runUntil([&] { return delegate.completions == 1; });
  ASSERT_TRUE(delegate.error);
  EXPECT_EQ(delegate.error->code, DownloadErrorCode::cancelled);
  EXPECT_FALSE(delegate.delivered);
  runUntil([&] { return server.abandonedStalls() == 1; });  // the connection was really closed

  RecordingDownloadDelegate never;
  CurlDownloadSession other(main, never, configuration());
  auto suspended = other.downloadTask(server.url("/stall"));
  suspended->cancel();
  main.runUntilIdle();
  EXPECT_EQ(never.events, std::vector<std::string>{"complete"});
  EXPECT_EQ(never.error->code, DownloadErrorCode::cancelled);
  main.runUntilIdle();
  EXPECT_EQ(delegate.completions, 1);
}

// Acts on its task from inside the hand-over, after taking the file.
class ActingDelegate : public RecordingDownloadDelegate {
 public:
  void didFinishDownloading(DownloadTask& task, const std::filesystem::path& location) override {
    RecordingDownloadDelegate::didFinishDownloading(task, location);
    if (afterTaking) afterTaking(task);
  }
  std::function<void(DownloadTask&)> afterTaking;
};

TEST_F(CurlDownloadSessionTest, OnceTheFileIsHandedOverTheTaskSucceeds) {
  server.route("/model.bin", TestResponse::file("payload"));
  struct Case {
    const char* name;
    std::function<void(DownloadTask&)> afterTaking;
  };
  // A cancel, and both time-outs passing on the virtual clock, between the hand-over and the
  // completion.
  const Case cases[] = {
      {"cancel", [](DownloadTask& task) { task.cancel(); }},
      {"time-outs", [this](DownloadTask&) { main.advance(24h); }},
  };
  for (const Case& c : cases) {
    ActingDelegate d;
    d.afterTaking = c.afterTaking;
    auto config = configuration();
    config.resourceTimeout = 600s;
    CurlDownloadSession session(main, d, config);
    auto task = start(session, server.url("/model.bin"));
    runUntil([&] { return d.completions == 1; });
    EXPECT_FALSE(d.error) << c.name;
    EXPECT_EQ(d.delivered, "payload") << c.name;
    EXPECT_EQ(d.events.back(), "complete") << c.name;
    EXPECT_EQ(d.events[d.events.size() - 2], "file") << c.name;
    task->cancel();
    main.advance(24h);
    EXPECT_EQ(d.completions, 1) << c.name;
  }
  main.runUntilIdle();
  EXPECT_TRUE(fs::is_empty(staging.path()));
}

TEST_F(CurlDownloadSessionTest, TimeOutsRunOnTheExecutorsClock) {
  server.route("/stall-body", TestResponse{.body = std::string(100, 'x'), .stallAfter = 10});
  server.route("/stall-headers", TestResponse{.stallBeforeHeaders = true});
  struct Case {
    const char* path;
    Executor::Duration requestTimeout, resourceTimeout, quiet, fires;
  };
  // A stalled body and a server that never answers both hit the request time-out; a short
  // resource limit ends a transfer that is still (just) alive.
  for (const auto& c : {Case{"/stall-body", 120s, 21600s, 119s, 1s}, Case{"/stall-headers", 120s, 21600s, 119s, 1s},
                        Case{"/stall-body", 3600s, 600s, 599s, 1s}}) {
    RecordingDownloadDelegate d;
    auto config = configuration();
    config.requestTimeout = c.requestTimeout;
    config.resourceTimeout = c.resourceTimeout;
    CurlDownloadSession session(main, d, config);
    auto task = start(session, server.url(c.path));
    if (std::string(c.path) == "/stall-body")
      runUntil([&] { return !d.progress.empty(); });
    else
      runUntil([&] { return server.requestedPaths().size() > 0 && server.requestedPaths().back() == c.path; });
    main.advance(c.quiet);
    main.runUntilIdle();
    EXPECT_EQ(d.completions, 0) << c.path;
    main.advance(c.fires);
    runUntil([&] { return d.completions == 1; });
    ASSERT_TRUE(d.error) << c.path;
    EXPECT_EQ(d.error->code, DownloadErrorCode::timedOut) << c.path;
    EXPECT_FALSE(d.delivered);
  }
}

TEST_F(CurlDownloadSessionTest, CertificatesAreVerifiedWithoutTheTestAuthority) {
  server.route("/file", TestResponse::file("payload"));
  auto config = configuration();
  config.trustedCertificateAuthoritiesForTesting.clear();
  CurlDownloadSession session(main, delegate, config);
  start(session, server.url("/file"));
  runUntil([&] { return delegate.completions == 1; });
  ASSERT_TRUE(delegate.error);
  EXPECT_EQ(delegate.error->code, DownloadErrorCode::secureConnectionFailed);
  EXPECT_TRUE(server.requestedPaths().empty());
}

TEST_F(CurlDownloadSessionTest, ConnectToReachesTheLoopbackServerForAPortlessURL) {
  server.route("/file", TestResponse::file("payload"));
  auto config = configuration();
  config.connectToForTesting = {server.connectTo("localhost")};
  CurlDownloadSession session(main, delegate, config);
  start(session, HttpsTestServer::portlessURL("/file"));
  runUntil([&] { return delegate.completions == 1; });
  EXPECT_FALSE(delegate.error);
  EXPECT_EQ(delegate.delivered, "payload");

  // The certificate is still checked against the URL's host: the test certificate does not
  // cover another name, so a connection meant for it is refused.
  RecordingDownloadDelegate other;
  config.connectToForTesting = {server.connectTo("models.example")};
  CurlDownloadSession elsewhere(main, other, config);
  start(elsewhere, HttpsTestServer::portlessURL("/file", "models.example"));
  runUntil([&] { return other.completions == 1; });
  ASSERT_TRUE(other.error);
  EXPECT_EQ(other.error->code, DownloadErrorCode::secureConnectionFailed);
}

TEST_F(CurlDownloadSessionTest, UnreachableHostFailsAtOnceOrIsRetriedWhenWaitingForConnectivity) {
  HttpsTestServer later(/*listen=*/false);
  later.route("/file", TestResponse::file("payload"));
  auto config = configuration();
  config.trustedCertificateAuthoritiesForTesting = later.certificateAuthorityFile();
  {
    RecordingDownloadDelegate d;
    CurlDownloadSession session(main, d, config);
    start(session, later.url("/file"));
    runUntil([&] { return d.completions == 1; });
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->code, DownloadErrorCode::cannotConnectToHost);
  }
  config.waitsForConnectivity = true;
  config.connectivityRetryInterval = 5s;
  CurlDownloadSession session(main, delegate, config);
  start(session, later.url("/file"));
  runUntil([&] { return !delegate.events.empty(); });
  EXPECT_EQ(delegate.events, std::vector<std::string>{"waiting"});
  later.startListening();
  main.advance(5s);
  runUntil([&] { return delegate.completions == 1; });
  EXPECT_FALSE(delegate.error);
  EXPECT_EQ(delegate.delivered, "payload");
}

TEST_F(CurlDownloadSessionTest, DestroyingTheSessionStopsItsTasksSilently) {
  server.route("/stall", TestResponse{.body = "x", .stallAfter = 0});
  {
    CurlDownloadSession session(main, delegate, configuration());
    start(session, server.url("/stall"));
    runUntil([&] { return !server.requestedPaths().empty(); });
  }
  main.runUntilIdle();
  main.advance(24h);
  EXPECT_EQ(delegate.completions, 0);
  runUntil([&] { return server.abandonedStalls() == 1; });
  EXPECT_TRUE(fs::is_empty(staging.path()));
}

}  // namespace
}  // namespace kiv
