// Downloads through the real HTTPS client against the loopback server. The descriptor is the
// one the application builds, pinned to 127.0.0.1 without a port: connections to its port 443
// are sent to the server's port, and the server's certificate for 127.0.0.1 is checked as usual.
#include "KivVeskVoice/LocalModel/GemmaModelManager.h"

#include "KivVeskVoice/LocalModel/tests/GemmaTestModels.h"
#include "common/ManualExecutor.h"
#include "common/PrivateFiles.h"
#include "common/tests/TempFolder.h"
#include "testsupport/CountingDownloadSession.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/HttpsTestServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kiv::testing::CountingDownloadSession;
using kiv::testing::HttpsTestServer;
using kiv::testing::TempFolder;
using kiv::testing::TestResponse;
using S = GemmaModelState;

const std::string kChecksum = "The downloaded model failed its SHA-256 integrity check and was removed.";

class GemmaModelDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = std::make_unique<GemmaModelManager>(
        main, kiv::testing::gemmaTestDescriptor(content),
        GemmaModelManager::Options{
            .trustedHost = kiv::testing::kGemmaTestHost,
            .modelsDirectory = models,
            .freeSpace = [](const fs::path&) { return std::optional<std::int64_t>(std::int64_t{1} << 40); },
            .makeDownloadSession =
                [this](Executor& e, DownloadDelegate& d, DownloadConfiguration c) {
                  c.trustedCertificateAuthoritiesForTesting = server.certificateAuthorityFile();
                  c.connectToForTesting = {server.connectTo(kiv::testing::kGemmaTestHost), server.connectTo("localhost")};
                  auto s = std::make_unique<CountingDownloadSession>(e, d, std::move(c));
                  session = s.get();
                  return s;
                }});
    connection = manager->stateChanged.connect([this] { seen.push_back(manager->state()); });
  }

  fs::path installed() const { return models / manager->descriptor().fileName; }
  void serve(TestResponse response) { server.route(kiv::testing::gemmaTestPath(), std::move(response)); }

  // Pumps the main executor until `done`, waiting in real time only for socket and hashing work.
  template <class Pred>
  void runUntil(Pred done) {
    main.runUntilIdle();
    ASSERT_TRUE(testsupport::pumpUntil(main, done, 20s)) << "timed out waiting in real time";
  }
  bool settled() const { return !manager->state().is<S::Downloading>() && !manager->state().is<S::Verifying>(); }
  void downloadAndSettle() {
    manager->download();
    runUntil([&] { return settled(); });
  }
  // The models folder holds only these names (no partial or transfer leftovers).
  std::vector<std::string> folderContents() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(models)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ManualExecutor main;
  HttpsTestServer server;
  TempFolder folder;
  fs::path models = folder / "Gemma4E2B";
  std::string content = kiv::testing::gemmaTestContent(300 * 1024);
  std::unique_ptr<GemmaModelManager> manager;
  CountingDownloadSession* session = nullptr;
  std::vector<S> seen;
  Connection connection;
};

TEST_F(GemmaModelDownloadTest, AGoodFileIsInstalledPrivatelyAndReady) {
  const std::int64_t size = static_cast<std::int64_t>(content.size());
  serve(TestResponse::file(content));
  downloadAndSettle();

  EXPECT_EQ(manager->state(), S(S::Ready{}));
  EXPECT_EQ(manager->modelURL(), installed());
  EXPECT_EQ(*readFile(installed(), 1 << 20), content);
  struct stat file {}, dir {};
  ASSERT_EQ(::stat(installed().c_str(), &file), 0);
  ASSERT_EQ(::stat(models.c_str(), &dir), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(folderContents(), std::vector<std::string>{manager->descriptor().fileName});
  EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{kiv::testing::gemmaTestPath()});

  // Progress is published, growing, with the announced total; then the check, then ready.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), S(S::Downloading{0, size}));
  std::int64_t last = 0;
  for (std::size_t i = 0; i + 2 < seen.size(); ++i) {
    auto* d = std::get_if<S::Downloading>(&seen[i].value);
    ASSERT_NE(d, nullptr) << describe(seen[i]);
    EXPECT_EQ(d->total, size);
    EXPECT_GE(d->received, last);
    last = d->received;
  }
  EXPECT_GT(last, 0);
  EXPECT_EQ(seen[seen.size() - 2], S(S::Verifying{}));
}

