#include "common/Sha256.h"
#include "inputbridge/CodeSignatureManifest.h"
#include "inputbridge/KivVoiceInputBridgeSocketLocation.h"
#include "inputbridge/KivVoicePeerAuthenticationPolicy.h"
#include "inputbridge/KivVoiceSecurityIdentityResolver.h"

#include "BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv {
namespace {

using test::signExecutable;
using test::TempDir;
using test::writeFile;

const std::uint32_t me = static_cast<std::uint32_t>(::geteuid());

TEST(CodeSignatureManifest, RoundTripsAndRefusesMalformedFiles) {
  CodeSignatureManifest m{"com.kivvoice.app", "com.kivvoice.app", "TEAM123456", std::vector<std::uint8_t>(32, 0xAB)};
  std::string hex;
  for (int i = 0; i < 32; ++i) hex += "ab";
  EXPECT_EQ(m.render(), R"({"bundleIdentifier":"com.kivvoice.app","executableSHA256":")" + hex +
                            R"(","signingIdentifier":"com.kivvoice.app","teamIdentifier":"TEAM123456"})");
  EXPECT_EQ(CodeSignatureManifest::parse(m.render()), m);
  m.bundleIdentifier.reset();
  m.teamIdentifier.reset();
  EXPECT_EQ(CodeSignatureManifest::parse(m.render()), m);

  std::string hash(64, 'A');
  for (std::string bad : {std::string("[]"), std::string("not json"), std::string(R"({"signingIdentifier":"x"})"),
                          R"({"signingIdentifier":"x","executableSHA256":")" + hash.substr(2) + R"("})",
                          R"({"signingIdentifier":"x","executableSHA256":")" + hash.substr(1) + R"(g"})",
                          std::string(R"({"signingIdentifier":"x","executableSHA256":7})")})
    EXPECT_FALSE(CodeSignatureManifest::parse(bad)) << bad;
}

TEST(CodeSignatureManifest, AnIdentifierOfAnotherTypeIsNoneAndTheRestStands) {
  const std::string hash = R"("executableSHA256":")" + std::string(64, 'a') + "\"";
  const std::vector<std::uint8_t> digest(32, 0xAA);
  struct Case {
    std::string json;
    CodeSignatureManifest expected;
  };
  const Case cases[] = {
      {R"({"bundleIdentifier":1,"signingIdentifier":"s","teamIdentifier":"T",)" + hash + "}", {{}, "s", "T", digest}},
      {R"({"bundleIdentifier":"b","signingIdentifier":["s"],"teamIdentifier":"T",)" + hash + "}",
       {"b", {}, "T", digest}},
      {R"({"bundleIdentifier":"b","signingIdentifier":"s","teamIdentifier":null,)" + hash + "}", {"b", "s", {}, digest}},
      {R"({"bundleIdentifier":{"CFBundleIdentifier":"b"},)" + hash + "}", {{}, {}, {}, digest}},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeSignatureManifest::parse(c.json), c.expected) << c.json;
}

class StaticIdentity : public ::testing::Test {
 protected:
  std::filesystem::path program(const std::string& relative, std::string_view bytes = "\x7f" "ELF program bytes") {
    auto p = tmp_.path() / relative;
    writeFile(p, bytes, 0755);
    return p;
  }
  TempDir tmp_;
  LinuxSecurityIdentityResolver resolver_;
};

TEST_F(StaticIdentity, ASignedExecutableInAUserFolderIsValidButLocallySigned) {
  auto exe = program("bin/KivVoice");
  signExecutable(exe, "com.kivvoice.app", "TEAM123456");
  auto id = resolver_.staticIdentity(exe, 777);
  ASSERT_TRUE(id);
  EXPECT_TRUE(id->signatureIsValid);
  EXPECT_EQ(id->effectiveUserIdentifier, 777u);
  EXPECT_EQ(id->processIdentifier, 0);
  EXPECT_EQ(id->bundleIdentifier, "com.kivvoice.app");
  EXPECT_EQ(id->signingIdentifier, "com.kivvoice.app");
  EXPECT_EQ(id->cdHash, test::sha256OfFile(exe));
  EXPECT_EQ(id->mainExecutablePath, exe.string());
  // Anyone running as this user could have written that manifest: no team.
  EXPECT_EQ(id->teamIdentifier, std::nullopt);
}

