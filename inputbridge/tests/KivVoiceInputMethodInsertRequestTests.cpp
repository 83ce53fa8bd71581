#include "inputbridge/KivVoiceInputBridgeFrame.h"
#include "inputbridge/KivVoiceInputMethodInsertRequest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv {
namespace {

using Frame = KivVoiceInputBridgeFrame;
using Error = KivVoiceInputBridgeFrameError;
using Request = KivVoiceInputMethodInsertRequest;

Request workedRequest() {
  Request r;
  r.requestID = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  r.targetProcessIdentifier = 4242;
  r.targetBundleIdentifier = "com.example.editor";
  r.issuedAt = bridgeDateFromMilliseconds(1700000000000.0);
  r.expiresAt = bridgeDateFromMilliseconds(1700000005000.5);
  r.finalizedText = "a/b \"q\"\n\xE6\x97\xA5\xE6\x9C\xAC";
  return r;
}

const std::string workedPayload =
    R"({"expiresAt":1700000005000.5,"finalizedText":"a/b \"q\"\n)"
    "\xE6\x97\xA5\xE6\x9C\xAC"
    R"(","issuedAt":1700000000000,"protocolVersion":1,"requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8",)"
    R"("targetBundleIdentifier":"com.example.editor","targetProcessIdentifier":4242})";

BridgeBytes frameOf(std::string_view payload) { return *Frame::framePayload(payload); }

TEST(InsertRequestJson, EncodesSortedCompactWithIntegerAndShortestNumbers) {
  auto frame = Frame::encode(workedRequest());
  ASSERT_TRUE(frame);
  EXPECT_EQ(std::string(frame->begin() + 4, frame->end()), workedPayload);
  EXPECT_EQ(Frame::decode<Request>(*frame), workedRequest());
}

TEST(InsertRequestJson, DecodesKeysInAnyOrderExtraKeysEscapesAndLowerCaseIds) {
  std::string payload =
      R"({"targetProcessIdentifier":4242,"unknown":{"nested":[1,2]},"requestID":"6ba7b810-9dad-11d1-80b4-00c04fd430c8",)"
      R"("protocolVersion":1,"issuedAt":1.7e12,"expiresAt":1700000005000.5,)"
      R"("targetBundleIdentifier":"com.example\u002eeditor","finalizedText":"a\/b \"q\"\n\u65e5\u672c"})";
  EXPECT_EQ(Frame::decode<Request>(frameOf(payload)), workedRequest());
}

TEST(InsertRequestJson, DatesSurviveARoundTripBitForBit) {
  for (double ms : {0.0, 1700000000000.0, 1700000000000.125, 1.0e-300, -86400000.5, 9007199254740993.0, 1e300}) {
    Request r = workedRequest();
    r.issuedAt = bridgeDateFromMilliseconds(ms);
    auto decoded = Frame::decode<Request>(*Frame::encode(r));
    ASSERT_TRUE(decoded) << ms;
    EXPECT_EQ(millisecondsSince1970(decoded->issuedAt), ms);
  }
}

TEST(InsertRequestJson, DecodingFailuresAreInvalidJson) {
  auto replaced = [](std::string_view from, std::string_view to) {
    std::string s = workedPayload;
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string payload;
  } cases[] = {
      {"not an object", R"(["expiresAt"])"},
      {"missing key", replaced(R"("protocolVersion":1,)", "")},
      {"version too wide", replaced(R"("protocolVersion":1)", R"("protocolVersion":65536)")},
      {"version negative", replaced(R"("protocolVersion":1)", R"("protocolVersion":-1)")},
      {"version fractional", replaced(R"("protocolVersion":1)", R"("protocolVersion":1.5)")},
      {"version as string", replaced(R"("protocolVersion":1)", R"("protocolVersion":"1")")},
      {"pid above 32 bits", replaced(R"("targetProcessIdentifier":4242)", R"("targetProcessIdentifier":2147483648)")},
      {"pid below 32 bits", replaced(R"("targetProcessIdentifier":4242)", R"("targetProcessIdentifier":-2147483649)")},
      {"date as string", replaced(R"("issuedAt":1700000000000)", R"("issuedAt":"1700000000000")")},
      {"date null", replaced(R"("issuedAt":1700000000000)", R"("issuedAt":null)")},
      {"uuid without hyphens", replaced("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "6BA7B8109DAD11D180B400C04FD430C8")},
      {"uuid with a non-hex digit", replaced("6BA7B810-9DAD", "6BA7B81G-9DAD")},
      {"text as number", replaced(R"("finalizedText":"a/b)", R"("finalizedText":1,"x":"a/b)")},
      {"invalid UTF-8 in a string", replaced("com.example.editor", "com.\xC3\x28xample")},
      {"lone surrogate escape", replaced("com.example.editor", "\\ud800")},
      {"truncated", workedPayload.substr(0, workedPayload.size() - 1)},
  };
  for (const auto& c : cases) {
    auto decoded = Frame::decode<Request>(frameOf(c.payload));
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error(), Error::invalidJSON) << c.name;
  }
}

TEST(InsertRequestJson, IntegerFieldsAcceptTheirWholeRange) {
  std::string payload = workedPayload;
  payload.replace(payload.find(R"("protocolVersion":1)"), 19, R"("protocolVersion":65535)");
  payload.replace(payload.find("4242"), 4, "-2147483648");
  auto decoded = Frame::decode<Request>(frameOf(payload));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->protocolVersion, 65535);
  EXPECT_EQ(decoded->targetProcessIdentifier, -2147483648);
}

TEST(InsertRequestJson, ValuesWithoutAJsonFormAreNotEncoded) {
  struct Case {
    const char* name;
    void (*spoil)(Request&);
  } cases[] = {
      {"NaN issue date", [](Request& r) { r.issuedAt = bridgeDateFromMilliseconds(NAN); }},
      {"infinite expiry", [](Request& r) { r.expiresAt = bridgeDateFromMilliseconds(INFINITY); }},
      {"text not UTF-8", [](Request& r) { r.finalizedText = "ab\xFF"; }},
      {"bundle identifier not UTF-8", [](Request& r) { r.targetBundleIdentifier = "\xC0\x80"; }},
  };
  for (const auto& c : cases) {
    Request r = workedRequest();
    c.spoil(r);
    EXPECT_FALSE(KivVoiceBridgeJson<Request>::encode(r)) << c.name;
  }
}

}  // namespace
}  // namespace kiv
