#include "KivVoiceInputMethod/KivVoiceInputController.h"
#include "KivVoiceInputMethod/KivVoiceInputMethodInsertionEndpoint.h"
#include "platform/sim/SimulatedInputMethodServer.h"
#include "platform/sim/SimulatedSecureEventInput.h"
#include "platform/sim/SimulatedWorkspace.h"

#include "inputbridge/tests/BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kiv {

using Endpoint = KivVoiceInputMethodInsertionEndpoint;
using Result = Endpoint::SubmissionResult;
using RequestError = KivVoiceInputMethodRequestError;

void PrintTo(const Result& result, std::ostream* out) {
  static const char* names[] = {"acceptedByInputSession", "rejected", "mutationOutcomeUnknown",
                                "noActiveInputSession", "inputSessionChanged", "targetApplicationChanged",
                                "secureEventInputEnabled", "activeComposition", "unicodeUnsupported"};
  *out << names[result.value.index()];
  if (auto* rejected = std::get_if<Result::Rejected>(&result.value)) *out << "(" << static_cast<int>(rejected->error) << ")";
}

namespace {

const RunningApplication editor{4242, "com.example.editor"};

// One text client of the editor, active through the helper's input source, with the editor in
// front and secure entry off: a valid request is accepted.
class EndpointTest : public ::testing::Test {
 protected:
  EndpointTest() { freshSession(); }

  void freshSession() {
    workspace.setFrontmostApplication(editor);
    secure.setEnabled(false);
    client = std::make_shared<SimulatedInputSessionClient>();
    controller = server.connect(client);
    server.activate(*controller);
  }

  // Runs `change` at the n-th query of the client (1-based) during the next submit.
  void atClientQuery(int n, std::function<void()> change) {
    auto queries = std::make_shared<int>(0);
    client->onQuery = [queries, n, change = std::move(change)] {
      if (++*queries == n) change();
    };
  }

