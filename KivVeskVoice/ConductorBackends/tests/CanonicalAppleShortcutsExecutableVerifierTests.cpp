// The verifier on real files in a temporary folder, on a scripted inspector for the checks that
// a temporary folder cannot reach, and as the application builds it on this machine.
#include "KivVeskVoice/ConductorBackends/CanonicalAppleShortcutsExecutableVerifier.h"
#include "platform/linux/LinuxExecutableInspector.h"
#include "platform/sim/ScriptedExecutableInspector.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ShortcutsRefusal = CanonicalAppleShortcutsExecutableVerifier::Refusal;

// The real inspector, except that every file reads as root's, so that the permission check
// is reached also when the tests do not run as root.
class RootOwnedInspector final : public ExecutableInspector {
 public:
  std::optional<fs::path> resolvedPath(const fs::path& path) const override { return real_.resolvedPath(path); }
  std::optional<Attributes> attributes(const fs::path& path) const override {
    auto attributes = real_.attributes(path);
    if (attributes) attributes->owner = 0;
    return attributes;
  }
  std::optional<fs::path> volumeMountPoint(const fs::path& path) const override {
    return real_.volumeMountPoint(path);
  }
  std::optional<bool> isOnReadOnlyVolume(const fs::path& path) const override {
    return real_.isOnReadOnlyVolume(path);
  }
  bool hasPlatformSignature(const fs::path& path, std::string_view identifier,
                            std::string_view requirement) const override {
    return real_.hasPlatformSignature(path, identifier, requirement);
  }

 private:
  LinuxExecutableInspector real_;
};

class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kiv-shortcuts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Resolved, so that a link above the folder (a linked /tmp) does not refuse every case.
    root_ = fs::canonical(pattern);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path writeProgram(const fs::path& path, fs::perms permissions) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    fs::permissions(path, permissions);
    return path;
  }

  fs::path root_;
};

std::expected<fs::path, ShortcutsRefusal> verifyWithRealFiles(const fs::path& canonical, bool reportRootOwner = false) {
  std::shared_ptr<const ExecutableInspector> inspector;
  if (reportRootOwner)
    inspector = std::make_shared<RootOwnedInspector>();
  else
    inspector = std::make_shared<LinuxExecutableInspector>();
  return CanonicalAppleShortcutsExecutableVerifier(inspector, canonical).verify();
}

TEST_F(TemporaryFolder, RefusesMissingLinkedAndDirectoryPaths) {
  const fs::path missing = root_ / "missing" / "shortcuts";
  EXPECT_EQ(verifyWithRealFiles(missing), std::unexpected(ShortcutsRefusal::notAtCanonicalPath));

  const fs::path target = writeProgram(root_ / "real" / "shortcuts", fs::perms(0755));
  const fs::path linkAtPath = root_ / "link" / "shortcuts";
  fs::create_directories(linkAtPath.parent_path());
  fs::create_symlink(target, linkAtPath);
  EXPECT_EQ(verifyWithRealFiles(linkAtPath, true), std::unexpected(ShortcutsRefusal::notAtCanonicalPath));

  // The file is real, but a folder on its path is a link.
  fs::create_directory_symlink(root_ / "real", root_ / "bin");
  EXPECT_EQ(verifyWithRealFiles(root_ / "bin" / "shortcuts", true), std::unexpected(ShortcutsRefusal::notAtCanonicalPath));

  const fs::path directory = root_ / "dir" / "shortcuts";
  fs::create_directories(directory);
  EXPECT_EQ(verifyWithRealFiles(directory, true), std::unexpected(ShortcutsRefusal::notRegularFile));
}

TEST_F(TemporaryFolder, RefusesAProgramThatOthersMayWrite) {
  const struct {
    unsigned mode;
    bool writable;
  } cases[] = {{0775, true}, {0757, true}, {0722, true}, {0755, false}, {0700, false}, {04755, false}};
  int index = 0;
  for (const auto& c : cases) {
    const fs::path program = writeProgram(root_ / std::to_string(index++) / "shortcuts", fs::perms(c.mode));
    const auto verified = verifyWithRealFiles(program, true);
    ASSERT_FALSE(verified) << std::oct << c.mode;
    if (c.writable) {
      EXPECT_EQ(verified.error(), ShortcutsRefusal::writableByOthers) << std::oct << c.mode;
    } else {
      // The file itself passes; a temporary folder is never on a read-only root volume.
      EXPECT_TRUE(verified.error() == ShortcutsRefusal::notOnSystemVolume || verified.error() == ShortcutsRefusal::volumeNotReadOnly)
          << std::oct << c.mode << " refused by " << static_cast<int>(verified.error());
    }
  }
}

TEST_F(TemporaryFolder, RefusesAFileNotOwnedByRoot) {
  const fs::path program = writeProgram(root_ / "shortcuts", fs::perms(0755));
  ASSERT_EQ(::chown(program.c_str(), 12345, 12345) == 0, ::geteuid() == 0);
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  EXPECT_EQ(verifyWithRealFiles(program), std::unexpected(ShortcutsRefusal::notOwnedByRoot));
}

