// The application verifier with injected resolver and signature check, its path rule on real
// links in a temporary folder, the table's requirements through simulated static code services,
// and the verifier as it stands on Linux.
#include "KivVeskVoice/ConductorExecutor/CanonicalAppleApplicationVerifier.h"
#include "KivVeskVoice/ConductorExecutor/CatalogApplicationCodeSignatureValidator.h"
#include "KivVeskVoice/ConductorExecutor/ConductorFileURL.h"
#include "common/tests/TempFolder.h"
#include "platform/linux/LinuxStaticCodeSigning.h"
#include "platform/sim/SimulatedStaticCodeSigning.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using Verifier = CanonicalAppleApplicationVerifier;

// Answers a scripted URL per identifier and records every signature question.
struct InjectedSystem {
  std::map<std::string, std::string, std::less<>> registered;
  bool signaturesHold = true;
  std::vector<std::string> resolved;
  std::vector<std::pair<std::string, std::string>> signatureChecks;

  Verifier verifier() {
    return Verifier(
        [this](std::string_view identifier) -> std::optional<std::string> {
          resolved.emplace_back(identifier);
          auto found = registered.find(identifier);
          if (found == registered.end()) return std::nullopt;
          return found->second;
        },
        [this](std::string_view url, std::string_view identifier) {
          signatureChecks.emplace_back(url, identifier);
          return signaturesHold;
        });
  }
};

const char* const kSafari = "com.apple.Safari";
const char* const kSafariURL = "file:///Applications/Safari.app/";

TEST(CanonicalAppleApplicationVerifier, EveryTableRowIsVerifiedAtItsCanonicalPath) {
  const struct {
    const char* identifier;
    const char* url;
  } rows[] = {
      {"com.apple.finder", "file:///System/Library/CoreServices/Finder.app/"},
      {"com.apple.iCal", "file:///System/Applications/Calendar.app/"},
      {"com.apple.mail", "file:///System/Applications/Mail.app/"},
      {"com.apple.MobileSMS", "file:///System/Applications/Messages.app/"},
      {"com.apple.Safari", "file:///Applications/Safari.app/"},
      {"com.apple.Music", "file:///System/Applications/Music.app/"},
      {"com.apple.systempreferences", "file:///System/Applications/System%20Settings.app/"},
      {"ru.keepcoder.Telegram", "file:///Applications/Telegram.app/"},
  };
  ASSERT_EQ(Verifier::definitions().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(Verifier::definitions()[i].bundleIdentifier, rows[i].identifier) << "table order";
    InjectedSystem system;
    system.registered[rows[i].identifier] = rows[i].url;
    EXPECT_EQ(system.verifier().verifiedApplicationURL(rows[i].identifier), rows[i].url);
    ASSERT_EQ(system.signatureChecks.size(), 1u);
    EXPECT_EQ(system.signatureChecks[0].first, rows[i].url);
    EXPECT_EQ(system.signatureChecks[0].second, rows[i].identifier);

    // The system may report the bundle without the closing slash.
    InjectedSystem bare;
    bare.registered[rows[i].identifier] = std::string(rows[i].url, std::strlen(rows[i].url) - 1);
    EXPECT_EQ(bare.verifier().verifiedApplicationURL(rows[i].identifier), rows[i].url);
  }
}

TEST(CanonicalAppleApplicationVerifier, RefusesWhatIsNotInTheTableOrNotWhereTheTableSays) {
  const struct {
    const char* name;
    const char* identifier;
    std::optional<std::string> registeredAt;  // none: the system does not find it
    bool signatureAsked;
  } cases[] = {
      {"Safari with a lower-case s", "com.apple.safari", std::string(kSafariURL), false},
      {"an identifier outside the table", "com.apple.Notes", std::string("file:///System/Applications/Notes.app/"),
       false},
      {"not found by the system", kSafari, std::nullopt, false},
      {"a second copy in another folder", kSafari, std::string("file:///Users/me/Applications/Safari.app/"), false},
      {"a copy beside the canonical one", kSafari, std::string("file:///Applications/Safari%202.app/"), false},
      {"not a file URL", kSafari, std::string("https://example.com/Applications/Safari.app/"), false},
      {"not a URL", kSafari, std::string("/Applications/Safari.app"), false},
      {"an encoded NUL", kSafari, std::string("file:///Applications/Safari.app%00/"), false},
  };
  for (const auto& c : cases) {
    InjectedSystem system;
    if (c.registeredAt) system.registered[c.identifier] = *c.registeredAt;
    EXPECT_EQ(system.verifier().verifiedApplicationURL(c.identifier), std::nullopt) << c.name;
    EXPECT_EQ(!system.signatureChecks.empty(), c.signatureAsked) << c.name;
  }
  // An identifier outside the table is not even looked up.
  InjectedSystem system;
  EXPECT_EQ(system.verifier().verifiedApplicationURL("com.apple.safari"), std::nullopt);
  EXPECT_TRUE(system.resolved.empty());
}