  SimulatedWorkspace workspace;
  SimulatedSecureEventInput secure;
  Endpoint endpoint{workspace, secure};
  SimulatedInputMethodServer server{"com.kivvoice.inputmethod_Connection", "com.kivvoice.inputmethod",
                                    KivVoiceInputController::factory(endpoint)};
  std::shared_ptr<SimulatedInputSessionClient> client;
  std::shared_ptr<InputMethodController> controller;
  BridgeDate now = test::testNow();
  KivVoiceInputMethodInsertRequest request = test::validRequest(now, "Grüße, 世界 🎉");
};

TEST_F(EndpointTest, AValidRequestIsInsertedOnceAtTheCaretAndItsReplayRefused) {
  EXPECT_EQ(endpoint.submit(request, now), Result{Result::AcceptedByInputSession{request.requestID}});
  EXPECT_EQ(endpoint.submit(request, now + std::chrono::seconds(1)),
            Result{Result::Rejected{RequestError::requestAlreadyConsumed}});
  ASSERT_EQ(client->insertions.size(), 1u);
  EXPECT_EQ(client->insertions[0].text, "Grüße, 世界 🎉");
  EXPECT_EQ(client->insertions[0].replacementRange, InputTextRange::none());
}

// The checks run in a fixed order: with every fault present the first check decides, and
// removing the faults one by one walks through the checks in order.
TEST_F(EndpointTest, ChecksRunInOrder) {
  auto invalid = request;
  invalid.protocolVersion = 2;
  secure.setEnabled(true);
  workspace.setFrontmostApplication(RunningApplication{4243, "com.example.editor"});
  server.deactivate(*controller);
  client->unicode = false;
  client->marked = {3, 2};

  struct Step {
    Result expected;
    std::function<void()> removeFault;
  } steps[] = {
      {Result{Result::SecureEventInputEnabled{}}, [&] { secure.setEnabled(false); }},
      {Result{Result::Rejected{RequestError::unsupportedProtocolVersion}}, [&] { invalid = request; }},
      {Result{Result::TargetApplicationChanged{}}, [&] { workspace.setFrontmostApplication(editor); }},
      {Result{Result::NoActiveInputSession{}}, [&] { server.activate(*controller); }},
      {Result{Result::UnicodeUnsupported{}}, [&] { client->unicode = true; }},
      {Result{Result::ActiveComposition{}}, [&] { client->marked = InputTextRange{}; }},
  };
  for (auto& step : steps) {
    EXPECT_EQ(endpoint.submit(invalid, now), step.expected);
    EXPECT_TRUE(client->insertions.empty());
    step.removeFault();
  }
  // Nothing before the commit recorded the request, so it is still good once.
  EXPECT_EQ(endpoint.requestGate().trackedRequestCount(), 0u);
  EXPECT_EQ(endpoint.submit(invalid, now), Result{Result::AcceptedByInputSession{request.requestID}});
}

TEST_F(EndpointTest, SecureEntryRefusesBeforeTheGateIsAsked) {
  secure.setEnabled(true);
  auto expired = request;
  expired.expiresAt = now;
  EXPECT_EQ(endpoint.submit(expired, now), Result{Result::SecureEventInputEnabled{}});
  EXPECT_EQ(endpoint.submit(request, now), Result{Result::SecureEventInputEnabled{}});
  EXPECT_EQ(endpoint.requestGate().trackedRequestCount(), 0u);
}

TEST_F(EndpointTest, TheFrontmostApplicationMustMatchExactly) {
  struct Case {
    const char* name;
    std::optional<RunningApplication> frontmost;
  } cases[] = {
      {"nothing in front", std::nullopt},
      {"another process", RunningApplication{4243, "com.example.editor"}},
      {"identifier differs in case", RunningApplication{4242, "com.example.Editor"}},
      {"no identifier", RunningApplication{4242, std::nullopt}},
  };
  for (const auto& c : cases) {
    workspace.setFrontmostApplication(c.frontmost);
    EXPECT_EQ(endpoint.submit(request, now), Result{Result::TargetApplicationChanged{}}) << c.name;
  }
  EXPECT_TRUE(client->insertions.empty());
}

TEST_F(EndpointTest, ASessionNeedsAnActiveControllerWithAClient) {
  struct Case {
    const char* name;
    std::function<void()> endSession;
  } cases[] = {
      {"deactivated", [&] { server.deactivate(*controller); }},
      {"closed", [&] { server.close(controller); }},
      {"client gone", [&] { client.reset(); }},
  };
  for (const auto& c : cases) {
    freshSession();
    c.endSession();
    EXPECT_EQ(endpoint.submit(request, now), Result{Result::NoActiveInputSession{}}) << c.name;
    // A new client and activation make the same request good again.
    freshSession();
    EXPECT_EQ(endpoint.submit(request, now), Result{Result::AcceptedByInputSession{request.requestID}}) << c.name;
    request = test::validRequest(now);
  }
}

TEST_F(EndpointTest, EndingAnotherControllersSessionLeavesTheActiveOneAlone) {
  auto other = std::make_shared<SimulatedInputSessionClient>();
  auto otherController = server.connect(other);
  server.activate(*otherController);
  server.activate(*controller);
  auto session = endpoint.activeSessionID();
  server.deactivate(*otherController);
  server.close(otherController);
  EXPECT_EQ(endpoint.activeSessionID(), session);
  EXPECT_EQ(endpoint.submit(request, now), Result{Result::AcceptedByInputSession{request.requestID}});
  EXPECT_EQ(client->insertions.size(), 1u);
  EXPECT_TRUE(other->insertions.empty());
}

// The second pass catches what changed while the first pass asked the client: the client is
// queried twice in the first pass, so a change at its second query falls between the passes.
TEST_F(EndpointTest, AChangeBetweenThePassesRefusesAndLeavesTheRequestUnconsumed) {
  struct Case {
    const char* name;
    std::function<void()> change;
    Result expected;
  } cases[] = {
      {"same controller reactivated",
       [&] { server.deactivate(*controller), server.activate(*controller); },
       Result{Result::InputSessionChanged{}}},
      {"another controller activated",
       [&] { server.activate(*server.connect(std::make_shared<SimulatedInputSessionClient>())); },
       Result{Result::InputSessionChanged{}}},
      {"controller closed", [&] { server.close(controller); }, Result{Result::InputSessionChanged{}}},
      {"another application in front",
       [&] { workspace.setFrontmostApplication(RunningApplication{77, "com.example.other"}); },
       Result{Result::TargetApplicationChanged{}}},
      {"composition started", [&] { client->marked = {0, 1}; }, Result{Result::ActiveComposition{}}},
      {"unicode dropped", [&] { client->unicode = false; }, Result{Result::UnicodeUnsupported{}}},
      {"secure entry turned on", [&] { secure.setEnabled(true); }, Result{Result::SecureEventInputEnabled{}}},
      {"field turned into a password field", [&] { client->secure = true; },
       Result{Result::SecureEventInputEnabled{}}},
  };
  for (const auto& c : cases) {
    freshSession();
    auto firstClient = client;
    atClientQuery(2, c.change);
    EXPECT_EQ(endpoint.submit(request, now), c.expected) << c.name;
    EXPECT_TRUE(firstClient->insertions.empty()) << c.name;
    EXPECT_EQ(endpoint.requestGate().trackedRequestCount(), 0u) << c.name;
  }
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// Requests as the socket server hands them over: the input session is begun for each request
// that could be inserted, ended before the answer, and one runs at a time.
class EndpointSessionTest : public EndpointTest {
 protected:
  EndpointSessionTest() {
    endpoint.setInputMethodServer(&server);
    server.holdSessions = true;
    server.deactivate(*controller);  // IBus activates our engine only once the session selects it
  }
  Endpoint::Completion record(std::optional<Result>& into) {
    return [this, &into](Result result) {
      server.events.push_back("answer");
      into = result;
    };
  }
  std::function<BridgeDate()> clock() {
    return [this] { return now; };
  }
};

TEST_F(EndpointSessionTest, TheSessionIsBegunThenTheClientActivatesAndTheAnswerComesAfterItsEnd) {
  std::optional<Result> answer;
  endpoint.submitInInputSession(request, clock(), record(answer));
  EXPECT_FALSE(answer);
  server.activate(*controller);
  server.readySession();
  EXPECT_EQ(answer, Result{Result::AcceptedByInputSession{request.requestID}});
  EXPECT_EQ(server.events, (std::vector<std::string>{"begin", "end", "answer"}));
  ASSERT_EQ(client->insertions.size(), 1u);
}

TEST_F(EndpointSessionTest, WithoutAnActivationTheSessionEndsAndTheRequestIsRefusedUnconsumed) {
  std::optional<Result> answer;
  endpoint.submitInInputSession(request, clock(), record(answer));
  server.readySession();
  EXPECT_EQ(answer, Result{Result::NoActiveInputSession{}});
  EXPECT_EQ(server.events, (std::vector<std::string>{"begin", "end", "answer"}));
  EXPECT_TRUE(client->insertions.empty());
  EXPECT_EQ(endpoint.requestGate().trackedRequestCount(), 0u);
}

TEST_F(EndpointSessionTest, RequestsThatCannotBeInsertedNeverBeginASession) {
  struct Case {
    const char* name;
    std::function<void()> change;
    Result expected;
  } cases[] = {
      {"secure entry", [&] { secure.setEnabled(true); }, Result{Result::SecureEventInputEnabled{}}},
      {"another application in front", [&] { workspace.setFrontmostApplication(RunningApplication{7, "com.example.other"}); },
       Result{Result::TargetApplicationChanged{}}},
      {"expired", [&] { now += std::chrono::seconds(6); }, Result{Result::Rejected{RequestError::expired}}},
  };
  for (const auto& c : cases) {
    freshSession();
    now = test::testNow();
    server.events.clear();
    c.change();
    std::optional<Result> answer;
    endpoint.submitInInputSession(request, clock(), record(answer));
    EXPECT_EQ(answer, c.expected) << c.name;
    EXPECT_EQ(server.events, std::vector<std::string>{"answer"}) << c.name;
  }
}

TEST_F(EndpointSessionTest, ASecondRequestWaitsUntilTheFirstSessionHasEnded) {
  auto second = test::validRequest(now, "second");
  std::optional<Result> first, next;
  endpoint.submitInInputSession(request, clock(), record(first));
  endpoint.submitInInputSession(second, clock(), record(next));
  EXPECT_EQ(server.events, std::vector<std::string>{"begin"});
  server.activate(*controller);
  server.readySession();
  EXPECT_EQ(server.events, (std::vector<std::string>{"begin", "end", "answer", "begin"}));
  server.readySession();
  EXPECT_EQ(next, Result{Result::AcceptedByInputSession{second.requestID}});
  ASSERT_EQ(client->insertions.size(), 2u);
  EXPECT_EQ(client->insertions[1].text, "second");
}

TEST_F(EndpointTest, AFieldThatTakesAPasswordIsRefusedAsSecureEntry) {
  client->secure = true;
  EXPECT_EQ(endpoint.submit(request, now), Result{Result::SecureEventInputEnabled{}});
  EXPECT_TRUE(client->insertions.empty());
  EXPECT_EQ(endpoint.requestGate().trackedRequestCount(), 0u);
}

}  // namespace
}  // namespace kiv
