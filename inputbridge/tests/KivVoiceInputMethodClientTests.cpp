#include "inputbridge/KivVoiceInputMethodClient.h"

#include "inputbridge/KivVoiceInputBridgeFrame.h"
#include "inputbridge/KivVoiceInputBridgeSocketLocation.h"

#include "BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

#include <poll.h>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace {

using Client = KivVoiceInputMethodClient;
using Response = KivVoiceInputMethodResponse;
using Location = KivVoiceInputBridgeSocketLocation;
using test::ScriptedResolver;
using test::TempDir;
using test::TestBridgeServer;
using namespace std::chrono_literals;

const std::filesystem::path bundle = "/Applications/KivVoice.app";
const std::filesystem::path home = "/home/u";

AppPathsEnvironment paths() {
  AppPathsEnvironment env;
  env.home = home.string();
  env.uid = ::getuid();
  return env;
}

// ---- construction -------------------------------------------------------------------------

struct Construction {
  ScriptedResolver resolver;
  Json info = Json::object();
};

Construction qaConstruction() {
  Construction c;
  c.info[Client::adHocQAModeKey] = true;
  c.resolver.shipped->teamIdentifier.reset();
  c.resolver.current->teamIdentifier.reset();
  return c;
}

const std::filesystem::path shippedHelper = bundle / "Contents/Helpers/KivVoiceInputMethod.app";

std::optional<Client> make(const Construction& c, std::shared_ptr<ScriptedResolver>* used = nullptr) {
  auto resolver = std::make_shared<ScriptedResolver>(c.resolver);
  if (used) *used = resolver;
  return Client::make(bundle, c.info, "/tmp", {resolver, std::make_shared<PollSocketWaiter>(), paths()});
}

TEST(ClientConstruction, ProductionNeedsTheHelperOfItsOwnInstall) {
  struct Case {
    const char* name;
    std::function<void(Construction&)> change;
    bool made;
  } cases[] = {
      {"genuine, helper in its install", nullptr, true},
      {"QA key is the string true", [](Construction& c) { c.info[Client::adHocQAModeKey] = "true"; }, true},
      {"QA key is false", [](Construction& c) { c.info[Client::adHocQAModeKey] = false; }, true},
      {"QA key is 1", [](Construction& c) { c.info[Client::adHocQAModeKey] = 1; }, true},
      {"information is not an object", [](Construction& c) { c.info = Json::array({true}); }, true},
      {"signed without a team", [](Construction& c) { c.resolver.current->teamIdentifier.reset(); }, true},
      {"no own identity", [](Construction& c) { c.resolver.current.reset(); }, false},
      {"own signature invalid", [](Construction& c) { c.resolver.current->signatureIsValid = false; }, false},
      {"own identity of another user", [](Construction& c) { c.resolver.current->effectiveUserIdentifier += 1; },
       false},
      {"running code is the helper",
       [](Construction& c) { c.resolver.current = test::companionIdentity(); }, false},
      {"own install can be changed by others", [](Construction& c) { c.resolver.current->installIsProtected = false; },
       false},
      {"own executable outside a bundle",
       [](Construction& c) { c.resolver.current->mainExecutablePath = "/usr/bin/kivvoice"; }, false},
      {"no helper in the install", [](Construction& c) { c.resolver.shipped.reset(); }, false},
      {"the install's helper fails its manifest", [](Construction& c) { c.resolver.shipped->signatureIsValid = false; },
       false},
      {"the install's helper is another program",
       [](Construction& c) { c.resolver.shipped->signingIdentifier = "com.kivvoice.app"; }, false},
      {"the install's helper can be changed by others",
       [](Construction& c) { c.resolver.shipped->installIsProtected = false; }, false},
  };
  for (const auto& c : cases) {
    Construction construction;
    if (c.change) c.change(construction);
    std::shared_ptr<ScriptedResolver> used;
    auto client = make(construction, &used);
    ASSERT_EQ(client.has_value(), c.made) << c.name;
    // Where production makes no client, the helper is not worth setting up either.
    EXPECT_EQ(Client::applicationCanUseHelper(construction.info, construction.resolver), c.made) << c.name;
    if (client) {
      EXPECT_EQ(client->mode(), KivVoiceCompanionAuthenticationMode{}) << c.name;
      EXPECT_EQ(client->staticQACompanionIdentity(), construction.resolver.shipped) << c.name;
      EXPECT_EQ(client->effectiveUserIdentifier(), ::geteuid());
      // Found beside its own executable, whatever bundle path it was given.
      EXPECT_EQ(used->staticPaths, std::vector<std::filesystem::path>{shippedHelper}) << c.name;
    }
  }
}

