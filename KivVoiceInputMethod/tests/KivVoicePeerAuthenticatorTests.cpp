#include "KivVoiceInputMethod/KivVoicePeerAuthenticator.h"

#include "inputbridge/tests/BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/socket.h>
#include <unistd.h>

namespace kiv {
namespace {

using Authenticator = KivVoicePeerAuthenticator;
using ConfigurationError = Authenticator::ConfigurationError;
using Mode = KivVoicePeerAuthenticationMode;
using Policy = KivVoicePeerAuthenticationPolicy;

// The application as found on disk: at the QA path, or in production in the helper's install.
KivVoiceCodeIdentity staticApplication() {
  auto id = test::applicationIdentity();
  id.processIdentifier = 0;
  id.teamIdentifier.reset();
  return id;
}

class PeerAuthenticatorTest : public ::testing::Test {
 protected:
  PeerAuthenticatorTest() { genuineSetup(); }

  // The genuine helper, connected to by the genuine application, with the application
  // installed at the QA path.
  void genuineSetup() {
    *resolver = test::ScriptedResolver{};
    resolver->current = test::companionIdentity();
    resolver->peer = test::applicationIdentity();
    resolver->installedPath = std::string(Policy::localQAApplicationPath);
    resolver->installed = staticApplication();
    resolver->shipped = staticApplication();
  }

  // The helper's bundle with the given information.
  Bundle bundle(const std::string& info) {
    test::writeFile(tmp.path() / "KivVoiceInputMethod.app/Contents/Info.json", info);
    return Bundle::atPath(tmp.path() / "KivVoiceInputMethod.app");
  }

