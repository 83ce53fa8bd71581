// The Whisper section over the real manager and HTTPS client, against the loopback server with
// a test catalog (its URLs have no port: localhost:443 is sent to the server's port). What the
// card shows is read from the pane after every change the manager announces.
#include "KivVeskVoice/Settings/WhisperLocalModelPane.h"

#include "KivVeskVoice/Whisper/tests/WhisperTestModels.h"
#include "common/ManualExecutor.h"
#include "common/tests/TempFolder.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "testsupport/CountingDownloadSession.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/HttpsTestServer.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kiv::testing::HttpsTestServer;
using kiv::testing::TestResponse;
using kiv::testing::testCatalog;
using kiv::testing::testModelContent;
using kiv::testing::testPath;
using S = WhisperModelState;

class WhisperPaneDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    makeManager();
    observation = manager->changed.connect([this] {
      const auto m = pane->model(false, "Apple Speech");
      if (titles.empty() || titles.back() != m.state.text) titles.push_back(m.state.text);
      if (m.progress.kind == VoiceModelFileProgress::Kind::bar) progressTexts.push_back(m.progress.text);
    });
    main.runUntilIdle();
    ASSERT_TRUE(settled());
    titles.clear();
  }
  // The manager and its pane; the download session is made on the first download, with the
  // route and trust the fixture holds then.
  void makeManager() {
    pane.reset();
    manager = std::make_unique<WhisperModelManager>(
        main, defaults, catalog,
        WhisperModelManager::Options{
            .modelsDirectory = folder / "Whisper",
            .freeSpace = [](const fs::path&) { return std::optional<std::int64_t>(std::int64_t{1} << 40); },
            .makeDownloadSession = [this](Executor& e, DownloadDelegate& d, DownloadConfiguration c) {
              if (trustTestAuthority) c.trustedCertificateAuthoritiesForTesting = server.certificateAuthorityFile();
              c.connectToForTesting = {connectTo};
              auto s = std::make_unique<kiv::testing::CountingDownloadSession>(e, d, std::move(c));
              session = s.get();
              return s;
            }});
    pane = std::make_unique<WhisperLocalModelPane>(*manager);
  }
  S state() const { return manager->state(WhisperModelID::recommended); }
  bool settled() {
    return testsupport::pumpUntil(
        main, [&] { return !state().is<S::Downloading>() && !state().is<S::Verifying>() && !state().is<S::Checking>(); },
        20s);
  }
  void download() {
    const auto m = pane->model(false, "Apple Speech");
    ASSERT_EQ(m.primaryButton, (VoiceSettingsButton{"Download and use model", true, true}));
    pane->pressPrimary(false);
    main.runUntilIdle();
    ASSERT_TRUE(settled());
  }

  ManualExecutor main;
  HttpsTestServer server;
  // Where the catalog's localhost:443 really goes, and whether the server's authority is trusted.
  DownloadConnectTo connectTo = server.connectTo("localhost");
  bool trustTestAuthority = true;
  kiv::testing::CountingDownloadSession* session = nullptr;
  InMemoryPreferencesStore defaults;
  kiv::testing::TempFolder folder;
  std::string content = testModelContent(300 * 1024, 'r');
  WhisperModelCatalog catalog = testCatalog("fast", content, "high");
  std::unique_ptr<WhisperModelManager> manager;
  std::unique_ptr<WhisperLocalModelPane> pane;
  Connection observation;
  std::vector<std::string> titles;
  std::vector<std::string> progressTexts;
};

TEST_F(WhisperPaneDownload, DownloadAndUseModelGoesThroughDownloadingAndVerifyingToReady) {
  server.route(testPath(catalog.recommended()), TestResponse::file(content));
  download();
  EXPECT_EQ(titles, (std::vector<std::string>{"Downloading securely\u2026", "Verifying SHA-256\u2026",
                                              "Ready \u00B7 integrity verified"}));
  ASSERT_FALSE(progressTexts.empty());
  EXPECT_EQ(progressTexts.front(), "Zero KB of 307 KB");
  for (const auto& text : progressTexts) EXPECT_TRUE(text.ends_with(" of 307 KB")) << text;
  const auto m = pane->model(false, "Whisper \u00B7 Recommended \u00B7 Whisper Small Q5 \u00B7 active");
  EXPECT_EQ(m.primaryButton, (VoiceSettingsButton{"Verified", false, false}));
  EXPECT_EQ(m.engineLine.color, VoiceColor::green);
  ASSERT_TRUE(m.removeButton);
  EXPECT_TRUE(m.pickerIsEnabled);
}