TEST_F(StaticIdentity, TheTeamIsKeptOnlyWhereOnlyRootCanChangeTheFiles) {
  auto exe = program("bin/KivVoice");
  signExecutable(exe, "com.kivvoice.app", "TEAM123456");
  std::vector<std::filesystem::path> asked;
  LinuxSecurityIdentityResolver trusting([&](const std::filesystem::path& p) {
    asked.push_back(p);
    return true;
  });
  EXPECT_EQ(trusting.staticIdentity(exe, me)->teamIdentifier, "TEAM123456");
  EXPECT_EQ(asked, (std::vector{exe, CodeSignatureManifest::pathBeside(exe)}));

  LinuxSecurityIdentityResolver manifestWritable(
      [&](const std::filesystem::path& p) { return p == exe; });
  EXPECT_EQ(manifestWritable.staticIdentity(exe, me)->teamIdentifier, std::nullopt);
}

TEST_F(StaticIdentity, AnIdentifierOfAnotherTypeLeavesAnIdentityThatEveryDecisionRefuses) {
  LinuxSecurityIdentityResolver trusting([](const std::filesystem::path&) { return true; });
  const std::string helper = "\"com.kivvoice.inputmethod\"";
  using Error = KivVoicePeerAuthenticationError;
  struct Case {
    std::string bundle, signing, team;
    Error expected;
  };
  const Case cases[] = {
      {"42", helper, "\"TEAM123456\"", Error::invalidCompanionPeerIdentity},
      {helper, "null", "\"TEAM123456\"", Error::invalidCompanionPeerIdentity},
      // Teams decide nothing; production wants the helper of the application's own install.
      {helper, helper, "[\"TEAM123456\"]", Error::missingInstalledPartner},
  };
  for (const Case& c : cases) {
    auto exe = program("helper/KivVoiceInputMethod");
    writeFile(CodeSignatureManifest::pathBeside(exe),
              R"({"bundleIdentifier":)" + c.bundle + R"(,"signingIdentifier":)" + c.signing +
                  R"(,"teamIdentifier":)" + c.team + R"(,"executableSHA256":")" +
                  hexLowercase(test::sha256OfFile(exe)) + "\"}");
    auto peer = trusting.staticIdentity(exe, me);
    ASSERT_TRUE(peer) << c.bundle << c.signing << c.team;
    // The signature itself holds; only the field of the wrong type is missing.
    EXPECT_TRUE(peer->signatureIsValid);
    EXPECT_EQ(peer->cdHash, test::sha256OfFile(exe));
    EXPECT_EQ(peer->bundleIdentifier.has_value(), c.bundle == helper);
    EXPECT_EQ(peer->signingIdentifier.has_value(), c.signing == helper);
    EXPECT_EQ(peer->teamIdentifier.has_value(), c.team.front() == '"');
    peer->processIdentifier = 4242;  // as if connected
    EXPECT_EQ(KivVoicePeerAuthenticationPolicy::authenticateCompanion(
                  *peer, test::applicationIdentity(), std::nullopt, me, KivVoiceCompanionAuthenticationMode{}),
              std::unexpected(c.expected))
        << c.bundle << c.signing << c.team;
  }
}

