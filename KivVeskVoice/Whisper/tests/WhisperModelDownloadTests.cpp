// Downloads through the real HTTPS client against the loopback server. The test catalog's
// URLs have no port (the rules forbid one): connections to localhost:443 are sent to the
// server's port, and the server's certificate for localhost is checked as usual.
#include "KivVeskVoice/Whisper/WhisperModelManager.h"
#include "testsupport/ExecutorPump.h"

#include "KivVeskVoice/Whisper/tests/WhisperTestModels.h"
#include "common/ManualExecutor.h"
#include "common/PrivateFiles.h"
#include "common/tests/TempFolder.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "testsupport/CountingDownloadSession.h"
#include "testsupport/HttpsTestServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kiv::testing::CountingDownloadSession;
using kiv::testing::HttpsTestServer;
using kiv::testing::TempFolder;
using kiv::testing::TestResponse;
using kiv::testing::testCatalog;
using kiv::testing::testModelContent;
using kiv::testing::testPath;
using S = WhisperModelState;

class WhisperModelDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = std::make_unique<WhisperModelManager>(
        main, defaults, catalog,
        WhisperModelManager::Options{
            .modelsDirectory = models,
            .freeSpace = [](const fs::path&) { return std::optional<std::int64_t>(std::int64_t{1} << 40); },
            .makeDownloadSession =
                [this](Executor& e, DownloadDelegate& d, DownloadConfiguration c) {
                  c.trustedCertificateAuthoritiesForTesting = server.certificateAuthorityFile();
                  c.connectToForTesting = {server.connectTo("localhost")};
                  auto s = std::make_unique<CountingDownloadSession>(e, d, std::move(c));
                  session = s.get();
                  return s;
                }});
    connection = manager->changed.connect([this] { seen.push_back(manager->state(WhisperModelID::recommended)); });
  }

  const WhisperModelDescriptor& recommended() const { return catalog.recommended(); }
  fs::path finalFile() const { return models / recommended().fileName; }
  fs::path stagingFile() const { return models / ("." + recommended().fileName + ".partial"); }
  void serve(TestResponse response) { server.route(testPath(recommended()), std::move(response)); }

  // Pumps the main executor until `done`, waiting in real time only for socket and hashing work.
  template <class Pred>
  void runUntil(Pred done) {
    main.runUntilIdle();
    ASSERT_TRUE(testsupport::pumpUntil(main, done, 20s)) << "timed out waiting in real time";
  }
  S state() const { return manager->state(WhisperModelID::recommended); }
  bool settled() const {
    auto s = state();
    return !s.is<S::Downloading>() && !s.is<S::Verifying>() && !s.is<S::Checking>();
  }
  // The models folder holds only these names (no staging or transfer leftovers).
  std::vector<std::string> folderContents() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(models)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ManualExecutor main;
  HttpsTestServer server;
  InMemoryPreferencesStore defaults;
  TempFolder folder;
  fs::path models = folder / "Whisper";
  std::string content = testModelContent(300 * 1024, 'r');
  WhisperModelCatalog catalog = testCatalog("fast", content, "high");
  std::unique_ptr<WhisperModelManager> manager;
  CountingDownloadSession* session = nullptr;
  std::vector<S> seen;
  Connection connection;
};

TEST_F(WhisperModelDownloadTest, DownloadsVerifiesAndPublishesWithThePinnedTotalInProgress) {
  const std::int64_t pinned = static_cast<std::int64_t>(content.size());
  serve(TestResponse::file(content));
  manager->downloadSelected();
  runUntil([&] { return settled(); });

  EXPECT_EQ(state(), S(S::Ready{}));
  EXPECT_EQ(manager->modelURL(WhisperModelID::recommended), finalFile());
  EXPECT_EQ(*readFile(finalFile(), 1 << 20), content);
  struct stat st {};
  ASSERT_EQ(::stat(finalFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(folderContents(), std::vector<std::string>{recommended().fileName});
  EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{testPath(recommended())});

  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), S(S::Downloading{0, pinned}));
  std::int64_t last = 0;
  for (std::size_t i = 0; i + 2 < seen.size(); ++i) {
    auto* d = std::get_if<S::Downloading>(&seen[i].value);
    ASSERT_NE(d, nullptr) << describe(seen[i]);
    EXPECT_EQ(d->total, pinned);
    EXPECT_GE(d->received, last);
    last = d->received;
  }
  // A last report that reaches the main executor after the file is dropped: the download has
  // moved on to its check by then.
  EXPECT_LE(last, pinned);
  EXPECT_EQ(seen[seen.size() - 2], S(S::Verifying{}));
}