TEST_F(WhisperPaneDownload, AWrongSizeNeedsAttentionWithTheManagersMessageAndOffersTheDownloadAgain) {
  server.route(testPath(catalog.recommended()), TestResponse::file(content.substr(0, content.size() - 1000)));
  download();
  ASSERT_TRUE(state().is<S::Failed>()) << describe(state());
  EXPECT_EQ(titles.back(), "Needs attention");
  const auto m = pane->model(false, "Apple Speech");
  EXPECT_EQ(m.failureMessage, std::get<S::Failed>(state().value).message);
  EXPECT_TRUE(m.failureMessage->starts_with("The downloaded model had an unexpected size")) << *m.failureMessage;
  EXPECT_EQ(m.state.color, VoiceColor::orange);
  EXPECT_EQ(m.primaryButton, (VoiceSettingsButton{"Download and use model", true, true}));
  EXPECT_FALSE(m.removeButton);
  EXPECT_FALSE(fs::exists(manager->finalFile(catalog.recommended())));

  // The download offered again works once the server sends the right file.
  server.route(testPath(catalog.recommended()), TestResponse::file(content));
  download();
  EXPECT_EQ(state(), S(S::Ready{}));
}

// Offline, or with a server that cannot serve, a download ends by itself with what happened and
// why, leaves nothing behind and offers the download again. The first three fail without any
// time passing on the executor's clock; a server that stops sending fails after the stated
// stall time.
TEST_F(WhisperPaneDownload, AFailedTransferSaysWhyLeavesNothingAndOffersTheDownloadAgain) {
  HttpsTestServer closed(/*listen=*/false);  // its port is reserved and refuses connections
  struct Case {
    const char* what;
    DownloadConnectTo target;
    bool trusted;
    bool stalls;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"name does not resolve", {.host = "localhost", .toHost = "kivvoice-model-host.invalid", .toPort = 443},
       true, false,
       "No internet connection, or the server's name is unknown."},
      {"connection refused", closed.connectTo("localhost"), true, false,
       "The server could not be reached."},
      {"certificate not trusted", server.connectTo("localhost"), false, false,
       "The server's identity could not be verified, so nothing was downloaded."},
      {"server stops sending", server.connectTo("localhost"), true, true,
       "No data arrived from the server for 30 seconds."},
  };
  server.route(testPath(catalog.recommended()), TestResponse{.body = content, .stallAfter = 1000});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    connectTo = c.target;
    trustTestAuthority = c.trusted;
    session = nullptr;
    makeManager();  // its session is made with this case's route
    main.runUntilIdle();
    const auto startedAt = main.now();
    pane->pressPrimary(false);
    main.runUntilIdle();
    ASSERT_TRUE(state().is<S::Downloading>()) << describe(state());
    if (c.stalls) {
      ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return state() == S(S::Downloading{1000, 307'200}); }, 20s));
      main.advance(29s);
      main.runUntilIdle();
      EXPECT_TRUE(state().is<S::Downloading>()) << describe(state());
      main.advance(1s);
    }
    ASSERT_TRUE(settled()) << describe(state());
    if (!c.stalls) { EXPECT_EQ(main.now(), startedAt); }
    EXPECT_EQ(state(), S(S::Failed{c.message}));
    const auto m = pane->model(false, "Apple Speech");
    EXPECT_EQ(m.state.text, "Needs attention");
    EXPECT_EQ(m.failureMessage, c.message);
    EXPECT_EQ(m.primaryButton, (VoiceSettingsButton{"Download and use model", true, true}));
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return session->completions() == 1; }, 20s));
    main.runUntilIdle();
    EXPECT_TRUE(fs::is_empty(folder / "Whisper"));
  }
}

}  // namespace
}  // namespace kiv