TEST_F(StaticIdentity, OnlyRootCanChangeLooksAtEveryFolderUpToTheRoot) {
  auto shell = std::filesystem::canonical("/bin/sh");
  EXPECT_TRUE(LinuxSecurityIdentityResolver::onlyRootCanChange(shell)) << shell;
  auto exe = program("bin/KivVoice");
  EXPECT_FALSE(LinuxSecurityIdentityResolver::onlyRootCanChange(exe));
  EXPECT_FALSE(LinuxSecurityIdentityResolver::onlyRootCanChange("usr/bin"));
  if (me == 0) {
    // Root-owned and closed to others, but below the world-writable temporary folder.
    ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(exe.parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
    EXPECT_FALSE(LinuxSecurityIdentityResolver::onlyRootCanChange(exe));
  }
}

// A copy in a home folder counts as protected when only its user (and root) can change it; a
// file of root's only where root alone can change everything above it.
TEST_F(StaticIdentity, OnlyTheOwnerCanChangeAnInstallOfTheUsersOrOfRoots) {
  if (me != 0) GTEST_SKIP() << "making files of another user needs root";
  // Below the test's working folder (the build tree, root's): the temporary folder is
  // world-writable and protects nothing.
  std::string pattern = (std::filesystem::current_path() / "owner-tree-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path top = pattern;
  if (!LinuxSecurityIdentityResolver::onlyRootCanChange(top)) {
    std::filesystem::remove_all(top);
    GTEST_SKIP() << "the build folder can be changed by others than root";
  }
  constexpr std::uint32_t user = 65534;
  const auto home = top / "home";
  const auto exe = home / "lib/KivVoice.app/Contents/MacOS/KivVoice";
  writeFile(exe, "program", 0755);
  for (auto p = exe; p != top; p = p.parent_path()) {
    ASSERT_EQ(::chown(p.c_str(), user, user), 0);
    ASSERT_EQ(::chmod(p.c_str(), p == exe ? 0755 : 0700), 0);
  }
  using R = LinuxSecurityIdentityResolver;
  EXPECT_TRUE(R::onlyOwnerCanChange(exe, user));
  EXPECT_FALSE(R::onlyOwnerCanChange(exe, user + 1));  // another user's copy
  EXPECT_FALSE(R::onlyOwnerCanChange(exe, 0));
  ASSERT_EQ(::chmod(home.c_str(), 0770), 0);  // the group may write a folder on the way
  EXPECT_FALSE(R::onlyOwnerCanChange(exe, user));
  ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(exe.c_str(), 0757), 0);
  EXPECT_FALSE(R::onlyOwnerCanChange(exe, user));
  ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
  // Root's file in a folder of the user's: the user could swap it.
  ASSERT_EQ(::chown(exe.c_str(), 0, 0), 0);
  EXPECT_FALSE(R::onlyOwnerCanChange(exe, user));
  // The whole chain root's, as a package installs it.
  for (auto p = exe; p != top; p = p.parent_path()) ASSERT_EQ(::chown(p.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
  EXPECT_TRUE(R::onlyOwnerCanChange(exe, user));
  EXPECT_TRUE(R::onlyOwnerCanChange(exe, 0));
  // A link on the way, and anything below the temporary folder.
  std::filesystem::create_directory_symlink(home / "lib", top / "link");
  EXPECT_FALSE(R::onlyOwnerCanChange(top / "link/KivVoice.app/Contents/MacOS/KivVoice", user));
  EXPECT_FALSE(R::onlyOwnerCanChange(program("bin/KivVoice"), me));
  std::filesystem::remove_all(top);
}

TEST_F(StaticIdentity, ChangedUnsignedOrMissingCode) {
  auto exe = program("bin/KivVoice");
  signExecutable(exe, "com.kivvoice.app");
  auto signedHash = test::sha256OfFile(exe);
  writeFile(exe, std::string("\x7f" "ELF program bytes") + "!", 0755);
  auto changed = resolver_.staticIdentity(exe, me);
  ASSERT_TRUE(changed);
  EXPECT_FALSE(changed->signatureIsValid);
  EXPECT_EQ(changed->signingIdentifier, "com.kivvoice.app");  // what the signature claims
  EXPECT_EQ(changed->cdHash, signedHash);

  auto unsignedExe = program("bin/other");
  auto bare = resolver_.staticIdentity(unsignedExe, me);
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (KivVoiceCodeIdentity{me, 0, {}, {}, {}, {}, {}, false, {}, false}));

  writeFile(CodeSignatureManifest::pathBeside(unsignedExe), "{\"signingIdentifier\":", 0644);
  EXPECT_EQ(*resolver_.staticIdentity(unsignedExe, me), *bare);

  EXPECT_FALSE(resolver_.staticIdentity(tmp_.path() / "missing", me));
  EXPECT_FALSE(resolver_.staticIdentity(tmp_.path() / "bin", me));  // a folder that is no bundle
}

TEST_F(StaticIdentity, AFifoWhereAFileBelongsDoesNotBlock) {
  auto exe = program("bin/KivVoice");
  ASSERT_EQ(::mkfifo(CodeSignatureManifest::pathBeside(exe).c_str(), 0644), 0);
  auto id = resolver_.staticIdentity(exe, me);
  ASSERT_TRUE(id);
  EXPECT_FALSE(id->signatureIsValid);
  ASSERT_EQ(::mkfifo((tmp_.path() / "fifo").c_str(), 0755), 0);
  EXPECT_FALSE(resolver_.staticIdentity(tmp_.path() / "fifo", me));
}

TEST_F(StaticIdentity, ABundleIsJudgedByItsMainExecutableWithLinksResolved) {
  auto exe = program("KivVoiceInputMethod.app/Contents/MacOS/KivVoiceInputMethod");
  signExecutable(exe, "com.kivvoice.inputmethod");
  std::filesystem::create_directory_symlink(tmp_.path() / "KivVoiceInputMethod.app", tmp_.path() / "Alias.app");
  for (auto bundle : {tmp_.path() / "KivVoiceInputMethod.app", tmp_.path() / "KivVoiceInputMethod.app/"}) {
    auto id = resolver_.staticIdentity(bundle, me);
    ASSERT_TRUE(id) << bundle;
    EXPECT_TRUE(id->signatureIsValid);
    EXPECT_EQ(id->mainExecutablePath, exe.string());
    EXPECT_TRUE(KivVoicePeerAuthenticationPolicy::isDescendant(*id->mainExecutablePath, bundle.string()));
  }
  // Through a link the bundle's own name still picks the executable: "Alias" has none.
  EXPECT_FALSE(resolver_.staticIdentity(tmp_.path() / "Alias.app", me));
  EXPECT_FALSE(resolver_.staticIdentity(tmp_.path() / "Empty.app", me));
}

TEST_F(StaticIdentity, ABundleUnderAPassingNameNamesItsExecutable) {
  auto exe = program(".KivVoiceInputMethod.installing.1/Contents/MacOS/KivVoiceInputMethod");
  signExecutable(exe, "com.kivvoice.inputmethod");
  auto bundle = tmp_.path() / ".KivVoiceInputMethod.installing.1";
  struct Case {
    const char* info;
    bool found;
  } cases[] = {
      {R"({"CFBundleExecutable":"KivVoiceInputMethod"})", true},
      {"{}", false},
      {R"({"CFBundleExecutable":"../MacOS/KivVoiceInputMethod"})", false},
      {R"({"CFBundleExecutable":7})", false},
  };
  for (const auto& c : cases) {
    writeFile(bundle / "Contents/Info.json", c.info);
    auto id = resolver_.staticIdentity(bundle, me);
    EXPECT_EQ(id && id->signatureIsValid && id->mainExecutablePath == exe.string(), c.found) << c.info;
  }
  // A bundle named "<Name>.app" keeps its own name's executable whatever its information says.
  auto app = program("Other.app/Contents/MacOS/Other");
  signExecutable(app, "com.example.other");
  writeFile(tmp_.path() / "Other.app/Contents/Info.json", R"({"CFBundleExecutable":"KivVoiceInputMethod"})");
  auto id = resolver_.staticIdentity(tmp_.path() / "Other.app", me);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->mainExecutablePath, app.string());
}

// Peers on real sockets.
class PeerIdentity : public ::testing::Test {
 protected:
  // Listens on a socket in the private folder and accepts one peer.
  void listen() {
    std::filesystem::create_directory(tmp_.path() / "s");
    socketPath_ = tmp_.path() / "s" / "peer.sock";
    auto address = KivVoiceInputBridgeSocketLocation::socketAddress(socketPath_);
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length), 0);
    ASSERT_EQ(::listen(listener_.get(), 4), 0);
    ::chmod(tmp_.path().c_str(), 0755);  // lets a peer of another user reach the socket
    ::chmod((tmp_.path() / "s").c_str(), 0777);
    ::chmod(socketPath_.c_str(), 0777);
  }
  UniqueFd accept() { return UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
  std::filesystem::path installPeer(const std::string& name, const std::string& identifier) {
    auto exe = tmp_.path() / name;
    std::filesystem::create_directories(exe.parent_path());
    std::filesystem::copy_file(test::testPeerExecutable(), exe);
    signExecutable(exe, identifier);
    return exe;
  }

  TempDir tmp_;
  std::filesystem::path socketPath_;
  UniqueFd listener_;
  LinuxSecurityIdentityResolver resolver_;
};