TEST(ClientConstruction, LocalQAModePinsTheHelperShippedInItsBundle) {
  struct Case {
    const char* name;
    std::function<void(Construction&)> change;
    bool made;
  } cases[] = {
      {"shipped helper signed", nullptr, true},
      {"shipped helper in a folder others can change",
       [](Construction& c) { c.resolver.shipped->installIsProtected = false; }, true},
      {"no shipped copy", [](Construction& c) { c.resolver.shipped.reset(); }, false},
      {"shipped copy invalid", [](Construction& c) { c.resolver.shipped->signatureIsValid = false; }, false},
      {"shipped copy is another program",
       [](Construction& c) { c.resolver.shipped->signingIdentifier = "com.kivvoice.app"; }, false},
      {"hash empty", [](Construction& c) { c.resolver.shipped->cdHash = std::vector<std::uint8_t>{}; }, false},
      {"without hash", [](Construction& c) { c.resolver.shipped->cdHash.reset(); }, false},
  };
  for (const auto& c : cases) {
    Construction construction = qaConstruction();
    if (c.change) c.change(construction);
    std::shared_ptr<ScriptedResolver> used;
    auto client = make(construction, &used);
    ASSERT_EQ(client.has_value(), c.made) << c.name;
    EXPECT_TRUE(Client::applicationCanUseHelper(construction.info, construction.resolver)) << c.name;
    if (!client) continue;
    EXPECT_EQ(client->mode(), (KivVoiceCompanionAuthenticationMode{
                                  KivVoiceCompanionAuthenticationMode::AdHocLocalQA{shippedHelper.string()}}));
    EXPECT_EQ(client->staticQACompanionIdentity(), construction.resolver.shipped);
    EXPECT_EQ(used->staticPaths, std::vector<std::filesystem::path>{shippedHelper});
  }
}

TEST(ClientConstruction, TheTemporaryFolderIsTheOneBothProgramsFind) {
  TempDir tmp;
  auto environment = paths();
  environment.xdgRuntimeDir = tmp.path().string();
  auto resolver = std::make_shared<ScriptedResolver>();
  auto client = Client::make(bundle, Json::object(), {resolver, std::make_shared<PollSocketWaiter>(), environment});
  ASSERT_TRUE(client);
  EXPECT_EQ(client->userTemporaryDirectory(), tmp.path());

  environment.xdgRuntimeDir.reset();
  environment.tmpDir = tmp.path().string();
  client = Client::make(bundle, Json::object(), {resolver, std::make_shared<PollSocketWaiter>(), environment});
  ASSERT_TRUE(client);
  auto own = tmp.path() / ("kivvoice-" + std::to_string(::getuid()));
  EXPECT_EQ(client->userTemporaryDirectory(), own);
  // Someone else's entry under that name leaves the route unavailable.
  std::filesystem::remove(own);
  test::writeFile(own, "", 0600);
  EXPECT_FALSE(Client::make(bundle, Json::object(), {resolver, std::make_shared<PollSocketWaiter>(), environment}));
}

// ---- submitting ---------------------------------------------------------------------------

// A private temporary folder with a test server on its bridge socket, a client for it in
// production mode, and a waiter on a virtual clock.
struct Rig {
  TempDir tmp;
  UniqueFd done{::eventfd(0, EFD_CLOEXEC | EFD_SEMAPHORE)};
  std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
  std::shared_ptr<test::VirtualClockWaiter> waiter = std::make_shared<test::VirtualClockWaiter>(done.get());
  std::optional<TestBridgeServer> server;
  KivVoiceInputMethodInsertRequest request = test::validRequest(test::testNow());

  TestBridgeServer& serve(TestBridgeServer::Script script) {
    server.emplace(tmp.path(), done.get());
    server->start(std::move(script));
    return *server;
  }
  // Reads one request, then does `then` (nothing: the connection stays open, unanswered).
  TestBridgeServer& readingThen(std::function<void(int)> then) {
    return serve([this, then](int fd) {
      server->setReceived(TestBridgeServer::readFrame(fd));
      if (then) then(fd);
    });
  }
  Response submit() {
    auto client = Client::make(bundle, Json::object(), tmp.path(), {resolver, waiter, paths()});
    EXPECT_TRUE(client);
    return client ? client->submit(request, test::testNow()) : Response::ambiguous;
  }
  bool sentWholeRequest() const {
    return KivVoiceInputBridgeFrame::decode<KivVoiceInputMethodInsertRequest>(server->received()) == request;
  }
};