TEST(CanonicalAppleApplicationVerifier, AFailingSignatureRefusesTheCanonicalApplication) {
  InjectedSystem system;
  system.registered[kSafari] = kSafariURL;
  system.signaturesHold = false;
  EXPECT_EQ(system.verifier().verifiedApplicationURL(kSafari), std::nullopt);
  EXPECT_EQ(system.signatureChecks.size(), 1u);
}

class LinkedFolder : public ::testing::Test {
 protected:
  std::string url(const fs::path& path) const { return ConductorFileURL::directoryURL(path.string()); }
  testing::TempFolder folder_;
  // Resolved, so that a link above the folder plays no part.
  const fs::path root_ = fs::canonical(folder_.path());
};

TEST_F(LinkedFolder, APathThatResolvesToTheCanonicalOneIsAcceptedAndAnswersTheCanonicalURL) {
  // Linux has no /Applications: the links point at a missing folder, which is still the place
  // they name.
  fs::create_symlink("/Applications", root_ / "Apps");
  fs::create_symlink("Apps", root_ / "Relative");                 // a relative link to a link
  fs::create_symlink("/Applications/Safari.app", root_ / "Safari");  // the bundle itself
  fs::create_directories(root_ / "real" / "Safari.app");
  fs::create_symlink(root_ / "real", root_ / "RealApps");
  fs::create_symlink("Loop", root_ / "Loop");

  const struct {
    const char* name;
    std::string registeredAt;
    bool accepted;
  } cases[] = {
      {"a link to the canonical folder", url(root_ / "Apps" / "Safari.app"), true},
      {"a relative link to that link", url(root_ / "Relative" / "Safari.app"), true},
      {"a link to the bundle", url(root_ / "Safari"), true},
      {"dot segments", "file:///Applications/./Extras/../Safari.app/", true},
      {"a link to a real copy elsewhere", url(root_ / "RealApps" / "Safari.app"), false},
      {"the real copy itself", url(root_ / "real" / "Safari.app"), false},
      {"a link that loops", url(root_ / "Loop" / "Safari.app"), false},
  };
  for (const auto& c : cases) {
    InjectedSystem system;
    system.registered[kSafari] = c.registeredAt;
    EXPECT_EQ(system.verifier().verifiedApplicationURL(kSafari),
              c.accepted ? std::optional<std::string>(kSafariURL) : std::nullopt)
        << c.name;
  }
  EXPECT_EQ(Verifier::resolvedFilePath(url(root_ / "Relative" / "Safari.app" / "Contents" / "..")),
            "/Applications/Safari.app");
  EXPECT_EQ(Verifier::resolvedFilePath(url(root_ / "RealApps" / "Safari.app")), (root_ / "real/Safari.app").string());
}

