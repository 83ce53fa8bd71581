#include "inputbridge/KivVoicePeerAuthenticationPolicy.h"

#include "BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace kiv {
namespace {

using Policy = KivVoicePeerAuthenticationPolicy;
using AuthError = KivVoicePeerAuthenticationError;
using Identity = KivVoiceCodeIdentity;
using HelperMode = KivVoicePeerAuthenticationMode;
using AppMode = KivVoiceCompanionAuthenticationMode;

const std::string installedBundle = "/Applications/KivVoice.app/Contents/Helpers/KivVoiceInputMethod.app";

// Everything one decision looks at; each case spoils one thing of a scenario that passes.
struct Scenario {
  Identity peer;
  Identity own;
  std::optional<Identity> staticQA;
  std::uint32_t expectedUser;
  bool qa = false;
  std::string qaPath;
};

struct Case {
  const char* name;
  std::function<void(Scenario&)> spoil;
  std::optional<AuthError> error;
};

Identity asStatic(Identity id) {
  id.processIdentifier = 0;
  return id;
}

// The helper judging a connecting application.
Scenario helperScenario(bool qa) {
  Scenario s{test::applicationIdentity(), test::companionIdentity(), std::nullopt,
             static_cast<std::uint32_t>(test::applicationIdentity().effectiveUserIdentifier), qa,
             std::string(Policy::localQAApplicationPath)};
  // The application as read from disk: in production the one of the helper's own install.
  s.staticQA = asStatic(s.peer);
  if (qa) {
    s.peer.teamIdentifier.reset();
    s.own.teamIdentifier.reset();
    s.peer.mainExecutablePath = "/Applications/KivVoice.app/Contents/MacOS/KivVoice";
    s.staticQA = asStatic(s.peer);
  }
  return s;
}

std::expected<void, AuthError> decideAsHelper(const Scenario& s) {
  HelperMode mode = s.qa ? HelperMode{HelperMode::AdHocLocalQA{s.qaPath}} : HelperMode{HelperMode::Production{}};
  return Policy::authenticate(s.peer, s.own, s.staticQA, s.expectedUser, mode);
}

// The application judging the helper it connected to.
Scenario applicationScenario(bool qa) {
  Scenario s{test::companionIdentity(), test::applicationIdentity(), std::nullopt,
             test::companionIdentity().effectiveUserIdentifier, qa, installedBundle};
  s.staticQA = asStatic(s.peer);
  if (qa) {
    s.peer.teamIdentifier.reset();
    s.own.teamIdentifier.reset();
    s.staticQA = asStatic(s.peer);
  }
  return s;
}

std::expected<void, AuthError> decideAsApplication(const Scenario& s) {
  AppMode mode = s.qa ? AppMode{AppMode::AdHocLocalQA{s.qaPath}} : AppMode{AppMode::Production{}};
  return Policy::authenticateCompanion(s.peer, s.own, s.staticQA, s.expectedUser, mode);
}

void run(const std::vector<Case>& cases, Scenario (*scenario)(bool), bool qa,
         std::expected<void, AuthError> (*decide)(const Scenario&)) {
  for (const auto& c : cases) {
    Scenario s = scenario(qa);
    if (c.spoil) c.spoil(s);
    auto result = decide(s);
    if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
  }
}

// Refusals that come before the mode is looked at, the same in both modes; `invalidOwn` and
// `invalidPeer` name each side's own error.
std::vector<Case> commonCases(AuthError invalidOwn, AuthError invalidPeer) {
  return {
      {"genuine", nullptr, std::nullopt},
      {"peer of another user, otherwise perfect", [](Scenario& s) { s.peer.effectiveUserIdentifier += 1; },
       AuthError::wrongUser},
      {"peer of another user and own identity broken",
       [](Scenario& s) {
         s.peer.effectiveUserIdentifier += 1;
         s.own.signatureIsValid = false;
       },
       AuthError::wrongUser},
      {"own signature invalid", [](Scenario& s) { s.own.signatureIsValid = false; }, invalidOwn},
      {"own signing identifier differs", [](Scenario& s) { s.own.signingIdentifier = "com.other"; }, invalidOwn},
      {"own bundle identifier missing", [](Scenario& s) { s.own.bundleIdentifier.reset(); }, invalidOwn},
      {"peer signature invalid", [](Scenario& s) { s.peer.signatureIsValid = false; }, invalidPeer},
      {"peer signing identifier differs", [](Scenario& s) { s.peer.signingIdentifier = "com.kivvoice.other"; },
       invalidPeer},
      {"peer bundle identifier differs in case",
       [](Scenario& s) { s.peer.bundleIdentifier = "COM" + s.peer.bundleIdentifier->substr(3); }, invalidPeer},
      {"peer process identifier 0", [](Scenario& s) { s.peer.processIdentifier = 0; }, invalidPeer},
      {"peer is this very program",
       [](Scenario& s) {
         s.peer.bundleIdentifier = s.own.bundleIdentifier;
         s.peer.signingIdentifier = s.own.signingIdentifier;
       },
       invalidPeer},
  };
}

// Production: the peer must run the partner file of this program's own install, unchanged.
std::vector<Case> productionCases() {
  return {
      {"teams are not consulted",
       [](Scenario& s) {
         s.own.teamIdentifier = "A";
         s.peer.teamIdentifier.reset();
       },
       std::nullopt},
      {"the same file by another path (a hard link)",
       [](Scenario& s) { s.peer.mainExecutablePath = "/elsewhere/KivVoice"; }, std::nullopt},
      {"no partner in the install", [](Scenario& s) { s.staticQA.reset(); }, AuthError::missingInstalledPartner},
      {"installed partner fails its manifest", [](Scenario& s) { s.staticQA->signatureIsValid = false; },
       AuthError::missingInstalledPartner},
      {"installed partner is another program",
       [](Scenario& s) { s.staticQA->bundleIdentifier = s.staticQA->signingIdentifier = "com.other"; },
       AuthError::missingInstalledPartner},
      {"installed partner's file unknown", [](Scenario& s) { s.staticQA->executableFile.reset(); },
       AuthError::missingInstalledPartner},
      {"own install can be changed by others", [](Scenario& s) { s.own.installIsProtected = false; },
       AuthError::unprotectedInstall},
      {"partner's install can be changed by others", [](Scenario& s) { s.staticQA->installIsProtected = false; },
       AuthError::unprotectedInstall},
      {"peer runs a copy of the partner elsewhere", [](Scenario& s) { s.peer.executableFile->inode += 1; },
       AuthError::notTheInstalledPartner},
      {"peer's file unknown", [](Scenario& s) { s.peer.executableFile.reset(); }, AuthError::notTheInstalledPartner},
      {"peer's hash differs in one byte", [](Scenario& s) { s.peer.cdHash->back() ^= 1; },
       AuthError::notTheInstalledPartner},
      {"peer without hash", [](Scenario& s) { s.peer.cdHash.reset(); }, AuthError::notTheInstalledPartner},
  };
}

std::vector<Case> qaHashAndPathCases() {
  return {
      {"teams are not consulted",
       [](Scenario& s) {
         s.own.teamIdentifier = "A";
         s.peer.teamIdentifier = "B";
       },
       std::nullopt},
      {"installs are not consulted",
       [](Scenario& s) {
         s.own.installIsProtected = false;
         s.peer.executableFile.reset();
       },
       std::nullopt},
      {"no pinned identity", [](Scenario& s) { s.staticQA.reset(); }, AuthError::missingStaticQAIdentity},
      {"pinned signature invalid", [](Scenario& s) { s.staticQA->signatureIsValid = false; },
       AuthError::missingStaticQAIdentity},
      {"pinned without bundle identifier", [](Scenario& s) { s.staticQA->bundleIdentifier.reset(); },
       AuthError::missingStaticQAIdentity},
      {"pinned signing identifier differs", [](Scenario& s) { s.staticQA->signingIdentifier = "x"; },
       AuthError::missingStaticQAIdentity},
      {"both hashes empty",
       [](Scenario& s) {
         s.peer.cdHash = std::vector<std::uint8_t>{};
         s.staticQA->cdHash = std::vector<std::uint8_t>{};
       },
       AuthError::qaCodeHashMismatch},
      {"peer without hash", [](Scenario& s) { s.peer.cdHash.reset(); }, AuthError::qaCodeHashMismatch},
      {"hash differs in one byte", [](Scenario& s) { s.peer.cdHash->back() ^= 1; }, AuthError::qaCodeHashMismatch},
      {"peer runs from another path",
       [](Scenario& s) { s.peer.mainExecutablePath = "/tmp/copy/Contents/MacOS/x"; },
       AuthError::qaExecutablePathMismatch},
      {"peer path unknown", [](Scenario& s) { s.peer.mainExecutablePath.reset(); }, AuthError::qaExecutablePathMismatch},
  };
}

TEST(PeerAuthenticationPolicy, HelperInProduction) {
  auto cases = commonCases(AuthError::invalidCompanionIdentity, AuthError::invalidPeerIdentity);
  auto more = productionCases();
  cases.insert(cases.end(), more.begin(), more.end());
  cases.push_back({"the helper's own user is not compared",
                   [](Scenario& s) { s.own.effectiveUserIdentifier += 7; }, std::nullopt});
  run(cases, helperScenario, false, decideAsHelper);
}

TEST(PeerAuthenticationPolicy, ApplicationInProduction) {
  auto cases = commonCases(AuthError::invalidApplicationIdentity, AuthError::invalidCompanionPeerIdentity);
  auto more = productionCases();
  cases.insert(cases.end(), more.begin(), more.end());
  cases.push_back({"the application's own user differs",
                   [](Scenario& s) { s.own.effectiveUserIdentifier += 7; }, AuthError::wrongUser});
  run(cases, applicationScenario, false, decideAsApplication);
}

TEST(PeerAuthenticationPolicy, HelperInLocalQAMode) {
  auto cases = commonCases(AuthError::invalidCompanionIdentity, AuthError::invalidPeerIdentity);
  auto more = qaHashAndPathCases();
  cases.insert(cases.end(), more.begin(), more.end());
  cases.push_back({"expected application elsewhere, everything else matching",
                   [](Scenario& s) { s.qaPath = "/Applications/KivVoice 2.app"; }, AuthError::missingStaticQAIdentity});
  cases.push_back({"pinned executable path unknown", [](Scenario& s) { s.staticQA->mainExecutablePath.reset(); },
                   AuthError::qaExecutablePathMismatch});
  run(cases, helperScenario, true, decideAsHelper);
}

TEST(PeerAuthenticationPolicy, ApplicationInLocalQAMode) {
  auto cases = commonCases(AuthError::invalidApplicationIdentity, AuthError::invalidCompanionPeerIdentity);
  auto more = qaHashAndPathCases();
  cases.insert(cases.end(), more.begin(), more.end());
  auto pinnedAt = [](std::string path) {
    return [path](Scenario& s) {
      s.staticQA->mainExecutablePath = path;
      s.peer.mainExecutablePath = path;
    };
  };
  cases.push_back({"pinned executable directly in the bundle folder", pinnedAt(installedBundle + "/KivVoiceInputMethod"),
                   AuthError::missingStaticQAIdentity});
  cases.push_back({"pinned executable in a sibling whose name begins with the bundle's",
                   pinnedAt(installedBundle + "2/Contents/MacOS/KivVoiceInputMethod"), AuthError::missingStaticQAIdentity});
  cases.push_back({"pinned path is the bundle itself", pinnedAt(installedBundle), AuthError::missingStaticQAIdentity});
  cases.push_back({"pinned path is the Contents folder", pinnedAt(installedBundle + "/Contents"), std::nullopt});
  cases.push_back({"pinned executable path unknown", [](Scenario& s) { s.staticQA->mainExecutablePath.reset(); },
                   AuthError::missingStaticQAIdentity});
  cases.push_back({"expected bundle path with a trailing separator",
                   [](Scenario& s) { s.qaPath = installedBundle + "/"; }, std::nullopt});
  run(cases, applicationScenario, true, decideAsApplication);
}

TEST(PeerAuthenticationPolicy, PathsAreComparedWithLinksResolved) {
  test::TempDir tmp;
  auto bundle = tmp.path() / "KivVoiceInputMethod.app";
  auto executable = bundle / "Contents" / "MacOS" / "KivVoiceInputMethod";
  test::writeFile(executable, "x", 0755);
  std::filesystem::create_directory_symlink(bundle, tmp.path() / "alias.app");
  auto viaLink = (tmp.path() / "alias.app" / "Contents" / "MacOS" / "KivVoiceInputMethod").string();

  Scenario s = applicationScenario(true);
  s.qaPath = (tmp.path() / "alias.app").string();
  s.staticQA->mainExecutablePath = executable.string();
  s.peer.mainExecutablePath = viaLink;
  EXPECT_TRUE(decideAsApplication(s));

  EXPECT_TRUE(Policy::isDescendant(viaLink, bundle.string()));
  EXPECT_FALSE(Policy::isDescendant(viaLink, (tmp.path() / "other.app").string()));
}

TEST(PeerAuthenticationPolicy, EachProgramFindsItsPartnerOnlyInTheInstallLayout) {
  const std::string helper = "/Contents/Helpers/KivVoiceInputMethod.app/Contents/MacOS/KivVoiceInputMethod";
  struct Case {
    const char* helperExecutable;
    std::optional<std::string> application;
  } helperCases[] = {
      {"/usr/lib/kivvoice/KivVoice.app/Contents/Helpers/KivVoiceInputMethod.app/Contents/MacOS/KivVoiceInputMethod",
       "/usr/lib/kivvoice/KivVoice.app"},
      // A copy in the home folder, the helper's own build folder, a renamed helper, an
      // application folder that is not a bundle, a relative path.
      {"/home/u/Library/Input Methods/KivVoiceInputMethod.app/Contents/MacOS/KivVoiceInputMethod", std::nullopt},
      {"/build/KivVoiceInputMethod/KivVoiceInputMethod.app/Contents/MacOS/KivVoiceInputMethod", std::nullopt},
      {"/usr/lib/kivvoice/KivVoice.app/Contents/Helpers/Other.app/Contents/MacOS/Other", std::nullopt},
      {"/usr/lib/kivvoice/KivVoice/Contents/Helpers/KivVoiceInputMethod.app/Contents/MacOS/KivVoiceInputMethod",
       std::nullopt},
      {"KivVoice.app/Contents/Helpers/KivVoiceInputMethod.app/Contents/MacOS/KivVoiceInputMethod", std::nullopt},
  };
  for (const auto& c : helperCases) {
    auto found = Policy::applicationOfInstalledCompanion(c.helperExecutable);
    EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, c.application) << c.helperExecutable;
  }
  EXPECT_EQ(Policy::companionOfInstalledApplication("/opt/x/KivVoice.app/Contents/MacOS/KivVoice"),
            std::filesystem::path("/opt/x/KivVoice.app/Contents/Helpers/KivVoiceInputMethod.app"));
  EXPECT_EQ(Policy::companionOfInstalledApplication("/opt/x/KivVoice.app/Contents/MacOS/Other"), std::nullopt);
  EXPECT_EQ(Policy::companionOfInstalledApplication("/usr/bin/kivvoice"), std::nullopt);
}

TEST(PeerAuthenticationPolicy, NormalizedTrimsOnlyTheEnds) {
  EXPECT_EQ(Policy::normalized(std::string(" A B\n")), "A B");
  EXPECT_EQ(Policy::normalized(std::string("\xE2\x80\x83")), std::nullopt);  // em space only
  EXPECT_EQ(Policy::normalized(std::nullopt), std::nullopt);
  EXPECT_EQ(Policy::normalized(std::string("\xFF TEAM")), std::nullopt);  // not UTF-8
  EXPECT_EQ(Policy::normalized(std::string("\xE2\x80\x8BTEAM")), "\xE2\x80\x8BTEAM");  // zero width space stays
}

}  // namespace
}  // namespace kiv