TEST(ClientSubmit, ReturnsWhateverValidResponseTheHelperSends) {
  for (auto expected : {Response::accepted, Response::blocked, Response::ambiguous}) {
    Rig rig;
    auto& server = rig.readingThen(
        [&](int fd) { TestBridgeServer::answer(fd, "\"" + std::string(rawValue(expected)) + "\""); });
    EXPECT_EQ(rig.submit(), expected);
    server.waitUntilDone();
    EXPECT_TRUE(rig.sentWholeRequest());
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_TRUE(rig.waiter->timeouts().empty());
  }
}

TEST(ClientSubmit, AnyFailureAfterTheWholeRequestWasSentIsAmbiguous) {
  struct Case {
    const char* name;
    std::function<void(int)> reply;
  } cases[] = {
      {"another JSON string", [](int fd) { TestBridgeServer::answer(fd, "\"maybe\""); }},
      {"an unquoted word", [](int fd) { TestBridgeServer::answer(fd, "accepted"); }},
      {"a zero length header", [](int fd) { TestBridgeServer::writeAll(fd, {0, 0, 0, 0}); }},
      {"a length over the ceiling", [](int fd) { TestBridgeServer::writeAll(fd, {0x00, 0x10, 0x00, 0x01}); }},
      {"half a header", [](int fd) { TestBridgeServer::writeAll(fd, {0, 0}); }},
      {"a short payload", [](int fd) { TestBridgeServer::writeAll(fd, {0, 0, 0, 10, '"', 'a', 'c'}); }},
      {"no answer, connection closed", nullptr},
  };
  for (const auto& c : cases) {
    Rig rig;
    auto& server = rig.readingThen([&](int fd) {
      if (c.reply) c.reply(fd);
      rig.server->closeConnection();
    });
    EXPECT_EQ(rig.submit(), Response::ambiguous) << c.name;
    server.waitUntilDone();
    EXPECT_TRUE(rig.sentWholeRequest()) << c.name;
  }
}

TEST(ClientSubmit, AHelperThatNeverAnswersTimesOutAfterTwoSecondsOfVirtualTime) {
  Rig rig;
  rig.readingThen(nullptr);
  EXPECT_EQ(rig.submit(), Response::ambiguous);
  EXPECT_TRUE(rig.sentWholeRequest());
  EXPECT_EQ(rig.waiter->timeouts(), (std::vector<std::chrono::duration<double>>{2s}));
  EXPECT_EQ(rig.waiter->elapsed(), 2s);
}

TEST(ClientSubmit, ALargeRequestReachesASlowReaderWhole) {
  Rig rig;
  // Each control character is written as a six-byte escape: a frame of about 600 kB, more
  // than the socket buffers hold, so sending has to wait for the reader.
  rig.request.finalizedText = std::string(100000, '\x01');
  auto& server = rig.readingThen([](int fd) { TestBridgeServer::answer(fd, "\"accepted\""); });
  EXPECT_EQ(rig.submit(), Response::accepted);
  server.waitUntilDone();
  EXPECT_GT(server.received().size(), 600000u);
  EXPECT_TRUE(rig.sentWholeRequest());
}

TEST(ClientSubmit, WhetherAnyByteLeftDecidesBetweenBlockedAndAmbiguous) {
  {
    // The helper reads the header of a large request and hangs up.
    Rig rig;
    rig.request.finalizedText = std::string(100000, '\x01');
    auto& server = rig.serve([&](int fd) {
      std::uint8_t header[4];
      EXPECT_EQ(::recv(fd, header, 4, MSG_WAITALL), 4);
      rig.server->closeConnection();
    });
    EXPECT_EQ(rig.submit(), Response::ambiguous);
    server.waitUntilDone();
  }
  {
    // The helper hangs up before the client writes anything.
    Rig rig;
    auto& server = rig.serve([&](int) { rig.server->closeConnection(); });
    rig.resolver->beforePeerLookup = [&] { server.waitUntilDone(); };
    EXPECT_EQ(rig.submit(), Response::blocked);
  }
}