TEST(CanonicalAppleApplicationVerifier, TheTableRequirementsAreCheckedWithAllArchitecturesAndStrictValidation) {
  const std::string telegram =
      "(anchor apple generic and certificate leaf[field.1.2.840.113635.100.6.1.9] exists or anchor apple generic and "
      "certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate leaf[field.1.2.840.113635.100.6.1.13] "
      "exists and certificate leaf[subject.OU] = \"6N38VWS5BX\") and identifier \"ru.keepcoder.Telegram\"";
  EXPECT_EQ(telegram.size(), 311u);
  for (const auto& entry : Verifier::definitions()) {
    const std::string expected = entry.bundleIdentifier == "ru.keepcoder.Telegram"
                                     ? telegram
                                     : "anchor apple and identifier \"" + entry.bundleIdentifier + "\"";
    EXPECT_EQ(entry.requirementText, expected);

    SimulatedStaticCodeSigning codeSigning;
    codeSigning.bundles[entry.canonicalPath].satisfiedRequirements = {expected};
    const auto check = Verifier::signatureCheck(codeSigning);
    const std::string url = ConductorFileURL::directoryURL(entry.canonicalPath);
    EXPECT_TRUE(check(url, entry.bundleIdentifier)) << entry.bundleIdentifier;
    ASSERT_EQ(codeSigning.checks.size(), 1u);
    EXPECT_EQ(codeSigning.checks[0],
              (SimulatedStaticCodeSigning::Check{entry.canonicalPath, 17, expected}));
    EXPECT_FALSE(check(url, "com.apple.Notes")) << "no table entry";
  }
}

TEST(CatalogApplicationCodeSignatureValidator, AnyFailingStepAnswersNo) {
  const std::string path = "/Applications/Safari.app";
  const std::string requirement = "anchor apple and identifier \"com.apple.Safari\"";
  const struct {
    const char* name;
    std::string url;
    std::string requirement;
    bool strictValidationPasses;
    bool expected;
  } cases[] = {
      {"valid and satisfied", "file:///Applications/Safari.app/", requirement, true, true},
      {"fails strict validation", "file:///Applications/Safari.app/", requirement, false, false},
      {"does not satisfy the requirement", "file:///Applications/Safari.app/",
       "anchor apple and identifier \"com.apple.mail\"", true, false},
      {"a requirement that does not compile", "file:///Applications/Safari.app/", "anchor apple and (", true, false},
      {"no code at the path", "file:///Applications/Other.app/", requirement, true, false},
      {"not a file URL", "https://example.com/Applications/Safari.app/", requirement, true, false},
  };
  for (const auto& c : cases) {
    SimulatedStaticCodeSigning codeSigning;
    codeSigning.bundles[path] = {{requirement, "anchor apple and ("}, c.strictValidationPasses};
    codeSigning.malformedRequirements = {"anchor apple and ("};
    EXPECT_EQ(CatalogApplicationCodeSignatureValidator::validate(c.url, c.requirement, codeSigning), c.expected)
        << c.name;
  }
}

TEST(CanonicalAppleApplicationVerifier, OnLinuxNoApplicationIsEverVerified) {
  const Verifier verifier;
  for (const auto& entry : Verifier::definitions()) {
    EXPECT_EQ(verifier.verifiedApplicationURL(entry.bundleIdentifier), std::nullopt) << entry.bundleIdentifier;
    // Even where the system found it, the signature check answers no.
    const Verifier found([&](std::string_view) { return ConductorFileURL::directoryURL(entry.canonicalPath); });
    EXPECT_EQ(found.verifiedApplicationURL(entry.bundleIdentifier), std::nullopt) << entry.bundleIdentifier;
  }
  EXPECT_FALSE(CatalogApplicationCodeSignatureValidator::validate("file:///bin/", "anchor apple",
                                                                   LinuxStaticCodeSigning()));
}

TEST(ConductorFileURL, PathsAndURLsRoundTripWithPercentEncoding) {
  EXPECT_EQ(ConductorFileURL::directoryURL("/System/Applications/System Settings.app"),
            "file:///System/Applications/System%20Settings.app/");
  EXPECT_EQ(ConductorFileURL::path("file:///System/Applications/System%20Settings.app/"),
            "/System/Applications/System Settings.app");
  EXPECT_EQ(ConductorFileURL::path("FILE:///a/%C3%A9"), "/a/\xC3\xA9");
  EXPECT_EQ(ConductorFileURL::path(ConductorFileURL::directoryURL("/a b/%x/ü")), "/a b/%x/ü");
  EXPECT_EQ(ConductorFileURL::path("file:///"), "/");
  for (const char* refused : {"file:relative/path", "files:///a", "file:///a%2", "file:///a%00b", "/a", ""}) {
    EXPECT_EQ(ConductorFileURL::path(refused), std::nullopt) << refused;
  }
}

}  // namespace
}  // namespace kiv
