#include "KivVeskVoice/HotKeysInsertion/tests/TextInsertionServiceFixture.h"

#include "inputbridge/KivVoiceInputMethodClient.h"
#include "inputbridge/KivVoicePeerAuthenticationPolicy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>

#include <unistd.h>

namespace kiv::testing {
namespace {

using namespace std::chrono_literals;
namespace role = AccessibilityRole;

// A browser-like field in the editor, with the helper enabled: the input-method route. The
// target application reads the pasteboard when V goes down, so a fallback paste is seen.
class InputMethodTest : public TextInsertionServiceTest {
 protected:
  InputMethodTest() {
    helperEnabled = true;
    setEditorBundleIdentifier("com.example.editor");
    webField = desktop.addTextField(desktop.addElement(window, role::webArea), "abc", {3, 0});
    desktop.focus(webField);
    pasteboard.setString("user's copy");
    keyEvents.onPost = [this](const KeyEventPoster::KeyEvent& event) {
      if (event.keyDown && event.virtualKeyCode != 55) pasted.push_back(pasteboard.string().value_or(""));
    };
  }

  Snapshot captureInputMethod() {
    auto snapshot = capture();
    EXPECT_EQ(describe(snapshot.strategy), "inputMethod");
    return snapshot;
  }

  AccessibilityElement webField;
  std::vector<std::string> pasted;
};

TEST_F(InputMethodTest, AnAcceptedRequestCarriesTheTargetAndAFiveSecondLifetime) {
  auto snapshot = captureInputMethod();
  const auto mainThread = std::this_thread::get_id();
  EXPECT_EQ(describe(insert("dictated", snapshot)), "(false, false)");
  EXPECT_TRUE(snapshot.permit->wasConsumed());
  ASSERT_EQ(submitted.size(), 1u);
  const Request& request = submitted[0].request;
  EXPECT_EQ(request.protocolVersion, 1);
  EXPECT_FALSE(request.requestID.isNil());
  EXPECT_EQ(request.targetProcessIdentifier, editorProcess);
  EXPECT_EQ(request.targetBundleIdentifier, "com.example.editor");
  EXPECT_EQ(request.issuedAt, bridgeNow);
  EXPECT_EQ(millisecondsSince1970(request.expiresAt) - millisecondsSince1970(request.issuedAt), 5000.0);
  EXPECT_EQ(request.finalizedText, "dictated");
  EXPECT_EQ(submitted[0].now, bridgeNow);
  EXPECT_NE(submitted[0].thread, mainThread) << "the blocking submit runs off the main thread";
  EXPECT_TRUE(keyEvents.posted().empty());
  EXPECT_FALSE(service.canUndoLastInsertion());
}

TEST_F(InputMethodTest, EveryRequestHasItsOwnIdentifier) {
  std::set<std::string> identifiers;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(describe(insert("same text", captureInputMethod())), "(false, false)");
    identifiers.insert(submitted.back().request.requestID.string());
  }
  EXPECT_EQ(identifiers.size(), 3u);
}

TEST_F(InputMethodTest, TheAnswerDecidesWhetherAPasteFollows) {
  struct Case {
    const char* name;
    bool clientCanBeMade;
    Response answer;
    std::size_t requests;
    bool pastes;
    bool mayNotHaveArrived = false;
  };
  const Case cases[] = {
      {"accepted", true, Response::accepted, 1, false},
      // The text may have arrived, or nothing at all: never inserted a second time, and said so.
      {"ambiguous", true, Response::ambiguous, 1, false, true},
      {"blocked", true, Response::blocked, 1, true},
      {"no client", false, Response::accepted, 0, true},
  };
  for (const Case& c : cases) {
    service.finishOutstandingCompatibilityPaste();
    bridgeClientCanBeMade = true;
    auto snapshot = captureInputMethod();
    bridgeClientCanBeMade = c.clientCanBeMade;
    helperAnswer = c.answer;
    submitted.clear();
    pasted.clear();
    const auto posted = keyEvents.posted().size();
    auto result = insert("dictated", snapshot);
    EXPECT_EQ(describe(result), "(false, false)") << c.name;
    EXPECT_EQ(result && result->mayNotHaveArrived, c.mayNotHaveArrived) << c.name;
    EXPECT_TRUE(snapshot.permit->wasConsumed()) << c.name;
    EXPECT_EQ(submitted.size(), c.requests) << c.name;
    EXPECT_EQ(keyEvents.posted().size() - posted, c.pastes ? 4u : 0u) << c.name;
    EXPECT_EQ(pasted, c.pastes ? std::vector<std::string>{"dictated"} : std::vector<std::string>{}) << c.name;
    EXPECT_EQ(service.hasOutstandingCompatibilityPaste(), c.pastes) << c.name;
  }
}

TEST_F(InputMethodTest, AFallbackPasteHasABudgetOfItsOwn) {
  // The helper takes a second to answer "blocked": the insert's own budget is spent by then.
  helperAnswer = Response::blocked;
  std::promise<void> release;
  beforeAnswer = [released = release.get_future().share()] { released.wait(); };
  std::optional<std::string> outcome;
  service.insert("dictated", captureInputMethod(), [&](auto result) { outcome = describe(result); });
  executor.runUntilIdle();
  executor.advance(1s);
  release.set_value();
  while (submissionsReturned == 0) std::this_thread::sleep_for(1ms);
  awaitAnswer();
  for (int step = 0; !outcome && step < 1000; ++step) executor.advance(1ms);
  EXPECT_EQ(outcome, "(false, false)");
  EXPECT_EQ(pasted, std::vector<std::string>{"dictated"});
}

TEST_F(InputMethodTest, RefusalsBeforeTheRequestSendNothing) {
  struct Case {
    const char* name;
    std::function<void(Snapshot&)> arrange;
    std::string expected;
    int clientsMade;
  };
  const Case cases[] = {
      {"no bundle identifier", [](Snapshot& s) { s.inputMethodBundleIdentifier.reset(); }, "unsupported", 0},
      {"secure input at the first check", [&](Snapshot&) { secureInput.setEnabled(true); }, "unsupported", 0},
      // The first query is the route's own, the second the first re-validation's; the third
      // comes after both checks of the target.
      {"secure input after the first re-validation",
       [&](Snapshot&) { secureInput.enableFromQuery(secureInput.queryCount() + 3); }, "changed", 1},
      {"secure input during the first re-validation",
       [&](Snapshot&) { secureInput.enableFromQuery(secureInput.queryCount() + 2); }, "secure", 1},
      {"focus moved",
       [&](Snapshot&) { desktop.focus(desktop.addTextField(window, "other", {0, 0})); }, "changed", 1},
      {"selection moved",
       [&](Snapshot&) { desktop.setStoredAttribute(webField, AccessibilityAttribute::selectedTextRange, AccessibilityRange{1, 0}); },
       "changed", 1},
  };
  for (const Case& c : cases) {
    secureInput.setEnabled(false);
    secureInput.enableFromQuery(1 << 30);
    desktop.focus(webField);
    desktop.setStoredAttribute(webField, AccessibilityAttribute::selectedTextRange, AccessibilityRange{3, 0});
    auto snapshot = captureInputMethod();
    c.arrange(snapshot);
    const int made = clientsMade;
    submitted.clear();
    EXPECT_EQ(describe(insert("dictated", snapshot)), c.expected) << c.name;
    EXPECT_EQ(clientsMade - made, c.clientsMade) << c.name;
    EXPECT_TRUE(submitted.empty()) << c.name;
    EXPECT_FALSE(snapshot.permit->wasConsumed()) << c.name;
    EXPECT_TRUE(keyEvents.posted().empty()) << c.name;
  }
}

// What the security layer would say on this machine about the running program: that it is the
// genuine application, signed by a team; no helper is installed.
class GenuineApplicationResolver : public KivVoiceSecurityIdentityResolver {
 public:
  std::optional<KivVoiceCodeIdentity> currentProcessIdentity() const override {
    KivVoiceCodeIdentity identity;
    identity.effectiveUserIdentifier = static_cast<std::uint32_t>(::geteuid());
    identity.processIdentifier = static_cast<std::int32_t>(::getpid());
    identity.bundleIdentifier = "com.kivvoice.app";
    identity.signingIdentifier = "com.kivvoice.app";
    identity.teamIdentifier = "TEAMID1234";
    identity.cdHash = std::vector<std::uint8_t>(20, 0xA1);
    identity.signatureIsValid = true;
    identity.mainExecutablePath = "/opt/KivVoice.app/Contents/MacOS/KivVoice";
    identity.executableFile = KivVoiceFileIdentity{0x801, 0xA1};
    identity.installIsProtected = true;
    return identity;
  }
  // The helper of the same install, as read from disk.
  std::optional<KivVoiceCodeIdentity> staticIdentity(const std::filesystem::path& path, std::uint32_t) const override {
    KivVoiceCodeIdentity identity;
    identity.effectiveUserIdentifier = static_cast<std::uint32_t>(::geteuid());
    identity.bundleIdentifier = std::string(KivVoicePeerAuthenticationPolicy::companionBundleIdentifier);
    identity.signingIdentifier = identity.bundleIdentifier;
    identity.cdHash = std::vector<std::uint8_t>(20, 0xC1);
    identity.signatureIsValid = true;
    identity.mainExecutablePath = path.string();
    identity.executableFile = KivVoiceFileIdentity{0x801, 0xC1};
    identity.installIsProtected = true;
    return identity;
  }
  std::optional<KivVoiceCodeIdentity> connectedPeerIdentity(int) const override { return std::nullopt; }
};

TEST(TextInsertionServiceBridgeIntegration, WithNoHelperListeningTheRealClientIsBlockedAndTheTextIsPasted) {
  // A private temporary folder with no bridge socket in it, as on a machine without the helper.
  auto folder = std::filesystem::temp_directory_path() / ("kiv-insertion-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  KivVoiceInputMethodClient::Environment environment{std::make_shared<GenuineApplicationResolver>(),
                                                     std::make_shared<PollSocketWaiter>(), AppPathsEnvironment{}};
  auto client = KivVoiceInputMethodClient::make("/opt/KivVoice.app", Json::object(), folder, environment);
  ASSERT_TRUE(client);
  std::atomic<int> answers{0};
  std::atomic<Response> answer{Response::accepted};
  TextInsertionService::InputMethodBridge bridge;
  bridge.helperIsEnabled = [] { return true; };
  bridge.makeClient = [&]() -> std::optional<TextInsertionService::InputMethodBridge::Submit> {
    return [&, client = *client](const Request& request, BridgeDate now) {
      answer = client.submit(request, now);
      ++answers;
      return answer.load();
    };
  };

  SimulatedInsertionPlatform platform;
  auto& [desktop, secureInput, posting, executor, pasteboard, selection, keyEvents, layout] = platform;
  auto editor = desktop.addApplication(editorProcess, "com.example.editor");
  desktop.addRunningApplication(RunningApplication{editorProcess, "com.example.editor"});
  auto web = desktop.addTextField(desktop.addElement(desktop.addWindow(editor), role::webArea), "abc", {3, 0});
  desktop.focus(web);
  desktop.setFrontmostApplication(RunningApplication{editorProcess, "com.example.editor"});
  pasteboard.setString("user's copy");
  std::optional<std::string> pastedText;
  keyEvents.onPost = [&](const KeyEventPoster::KeyEvent& event) {
    if (event.keyDown && event.virtualKeyCode != 55) pastedText = pasteboard.string();
  };
  TextInsertionService service{platform.environment(bridge)};

  auto snapshot = service.captureFocusedTarget();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(describe(snapshot->strategy), "inputMethod");
  std::optional<std::expected<InsertionResult, Error>> outcome;
  service.insert("dictated", *snapshot, [&](auto result) { outcome = std::move(result); });
  // The real client answers within its own time-outs; its answer is then the executor's next work.
  for (int i = 0; answers == 0 && i < 2000; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(answers, 1);
  executor.waitForWork(10s);
  executor.runUntilIdle();
  for (int step = 0; !outcome && step < 1000; ++step) executor.advance(1ms);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(describe(*outcome), "(false, false)");
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(answer, Response::blocked);
  EXPECT_EQ(pastedText, "dictated");
  executor.advance(1200ms);
  EXPECT_EQ(pasteboard.string(), "user's copy");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kiv::testing