TEST(ClientSubmit, RefusalsBeforeAnythingIsSentAreBlocked) {
  auto spoilSocket = [](unsigned mode) {
    return [mode](Rig& rig) { ASSERT_EQ(::chmod(rig.server->socketPath().c_str(), mode), 0); };
  };
  struct Case {
    const char* name;
    std::function<void(Rig&)> spoil;
    bool connects;  // refused only after connecting: the helper sees a connection but no byte
  } cases[] = {
      {"expired request", [](Rig& rig) { rig.request.expiresAt = test::testNow(); }, false},
      {"request for an invalid target", [](Rig& rig) { rig.request.targetProcessIdentifier = 0; }, false},
      {"socket open to everyone", spoilSocket(0666), false},
      {"socket closed even to its owner", spoilSocket(0400), false},
      {"bridge folder open to others",
       [](Rig& rig) { ::chmod(Location::directoryURL(rig.tmp.path()).c_str(), 0755); }, false},
      {"socket replaced by a link to the genuine socket",
       [](Rig& rig) {
         auto path = rig.server->socketPath();
         std::filesystem::rename(path, path.parent_path() / "real.sock");
         std::filesystem::create_symlink(path.parent_path() / "real.sock", path);
       },
       false},
      {"bridge folder replaced by a link to the genuine folder",
       [](Rig& rig) {
         auto dir = Location::directoryURL(rig.tmp.path());
         std::filesystem::rename(dir, rig.tmp.path() / "real");
         std::filesystem::create_directory_symlink(rig.tmp.path() / "real", dir);
       },
       false},
      {"socket removed", [](Rig& rig) { std::filesystem::remove(rig.server->socketPath()); }, false},
      {"no identity for the peer", [](Rig& rig) { rig.resolver->peer.reset(); }, true},
      {"peer is not the helper",
       [](Rig& rig) { rig.resolver->peer->signingIdentifier = "com.kivvoice.impostor"; }, true},
      {"peer runs a copy of the helper from elsewhere", [](Rig& rig) { rig.resolver->peer->executableFile->inode += 1; },
       true},
      {"peer's file changed since its manifest", [](Rig& rig) { rig.resolver->peer->signatureIsValid = false; }, true},
      {"peer of another user", [](Rig& rig) { rig.resolver->peer->effectiveUserIdentifier += 1; }, true},
      {"text that is not UTF-8 cannot be encoded", [](Rig& rig) { rig.request.finalizedText = "ab\xFF"; }, true},
  };
  for (const auto& c : cases) {
    Rig rig;
    std::atomic<int> lookups{0};
    rig.resolver->beforePeerLookup = [&] { ++lookups; };
    auto& server = rig.readingThen(nullptr);
    c.spoil(rig);
    EXPECT_EQ(rig.submit(), Response::blocked) << c.name;
    EXPECT_EQ(lookups.load(), c.connects ? 1 : 0) << c.name;
    if (c.connects) {
      server.waitUntilDone();
      EXPECT_TRUE(server.received().empty()) << c.name;
    }
  }
}

TEST(ClientSubmit, ASocketOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  Rig rig;
  std::atomic<int> lookups{0};
  rig.resolver->beforePeerLookup = [&] { ++lookups; };
  rig.readingThen(nullptr);
  ASSERT_EQ(::lchown(rig.server->socketPath().c_str(), 4242, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(rig.submit(), Response::blocked);
  ASSERT_EQ(::lchown(Location::directoryURL(rig.tmp.path()).c_str(), 4242, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(::lchown(rig.server->socketPath().c_str(), 0, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(rig.submit(), Response::blocked);
  EXPECT_EQ(lookups.load(), 0);
}

TEST(ClientSubmit, ASocketPathLongerThan103BytesIsNotUsed) {
  Rig rig;
  // Make the socket path 104 bytes: bindable here, but beyond the shared limit.
  std::size_t fixed = rig.tmp.path().string().size() + std::string("/x/com.kivvoice.inputmethod/bridge-v1.sock").size() - 1;
  ASSERT_LT(fixed, 104u);
  auto tmp = rig.tmp.path() / std::string(104 - fixed, 'x');
  auto dir = Location::directoryURL(tmp);
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  auto path = Location::socketURL(tmp).string();
  ASSERT_EQ(path.size(), 104u);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);

  auto client = Client::make(bundle, Json::object(), tmp, {rig.resolver, rig.waiter, paths()});
  ASSERT_TRUE(client);
  EXPECT_EQ(client->submit(rig.request, test::testNow()), Response::blocked);
  pollfd pending{listener.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&pending, 1, 0), 0);  // nobody connected
}

}  // namespace
}  // namespace kiv
