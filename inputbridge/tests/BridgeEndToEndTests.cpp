// Both ends as separate programs on a real socket, with real identities: copies of the test
// peer laid out as the application bundle and the helper it ships, each with its signature
// manifest, in the local QA mode in a temporary folder, and in production in a folder only
// root can change.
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
  BridgeEndToEnd() : BridgeEndToEnd(std::filesystem::path()) {}
  // The bundles in `root`, or in a temporary folder when it is empty.
  explicit BridgeEndToEnd(std::filesystem::path root) : root_(root.empty() ? tmp_.path() : root) {
    application_ = place(bundle(), "com.kivvoice.app");
    shipped_ = place(KivVoiceInputMethodClient::shippedCompanionURL(bundle()), "com.kivvoice.inputmethod");
    // The same build copied into the home folder, as earlier versions installed it.
    copied_ = place(home() / "Library/Input Methods/KivVoiceInputMethod.app", "com.kivvoice.inputmethod");
    std::filesystem::create_directories(KivVoiceInputBridgeSocketLocation::directoryURL(temporary()));
    ::chmod(temporary().c_str(), 0700);
    ::chmod(KivVoiceInputBridgeSocketLocation::directoryURL(temporary()).c_str(), 0700);
  }

  std::filesystem::path home() const { return tmp_.path() / "home"; }
  std::filesystem::path bundle() const { return root_ / "KivVoice.app"; }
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
  std::filesystem::path root_;
  std::filesystem::path application_, shipped_, copied_;
};

// Appends one byte: the program still runs, but no longer has the hash its manifest records.
void changeOneByte(const std::filesystem::path& executable) {
  std::ofstream(executable, std::ios::binary | std::ios::app) << '\0';
}

constexpr const char* qaInfo = R"({"KivVoiceAdHocQAMode":true})";

TEST_F(BridgeEndToEnd, TheShippedHelperIsRecognisedAndItsAnswerComesBack) {
  EXPECT_EQ(exchange(shipped_, qaInfo), "accepted\n");
  EXPECT_EQ(exchange(shipped_, qaInfo, "\"blocked\""), "blocked\n");
}

TEST_F(BridgeEndToEnd, TheSameBuildRunningFromAnotherPathIsRefused) {
  EXPECT_EQ(exchange(copied_, qaInfo), "blocked\n");
}

TEST_F(BridgeEndToEnd, WithoutTheQAModeABundleInAFolderOthersCanChangeHasNoClient) {
  EXPECT_EQ(exchange(shipped_, R"({"KivVoiceAdHocQAMode":"true"})"), "unavailable\n");
}

TEST_F(BridgeEndToEnd, AShippedHelperWithOneByteChangedIsRefusedWhenTheClientIsMade) {
  changeOneByte(shipped_);
  EXPECT_EQ(exchange(shipped_, qaInfo), "unavailable\n");
}

// Production: the same programs in a folder of the build tree, which root alone can change when
// the tests run as root, as a package's install.
class InstalledBridgeEndToEnd : public BridgeEndToEnd {
 protected:
  InstalledBridgeEndToEnd() : BridgeEndToEnd(protectedRoot()) {}
  ~InstalledBridgeEndToEnd() override { std::filesystem::remove_all(root_); }
  void SetUp() override {
    if (!LinuxSecurityIdentityResolver::onlyRootCanChange(root_))
      GTEST_SKIP() << "the build folder can be changed by others than root: " << root_;
  }
  static std::filesystem::path protectedRoot() {
    std::string pattern = (std::filesystem::current_path() / "installed-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::filesystem::current_path() / "installed-unavailable";
    ::chmod(pattern.c_str(), 0755);
    return pattern;
  }
};

TEST_F(InstalledBridgeEndToEnd, OnlyTheUnchangedHelperOfTheSameInstallIsRecognised) {
  EXPECT_EQ(exchange(shipped_, "{}"), "accepted\n");
  // The very same build, signed, running from the home folder: not the install's file.
  EXPECT_EQ(exchange(copied_, "{}"), "blocked\n");
  // The install's helper with one byte changed since its manifest was written.
  changeOneByte(shipped_);
  EXPECT_EQ(exchange(shipped_, "{}"), "unavailable\n");
}

TEST_F(InstalledBridgeEndToEnd, AnApplicationWithOneByteChangedHasNoClient) {
  changeOneByte(application_);
  EXPECT_EQ(exchange(shipped_, "{}"), "unavailable\n");
}

}  // namespace
}  // namespace kiv
