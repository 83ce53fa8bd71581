// Both ends as separate programs on a real socket, with real identities: copies of the test
// peer laid out as the application bundle, its shipped helper and the installed helper, each
// with its signature manifest, in the local QA mode.
#include "inputbridge/KivVoiceInputBridgeSocketLocation.h"
#include "inputbridge/KivVoiceInputMethodClient.h"

#include "BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace kiv {
namespace {

using test::ChildProcess;

class BridgeEndToEnd : public ::testing::Test {
 protected:
  BridgeEndToEnd() {
    installed_ = place(KivVoiceInputMethodClient::installedCompanionURL(home()), "com.kivvoice.inputmethod");
    application_ = place(bundle(), "com.kivvoice.app");
    shipped_ = place(KivVoiceInputMethodClient::shippedCompanionURL(bundle()), "com.kivvoice.inputmethod");
    std::filesystem::create_directories(KivVoiceInputBridgeSocketLocation::directoryURL(temporary()));
    ::chmod(temporary().c_str(), 0700);
    ::chmod(KivVoiceInputBridgeSocketLocation::directoryURL(temporary()).c_str(), 0700);
  }

  std::filesystem::path home() const { return tmp_.path() / "home"; }
  std::filesystem::path bundle() const { return tmp_.path() / "KivVoice.app"; }
  std::filesystem::path temporary() const { return tmp_.path() / "tmp"; }

  // Copies the test peer in as the main executable of `bundlePath` and signs it.
  static std::filesystem::path place(const std::filesystem::path& bundlePath, const std::string& identifier) {
    std::filesystem::create_directories(bundlePath);
    auto exe = LinuxSecurityIdentityResolver::mainExecutable(bundlePath);
    std::filesystem::create_directories(exe.parent_path());
    std::filesystem::copy_file(test::testPeerExecutable(), exe);
    test::signExecutable(exe, identifier);
    return exe;
  }

  // Starts `helper` answering `payload`, then submits one request from the application copy.
  std::string exchange(const std::filesystem::path& helper, const std::string& info,
                       const std::string& payload = "\"accepted\"") {
    ChildProcess server(helper, {"serve", temporary().string(), payload});
    EXPECT_EQ(server.readLine(), "listening");
    ChildProcess app(application_, {"submit", bundle().string(), temporary().string(), home().string(), info});
    auto [output, status] = app.finish();
    EXPECT_EQ(status, 0);
    return output;
  }

  test::TempDir tmp_;
  std::filesystem::path installed_, application_, shipped_;
};

TEST_F(BridgeEndToEnd, TheInstalledHelperIsRecognisedAndItsAnswerComesBack) {
  EXPECT_EQ(exchange(installed_, R"({"KivVoiceAdHocQAMode":true})"), "accepted\n");
  EXPECT_EQ(exchange(installed_, R"({"KivVoiceAdHocQAMode":true})", "\"blocked\""), "blocked\n");
}

TEST_F(BridgeEndToEnd, TheSameBuildRunningFromAnotherPathIsRefused) {
  EXPECT_EQ(exchange(shipped_, R"({"KivVoiceAdHocQAMode":true})"), "blocked\n");
}

TEST_F(BridgeEndToEnd, WithoutTheQAModeALocallySignedApplicationHasNoClient) {
  EXPECT_EQ(exchange(installed_, R"({"KivVoiceAdHocQAMode":"true"})"), "unavailable\n");
}

TEST_F(BridgeEndToEnd, AnInstalledHelperOfAnotherBuildIsRefusedWhenTheClientIsMade) {
  { std::ofstream(installed_, std::ios::app) << "another build"; }
  test::signExecutable(installed_, "com.kivvoice.inputmethod");
  EXPECT_EQ(exchange(installed_, R"({"KivVoiceAdHocQAMode":true})"), "unavailable\n");
}

}  // namespace
}  // namespace kiv