TEST_F(GemmaModelDownloadTest, WhatTheServerSendsDecidesTheFailureAndNothingIsPublished) {
  const std::string half = content.substr(0, content.size() / 2);
  std::string changed = content;
  changed[1000] ^= 1;
  struct Case {
    const char* what;
    TestResponse response;
    std::string message;
  };
  const Case cases[] = {
      // A larger announced length is stopped at the first report, with that length as the size.
      {"announces more", TestResponse{.body = content.substr(0, 100), .announcedLength = 400'000, .stallAfter = 100},
       "The downloaded model had an unexpected size (400 KB instead of 307 KB)."},
      // Without a length, passing the pinned size stops the transfer; the larger count is shown.
      {"unannounced and longer", TestResponse{.body = content + std::string(200'000, 'x'), .announceLength = false},
       "The downloaded model had an unexpected size ("},
      // A body that ends early without a length looks complete: the size check refuses it.
      {"unannounced and cut short", TestResponse{.body = half, .announceLength = false},
       "The downloaded model had an unexpected size (154 KB instead of 307 KB)."},
      {"error page", TestResponse{.status = 404, .body = "<html>no such file</html>"},
       "The downloaded model had an unexpected size (25 bytes instead of 307 KB)."},
      {"one byte changed", TestResponse::file(changed), kChecksum},
  };
  int tasks = 0;
  for (const auto& c : cases) {
    serve(c.response);
    ++tasks;
    downloadAndSettle();
    const S now = manager->state();
    auto* failed = std::get_if<S::Failed>(&now.value);
    ASSERT_NE(failed, nullptr) << c.what << ": " << describe(now);
    EXPECT_TRUE(failed->message.starts_with(c.message)) << c.what << ": " << failed->message;
    EXPECT_EQ(manager->modelURL(), std::nullopt) << c.what;
    // Let the transfer end, then nothing is left behind.
    runUntil([&] { return session->completions() == tasks; });
    main.runUntilIdle();
    EXPECT_EQ(folderContents(), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(GemmaModelDownloadTest, RedirectsAreFollowedOnlyToHttps) {
  server.route("/elsewhere/model.gguf", TestResponse::file(content));
  // Another host: the pinned size and digest decide, not the host.
  serve(TestResponse::redirect(HttpsTestServer::portlessURL("/elsewhere/model.gguf", "localhost")));
  downloadAndSettle();
  EXPECT_EQ(manager->state(), S(S::Ready{}));
  EXPECT_EQ(server.requestedPaths().back(), "/elsewhere/model.gguf");

  manager->removeModel();
  serve(TestResponse::redirect(server.url("/elsewhere/model.gguf", "127.0.0.1", "http")));
  const auto before = server.requestedPaths().size();
  downloadAndSettle();
  // Not followed: the redirect's own short body is what arrived, and it is refused.
  EXPECT_EQ(manager->state(),
            S(S::Failed{"The downloaded model had an unexpected size (5 bytes instead of 307 KB)."}));
  EXPECT_EQ(server.requestedPaths().size(), before + 1);
  EXPECT_EQ(folderContents(), std::vector<std::string>{});
}

TEST_F(GemmaModelDownloadTest, AFailedDownloadLeavesTheOlderModelAlone) {
  serve(TestResponse::file(content));
  downloadAndSettle();
  ASSERT_EQ(manager->state(), S(S::Ready{}));
  struct stat first {};
  ASSERT_EQ(::stat(installed().c_str(), &first), 0);

  std::string changed = content;
  changed[7] ^= 1;
  serve(TestResponse::file(changed));
  downloadAndSettle();
  EXPECT_EQ(manager->state(), S(S::Failed{kChecksum}));
  EXPECT_EQ(*readFile(installed(), 1 << 20), content);
  EXPECT_EQ(folderContents(), std::vector<std::string>{manager->descriptor().fileName});

  // A cancelled download checks the older model again, and the late end of the transfer
  // changes nothing.
  serve(TestResponse{.body = content, .stallAfter = 1000});
  manager->download();
  runUntil([&] { return manager->state() == S(S::Downloading{1000, 307'200}); });
  manager->cancelDownload();
  EXPECT_EQ(manager->state(), S(S::Verifying{}));
  runUntil([&] { return settled(); });
  EXPECT_EQ(manager->state(), S(S::Ready{}));
  runUntil([&] { return session->completions() == 3 && server.abandonedStalls() == 1; });
  main.runUntilIdle();
  EXPECT_EQ(manager->state(), S(S::Ready{}));

  // A verified download replaces it.
  serve(TestResponse::file(content));
  downloadAndSettle();
  EXPECT_EQ(manager->state(), S(S::Ready{}));
  struct stat second {};
  ASSERT_EQ(::stat(installed().c_str(), &second), 0);
  EXPECT_NE(second.st_ino, first.st_ino);
  EXPECT_EQ(folderContents(), std::vector<std::string>{manager->descriptor().fileName});
}

}  // namespace
}  // namespace kiv