TEST_F(PeerIdentity, ASignedProgramOnTheOtherEndIsIdentifiedByItsRunningImage) {
  listen();
  auto exe = installPeer("KivVoiceInputMethod.app/Contents/MacOS/KivVoiceInputMethod", "com.kivvoice.inputmethod");
  test::ChildProcess child(exe, {"connect", socketPath_.string()});
  UniqueFd connection = accept();
  ASSERT_TRUE(connection);

  auto id = resolver_.connectedPeerIdentity(connection.get());
  ASSERT_TRUE(id);
  EXPECT_EQ(id->processIdentifier, child.pid());
  EXPECT_EQ(id->effectiveUserIdentifier, me);
  EXPECT_TRUE(id->signatureIsValid);
  EXPECT_EQ(id->bundleIdentifier, "com.kivvoice.inputmethod");
  EXPECT_EQ(id->mainExecutablePath, exe.string());
  EXPECT_EQ(id->cdHash, test::sha256OfFile(exe));
  EXPECT_EQ(id->teamIdentifier, std::nullopt);
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(id->executableFile, (KivVoiceFileIdentity{static_cast<std::uint64_t>(st.st_dev), st.st_ino}));

  // A new build put in its place, signed, does not lend its signature to the running old one,
  // whose file is no longer in any folder: it is known by its user and process alone.
  auto replacement = exe.string() + ".new";
  std::filesystem::copy_file(exe, replacement);
  { std::ofstream(replacement, std::ios::app) << "new build"; }
  std::filesystem::rename(replacement, exe);
  signExecutable(exe, "com.kivvoice.inputmethod");
  auto after = resolver_.connectedPeerIdentity(connection.get());
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->signatureIsValid);
  EXPECT_EQ(after->bundleIdentifier, std::nullopt);
  EXPECT_EQ(after->executableFile, std::nullopt);
  EXPECT_EQ(after->processIdentifier, child.pid());
}