// The system's own tool as a scripted inspector describes it, one property changed per case.
TEST(CanonicalAppleShortcutsExecutableVerifier, EachCheckRefusesAlone) {
  using Item = ScriptedExecutableInspector::Item;
  using FileType = ExecutableInspector::FileType;
  const fs::path canonical = "/usr/bin/shortcuts";
  const std::string identifier(CanonicalAppleShortcutsExecutableVerifier::signingIdentifier);
  const struct {
    const char* label;
    std::function<void(Item&)> change;
    std::optional<ShortcutsRefusal> refusal;
  } cases[] = {
      {"the system's tool", [](Item&) {}, std::nullopt},
      {"resolves elsewhere", [](Item& i) { i.resolvedPath = "/usr/local/bin/shortcuts"; }, ShortcutsRefusal::notAtCanonicalPath},
      {"attributes unreadable", [](Item& i) { i.attributes.reset(); }, ShortcutsRefusal::attributesUnreadable},
      {"a link", [](Item& i) { i.attributes->type = FileType::symbolicLink; }, ShortcutsRefusal::notRegularFile},
      {"a device", [](Item& i) { i.attributes->type = FileType::other; }, ShortcutsRefusal::notRegularFile},
      {"owned by a user", [](Item& i) { i.attributes->owner = 501; }, ShortcutsRefusal::notOwnedByRoot},
      {"permissions unreadable", [](Item& i) { i.attributes->permissions.reset(); }, ShortcutsRefusal::permissionsUnreadable},
      {"group-writable", [](Item& i) { i.attributes->permissions = 0775; }, ShortcutsRefusal::writableByOthers},
      {"other-writable", [](Item& i) { i.attributes->permissions = 0757; }, ShortcutsRefusal::writableByOthers},
      {"owner-writable only", [](Item& i) { i.attributes->permissions = 0700; }, std::nullopt},
      {"on the data volume", [](Item& i) { i.mountPoint = "/System/Volumes/Data"; }, ShortcutsRefusal::notOnSystemVolume},
      {"volume unreadable", [](Item& i) { i.mountPoint.reset(); }, ShortcutsRefusal::notOnSystemVolume},
      {"volume writable", [](Item& i) { i.readOnlyVolume = false; }, ShortcutsRefusal::volumeNotReadOnly},
      {"volume flags unreadable", [](Item& i) { i.readOnlyVolume.reset(); }, ShortcutsRefusal::volumeNotReadOnly},
      {"not signed", [](Item& i) { i.platformSigned = false; }, ShortcutsRefusal::noPlatformSignature},
      {"another identifier", [](Item& i) { i.signingIdentifier = "com.example.shortcuts"; }, ShortcutsRefusal::noPlatformSignature},
  };
  for (const auto& c : cases) {
    auto inspector = std::make_shared<ScriptedExecutableInspector>();
    Item& item = inspector->item(canonical);
    item = ScriptedExecutableInspector::systemProgram(canonical, identifier);
    c.change(item);
    const CanonicalAppleShortcutsExecutableVerifier verifier(inspector, canonical);
    const auto verified = verifier.verify();
    if (c.refusal) {
      EXPECT_EQ(verified, std::unexpected(*c.refusal)) << c.label;
      EXPECT_EQ(verifier.verifiedExecutableURL(), std::nullopt) << c.label;
    } else {
      EXPECT_EQ(verified, canonical) << c.label;
      EXPECT_EQ(verifier.verifiedExecutableURL(), canonical) << c.label;
    }
  }
}

TEST(CanonicalAppleShortcutsExecutableVerifier, AsksForThePlatformRequirementAndLooksAfreshEachTime) {
  const fs::path canonical = "/usr/bin/shortcuts";
  auto inspector = std::make_shared<ScriptedExecutableInspector>();
  inspector->item(canonical) = ScriptedExecutableInspector::systemProgram(
      canonical, std::string(CanonicalAppleShortcutsExecutableVerifier::signingIdentifier));
  const CanonicalAppleShortcutsExecutableVerifier verifier(inspector);
  EXPECT_EQ(verifier.verifiedExecutableURL(), canonical);
  EXPECT_EQ(CanonicalAppleShortcutsExecutableVerifier::codeRequirement.size(), 70u);
  EXPECT_EQ(inspector->requirementsAsked,
            std::vector<std::string>{"identifier \"com.apple.shortcuts.ShortcutsCommandLine\" and anchor apple"});

  inspector->item(canonical).attributes->permissions = 0777;
  EXPECT_EQ(verifier.verifiedExecutableURL(), std::nullopt);
  inspector->item(canonical).attributes->permissions = 0555;
  EXPECT_EQ(verifier.verifiedExecutableURL(), canonical);
}

TEST(CanonicalAppleShortcutsExecutableVerifier, GivesNoProgramOnThisMachine) {
  EXPECT_EQ(CanonicalAppleShortcutsExecutableVerifier().verifiedExecutableURL(), std::nullopt);
  // Even the system's own shell, root's file on the root volume, has no platform signature.
  auto shell = CanonicalAppleShortcutsExecutableVerifier(std::make_shared<LinuxExecutableInspector>(),
                                                         fs::canonical("/bin/sh"))
                   .verify();
  ASSERT_FALSE(shell);
  EXPECT_NE(shell.error(), ShortcutsRefusal::notAtCanonicalPath);
}

}  // namespace
}  // namespace kiv
