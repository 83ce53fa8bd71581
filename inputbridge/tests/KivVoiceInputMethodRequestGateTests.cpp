#include "inputbridge/KivVoiceInputMethodRequestGate.h"

#include "BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv {
namespace {

using GateError = KivVoiceInputMethodRequestError;
using Gate = KivVoiceInputMethodRequestGate;
using Request = KivVoiceInputMethodInsertRequest;
using test::testNow;
using test::validRequest;
using namespace std::chrono_literals;

BridgeDate at(double secondsAfterNow) {
  return testNow() + std::chrono::duration_cast<BridgeDate::duration>(std::chrono::duration<double>(secondsAfterNow));
}

std::expected<void, GateError> validateFresh(const Request& r, BridgeDate now = testNow()) {
  Gate gate;
  return gate.validate(r, now);
}

TEST(RequestGate, ARequestWrongInEveryFieldReportsTheVersionFirstAndEachFixRevealsTheNext) {
  Request r;
  r.protocolVersion = 2;
  r.requestID = Uuid();
  r.targetProcessIdentifier = 0;
  r.targetBundleIdentifier = "";
  r.issuedAt = bridgeDateFromMilliseconds(NAN);
  r.expiresAt = at(-10);
  r.finalizedText = std::string(100001, 'x');
  Request good = validRequest(testNow());

  // Fixing one field at a time walks the checks in their order.
  struct Step {
    GateError expected;
    void (*fix)(Request&, const Request&);
  } steps[] = {
      {GateError::unsupportedProtocolVersion, [](Request& r, const Request& g) { r.protocolVersion = g.protocolVersion; }},
      {GateError::invalidRequestIdentifier, [](Request& r, const Request& g) { r.requestID = g.requestID; }},
      {GateError::invalidTargetProcessIdentifier,
       [](Request& r, const Request& g) { r.targetProcessIdentifier = g.targetProcessIdentifier; }},
      {GateError::invalidTargetBundleIdentifier,
       [](Request& r, const Request& g) { r.targetBundleIdentifier = g.targetBundleIdentifier; }},
      {GateError::invalidTimestamp, [](Request& r, const Request&) { r.issuedAt = at(-41); }},
      {GateError::invalidLifetime, [](Request& r, const Request&) { r.issuedAt = at(-20); }},
      {GateError::expired, [](Request& r, const Request& g) { r.expiresAt = g.expiresAt; }},
      {GateError::textTooLarge, [](Request& r, const Request&) { r.finalizedText = ""; }},
      {GateError::emptyText, [](Request& r, const Request& g) { r.finalizedText = g.finalizedText; }},
  };
  for (const auto& step : steps) {
    auto result = validateFresh(r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), step.expected);
    step.fix(r, good);
  }
  EXPECT_TRUE(validateFresh(r));
}

TEST(RequestGate, TimeWindowBoundaries) {
  struct Case {
    const char* name;
    double issued, expires;  // seconds after now
    std::optional<GateError> error;
  } cases[] = {
      {"lifetime exactly 30 s", -25, 5, std::nullopt},
      {"lifetime 30.001 s", -25.001, 5, GateError::invalidLifetime},
      {"lifetime 0", 1, 1, GateError::invalidLifetime},
      {"expiry before issue", 1, 0.5, GateError::invalidLifetime},
      {"issued 2 s ahead", 2, 7, std::nullopt},
      {"issued 2.001 s ahead", 2.001, 7, GateError::issuedInFuture},
      {"expires exactly now", -5, 0, GateError::expired},
      {"expires 1 ms after now", -5, 0.001, std::nullopt},
      {"issued 29 s ago", -29, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    Request r = validRequest(testNow());
    r.issuedAt = at(c.issued);
    r.expiresAt = at(c.expires);
    auto result = validateFresh(r);
    if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
  }
}

TEST(RequestGate, NonFiniteInstantsAreInvalidTimestamps) {
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    Request r = validRequest(testNow());
    r.expiresAt = bridgeDateFromMilliseconds(bad);
    EXPECT_EQ(validateFresh(r).error(), GateError::invalidTimestamp);
    EXPECT_EQ(validateFresh(validRequest(testNow()), bridgeDateFromMilliseconds(bad)).error(), GateError::invalidTimestamp);
  }
}