TEST_F(PeerIdentity, ARunningProcessIsIdentifiedByItsRunningImage) {
  listen();
  auto exe = installPeer("KivVoiceInputMethod.app/Contents/MacOS/KivVoiceInputMethod", "com.kivvoice.inputmethod");
  test::ChildProcess child(exe, {"connect", socketPath_.string()});
  UniqueFd connection = accept();
  ASSERT_TRUE(connection);
  auto id = resolver_.runningProcessIdentity(child.pid());
  ASSERT_TRUE(id);
  EXPECT_EQ(id, resolver_.connectedPeerIdentity(connection.get()));
  EXPECT_TRUE(id->signatureIsValid);
  EXPECT_FALSE(resolver_.runningProcessIdentity(0));
  EXPECT_FALSE(resolver_.runningProcessIdentity(-1));
}

TEST_F(PeerIdentity, ThisProcessThroughASocketPairAndSocketsWithoutAPeer) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd a(pair[0]), b(pair[1]);
  auto self = resolver_.connectedPeerIdentity(a.get());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->processIdentifier, ::getpid());
  EXPECT_EQ(self->effectiveUserIdentifier, me);
  EXPECT_EQ(resolver_.currentProcessIdentity(), self);

  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd c(pair[0]), d(pair[1]);
  EXPECT_FALSE(resolver_.connectedPeerIdentity(c.get()));

  UniqueFd unconnected(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_FALSE(resolver_.connectedPeerIdentity(unconnected.get()));
  listen();
  EXPECT_FALSE(resolver_.connectedPeerIdentity(listener_.get()));
  UniqueFd inet(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_FALSE(resolver_.connectedPeerIdentity(inet.get()));
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  UniqueFd r(pipeFds[0]), w(pipeFds[1]);
  EXPECT_FALSE(resolver_.connectedPeerIdentity(r.get()));
  EXPECT_FALSE(resolver_.connectedPeerIdentity(-1));
}

TEST_F(PeerIdentity, APeerOfAnotherUserIsKnownOnlyByItsUserAndProcess) {
  if (me != 0) GTEST_SKIP() << "running a peer as another user needs root";
  listen();
  auto address = *KivVoiceInputBridgeSocketLocation::socketAddress(socketPath_);
  constexpr uid_t other = 4242;
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exit.
    if (::setgid(other) != 0 || ::setuid(other) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) ::_exit(3);
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
    ::_exit(0);
  }
  UniqueFd connection = accept();
  auto id = resolver_.connectedPeerIdentity(connection.get());
  connection.reset();
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, (KivVoiceCodeIdentity{other, pid, {}, {}, {}, {}, {}, false, {}, false}));
  auto decision = KivVoicePeerAuthenticationPolicy::authenticateCompanion(
      *id, test::applicationIdentity(), std::nullopt, me, KivVoiceCompanionAuthenticationMode{});
  EXPECT_EQ(decision.error(), KivVoicePeerAuthenticationError::wrongUser);
}

}  // namespace
}  // namespace kiv