  test::TempDir tmp;
  std::shared_ptr<test::ScriptedResolver> resolver = std::make_shared<test::ScriptedResolver>();
};

TEST_F(PeerAuthenticatorTest, ProductionFindsTheApplicationOfItsOwnInstall) {
  auto authenticator = Authenticator::make(bundle("{}"), resolver);
  ASSERT_TRUE(authenticator);
  EXPECT_EQ(authenticator->mode(), Mode{Mode::Production{}});
  EXPECT_EQ(authenticator->companionIdentity(), test::companionIdentity());
  EXPECT_EQ(authenticator->staticQAApplicationIdentity(), staticApplication());
  // The bundle that holds the helper in Contents/Helpers, never the QA path.
  EXPECT_EQ(authenticator->installedApplicationURL(), std::filesystem::path("/Applications/KivVoice.app"));
  EXPECT_EQ(resolver->staticPaths, std::vector<std::filesystem::path>{"/Applications/KivVoice.app"});
}

TEST_F(PeerAuthenticatorTest, QAModePinsTheApplicationAtItsPath) {
  auto authenticator = Authenticator::make(bundle(R"({"KivVoiceAdHocQAMode":true})"), resolver);
  ASSERT_TRUE(authenticator);
  EXPECT_EQ(authenticator->mode(), Mode{Mode::AdHocLocalQA{std::string(Policy::localQAApplicationPath)}});
  EXPECT_EQ(authenticator->staticQAApplicationIdentity(), staticApplication());
  ASSERT_EQ(resolver->staticPaths.size(), 1u);
  EXPECT_EQ(resolver->staticPaths[0], Policy::localQAApplicationPath);
}

TEST_F(PeerAuthenticatorTest, ConfigurationFailures) {
  const std::string qa = R"({"KivVoiceAdHocQAMode":true})";
  struct Case {
    const char* name;
    std::string info;
    std::function<void(test::ScriptedResolver&)> change;
    ConfigurationError expected;
  } cases[] = {
      {"helper copied into the home folder", "{}",
       [](auto& r) {
         r.current->mainExecutablePath =
             "/home/u/Library/Input Methods/KivVoiceInputMethod.app/Contents/MacOS/KivVoiceInputMethod";
       },
       ConfigurationError::invalidProductionCompanion},
      // Only a Boolean selects the QA mode; the string "true" means production, which needs an install.
      {"QA key as a string", R"({"KivVoiceAdHocQAMode":"true"})",
       [](auto& r) { r.current->installIsProtected = false; }, ConfigurationError::invalidProductionCompanion},
      {"own install can be changed by others", "{}", [](auto& r) { r.current->installIsProtected = false; },
       ConfigurationError::invalidProductionCompanion},
      {"no application in the install", "{}", [](auto& r) { r.shipped.reset(); },
       ConfigurationError::invalidProductionCompanion},
      {"the install's application fails its manifest", "{}", [](auto& r) { r.shipped->signatureIsValid = false; },
       ConfigurationError::invalidProductionCompanion},
      {"the install's application can be changed by others", "{}",
       [](auto& r) { r.shipped->installIsProtected = false; }, ConfigurationError::invalidProductionCompanion},
      {"no own identity", "{}", [](auto& r) { r.current.reset(); }, ConfigurationError::invalidCompanionIdentity},
      {"own identity of another user", qa, [](auto& r) { r.current->effectiveUserIdentifier += 1; },
       ConfigurationError::invalidCompanionIdentity},
      {"own signature invalid", qa, [](auto& r) { r.current->signatureIsValid = false; },
       ConfigurationError::invalidCompanionIdentity},
      {"own signing identifier differs", "{}", [](auto& r) { r.current->signingIdentifier = "com.kivvoice.other"; },
       ConfigurationError::invalidCompanionIdentity},
      {"own signing identifier differs in QA", qa,
       [](auto& r) { r.current->signingIdentifier = "com.kivvoice.other"; }, ConfigurationError::invalidCompanionIdentity},
      {"no application at the QA path", qa, [](auto& r) { r.installed.reset(); }, ConfigurationError::invalidQAApplication},
      {"application of another identifier", qa,
       [](auto& r) { r.installed->bundleIdentifier = r.installed->signingIdentifier = "com.example.app"; },
       ConfigurationError::invalidQAApplication},
      {"application signature invalid", qa, [](auto& r) { r.installed->signatureIsValid = false; },
       ConfigurationError::invalidQAApplication},
      {"application without a code hash", qa, [](auto& r) { r.installed->cdHash = std::vector<std::uint8_t>{}; },
       ConfigurationError::invalidQAApplication},
      {"application without an executable", qa, [](auto& r) { r.installed->mainExecutablePath.reset(); },
       ConfigurationError::invalidQAApplication},
  };
  for (const auto& c : cases) {
    genuineSetup();
    c.change(*resolver);
    auto authenticator = Authenticator::make(bundle(c.info), resolver);
    ASSERT_FALSE(authenticator) << c.name;
    EXPECT_EQ(authenticator.error(), c.expected) << c.name;
  }
}

TEST_F(PeerAuthenticatorTest, APeerIsCheckedByThePolicyAndWhyItFailedIsNotKept) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd a(pair[0]), b(pair[1]);
  using AuthenticationError = Authenticator::AuthenticationError;
  struct Case {
    const char* name;
    std::function<void(std::optional<KivVoiceCodeIdentity>&)> change;
    std::optional<AuthenticationError> expected;
  } cases[] = {
      {"genuine application", [](auto&) {}, std::nullopt},
      {"no identity", [](auto& p) { p.reset(); }, AuthenticationError::peerIdentityUnavailable},
      {"another user", [](auto& p) { p->effectiveUserIdentifier += 1; }, AuthenticationError::policyRejected},
      {"another team", [](auto& p) { p->teamIdentifier = "OTHERTEAM1"; }, std::nullopt},
      {"a copy of the application elsewhere", [](auto& p) { p->executableFile->inode += 1; },
       AuthenticationError::policyRejected},
      {"the application changed since its manifest", [](auto& p) { p->signatureIsValid = false; },
       AuthenticationError::policyRejected},
      {"the helper itself", [](auto& p) { p = test::companionIdentity(); }, AuthenticationError::policyRejected},
  };
  auto authenticator = Authenticator::make(bundle("{}"), resolver);
  ASSERT_TRUE(authenticator);
  for (const auto& c : cases) {
    resolver->peer = test::applicationIdentity();
    c.change(resolver->peer);
    auto result = authenticator->authenticate(a.get());
    if (c.expected) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.expected) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
  }
}

}  // namespace
}  // namespace kiv