TEST(RequestGate, BundleIdentifierRule) {
  struct Case {
    std::string identifier;
    bool valid;
  } cases[] = {
      {"com.example.editor", true},
      {"A-z.0-9", true},
      {"x", true},
      {std::string(255, 'a'), true},
      {"", false},
      {std::string(256, 'a'), false},
      {".com.example", false},
      {"com.example.", false},
      {"com..example", false},
      {"com.example_editor", false},
      {"com.example editor", false},
      {"com.\xC3\xA9xample", false},  // an accented letter
      {std::string("com.ex\0ample", 12), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Gate::isValidBundleIdentifier(c.identifier), c.valid) << c.identifier;
    Request r = validRequest(testNow());
    r.targetBundleIdentifier = c.identifier;
    EXPECT_EQ(validateFresh(r).has_value(), c.valid) << c.identifier;
  }
}

TEST(RequestGate, TextIsBoundedInUtf16UnitsAndWhitespaceIsText) {
  std::string astral = "\xF0\x9F\x98\x80";  // one scalar, two UTF-16 units
  struct Case {
    const char* name;
    std::string text;
    std::optional<GateError> error;
  } cases[] = {
      {"100000 units", std::string(100000, 'a'), std::nullopt},
      {"100001 units", std::string(100001, 'a'), GateError::textTooLarge},
      {"99999 units and one astral scalar", std::string(99999, 'a') + astral, GateError::textTooLarge},
      {"99998 units and one astral scalar", std::string(99998, 'a') + astral, std::nullopt},
      {"only white space", " \n\t", std::nullopt},
      {"empty", "", GateError::emptyText},
  };
  for (const auto& c : cases) {
    auto result = validateFresh(validRequest(testNow(), c.text));
    if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
  }
}

TEST(RequestGate, ConsumeHandsBackTheTextOnceAndValidateRecordsNothing) {
  Gate gate;
  Request r = validRequest(testNow(), "insert me");
  EXPECT_TRUE(gate.validate(r, testNow()));
  EXPECT_TRUE(gate.validate(r, testNow()));
  EXPECT_EQ(gate.trackedRequestCount(), 0u);

  auto validated = gate.consume(r, testNow());
  ASSERT_TRUE(validated);
  EXPECT_EQ(*validated, (KivVoiceValidatedInputMethodInsertion{r.requestID, "insert me"}));
  EXPECT_EQ(gate.trackedRequestCount(), 1u);

  // A replay is refused before its timestamps are looked at, until it expires.
  EXPECT_EQ(gate.consume(r, at(1)).error(), GateError::requestAlreadyConsumed);
  EXPECT_EQ(gate.validate(r, at(4.999)).error(), GateError::requestAlreadyConsumed);
  Request stale = r;
  stale.issuedAt = bridgeDateFromMilliseconds(NAN);
  EXPECT_EQ(gate.validate(stale, at(1)).error(), GateError::requestAlreadyConsumed);
  // Pruning drops the entry once its expiry is not later than now, even for a failing call.
  EXPECT_EQ(gate.consume(r, at(5)).error(), GateError::expired);
  EXPECT_EQ(gate.trackedRequestCount(), 0u);
}

TEST(RequestGate, ANonFiniteClockReadingDoesNotEraseTheReplayMemory) {
  Gate gate;
  Request r = validRequest(testNow());
  ASSERT_TRUE(gate.consume(r, testNow()));
  for (double bad : {NAN, INFINITY}) {
    EXPECT_EQ(gate.validate(validRequest(testNow()), bridgeDateFromMilliseconds(bad)).error(),
              GateError::invalidTimestamp);
    EXPECT_EQ(gate.trackedRequestCount(), 1u);
  }
  EXPECT_EQ(gate.consume(r, at(1)).error(), GateError::requestAlreadyConsumed);
}

TEST(RequestGate, ReplayMemoryIsBoundedAndFreesItselfAsRequestsExpire) {
  Gate gate;
  for (int i = 0; i < 4096; ++i) {
    Request r = validRequest(testNow());
    r.expiresAt = at(i < 100 ? 1 : 10);
    ASSERT_TRUE(gate.consume(r, testNow())) << i;
  }
  EXPECT_EQ(gate.trackedRequestCount(), 4096u);
  EXPECT_EQ(gate.consume(validRequest(testNow()), testNow()).error(), GateError::replayCapacityExceeded);
  EXPECT_EQ(gate.trackedRequestCount(), 4096u);
  // Capacity is checked last: an invalid request still reports its own fault.
  Request invalid = validRequest(testNow(), "");
  EXPECT_EQ(gate.consume(invalid, testNow()).error(), GateError::emptyText);
  // Validation alone does not need room.
  EXPECT_TRUE(gate.validate(validRequest(testNow()), testNow()));

  // Once the first hundred have expired, fresh requests are accepted again.
  Request later = validRequest(at(1));
  EXPECT_TRUE(gate.consume(later, at(1)));
  EXPECT_EQ(gate.trackedRequestCount(), 3997u);
}

}  // namespace
}  // namespace kiv