TEST_F(WhisperModelDownloadTest, WhatTheServerSendsDecidesTheFailure) {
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
      // Without a length, only passing the pinned size stops the transfer.
      {"unannounced and longer", TestResponse{.body = content + std::string(200'000, 'x'), .announceLength = false},
       "The downloaded model had an unexpected size ("},
      // A body that ends early without a length looks complete: the size check refuses it.
      {"unannounced and cut short", TestResponse{.body = half, .announceLength = false},
       "The downloaded model had an unexpected size (154 KB instead of 307 KB)."},
      {"announced and cut short", TestResponse{.body = half, .announcedLength = 307'200},
       "The connection to the server was lost during the download. Download the model again."},
      {"error page", TestResponse{.status = 404, .body = "<html>no such file</html>"},
       "The downloaded model had an unexpected size (25 bytes instead of 307 KB)."},
      {"one byte changed", TestResponse::file(changed), "The downloaded model failed its SHA-256 integrity check and was removed."},
  };
  int tasks = 0;
  for (const auto& c : cases) {
    serve(c.response);
    ++tasks;
    manager->downloadSelected();
    runUntil([&] { return settled(); });
    const S now = state();
    auto* failed = std::get_if<S::Failed>(&now.value);
    ASSERT_NE(failed, nullptr) << c.what << ": " << describe(state());
    EXPECT_TRUE(failed->message.starts_with(c.message)) << c.what << ": " << failed->message;
    EXPECT_FALSE(fs::exists(finalFile())) << c.what;
    // Let the transfer end, then nothing is left behind.
    runUntil([&] { return session->completions() == tasks; });
    main.runUntilIdle();
    EXPECT_EQ(folderContents(), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(WhisperModelDownloadTest, RedirectsAreFollowedOnlyToHttps) {
  server.route("/elsewhere/model.bin", TestResponse::file(content));
  // Another host (the address rather than the name), with a port: the pinned size and digest,
  // not the address, decide whether the file is taken.
  serve(TestResponse::redirect(server.url("/elsewhere/model.bin", "127.0.0.1")));
  manager->downloadSelected();
  runUntil([&] { return settled(); });
  EXPECT_EQ(state(), S(S::Ready{}));
  EXPECT_EQ(server.requestedPaths().back(), "/elsewhere/model.bin");

  ASSERT_TRUE(fs::remove(finalFile()));
  serve(TestResponse::redirect(server.url("/elsewhere/model.bin", "127.0.0.1", "http")));
  auto before = server.requestedPaths().size();
  manager->downloadSelected();
  runUntil([&] { return settled(); });
  // Not followed: the redirect's own short body is what arrived, and it is refused.
  EXPECT_EQ(state(), S(S::Failed{"The downloaded model had an unexpected size (5 bytes instead of 307 KB).", true}));
  EXPECT_EQ(server.requestedPaths().size(), before + 1);
  EXPECT_FALSE(fs::exists(finalFile()));
}

TEST_F(WhisperModelDownloadTest, CancelEndsInNotInstalledAndTheLateReportChangesNothing) {
  serve(TestResponse{.body = content, .stallAfter = 1000});
  manager->downloadSelected();
  runUntil([&] { return state() == S(S::Downloading{1000, 307'200}); });
  manager->cancelDownload();
  EXPECT_EQ(state(), S(S::NotInstalled{}));
  seen.clear();
  runUntil([&] { return session->completions() == 1; });
  runUntil([&] { return server.abandonedStalls() == 1; });
  main.runUntilIdle();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(folderContents(), std::vector<std::string>{});

  // Removing the model while it downloads stops the transfer the same way.
  manager->downloadSelected();
  runUntil([&] { return state() == S(S::Downloading{1000, 307'200}); });
  manager->removeSelectedModel();
  EXPECT_EQ(state(), S(S::NotInstalled{}));
  runUntil([&] { return session->completions() == 2; });
  main.runUntilIdle();
  EXPECT_EQ(state(), S(S::NotInstalled{}));
}

TEST_F(WhisperModelDownloadTest, ARedownloadKeepsTheInstalledFileUntilTheNewOneIsVerified) {
  serve(TestResponse::file(content));
  manager->downloadSelected();
  runUntil([&] { return settled(); });
  ASSERT_EQ(state(), S(S::Ready{}));
  struct stat first {};
  ASSERT_EQ(::stat(finalFile().c_str(), &first), 0);

  // A failing download leaves the installed file where it was, and no staging file.
  std::string changed = content;
  changed[7] ^= 1;
  serve(TestResponse::file(changed));
  manager->downloadSelected();
  runUntil([&] { return settled(); });
  EXPECT_EQ(state(), S(S::Failed{"The downloaded model failed its SHA-256 integrity check and was removed.", true}));
  EXPECT_EQ(*readFile(finalFile(), 1 << 20), content);
  EXPECT_EQ(folderContents(), std::vector<std::string>{recommended().fileName});

  // While the new copy arrives the old one stays; once verified, the new one takes its name.
  serve(TestResponse{.body = content, .stallAfter = 1000});
  manager->downloadSelected();
  runUntil([&] { return state() == S(S::Downloading{1000, 307'200}); });
  EXPECT_TRUE(fs::exists(finalFile()));
  manager->cancelDownload();  // the earlier installation is checked again
  EXPECT_EQ(state(), S(S::Verifying{}));
  runUntil([&] { return settled(); });
  EXPECT_EQ(state(), S(S::Ready{}));

  serve(TestResponse::file(content));
  manager->downloadSelected();
  runUntil([&] { return settled(); });
  EXPECT_EQ(state(), S(S::Ready{}));
  struct stat second {};
  ASSERT_EQ(::stat(finalFile().c_str(), &second), 0);
  EXPECT_NE(second.st_ino, first.st_ino);  // replaced by the verified download
  EXPECT_EQ(folderContents(), std::vector<std::string>{recommended().fileName});
}

}  // namespace
}  // namespace kiv
