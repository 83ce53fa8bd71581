#include "inputbridge/KivVoiceInputBridgeFrame.h"
#include "inputbridge/KivVoiceInputMethodInsertRequest.h"
#include "inputbridge/KivVoiceInputMethodResponse.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Frame = KivVoiceInputBridgeFrame;
using Error = KivVoiceInputBridgeFrameError;
using Response = KivVoiceInputMethodResponse;

BridgeBytes bytes(std::initializer_list<int> values) {
  BridgeBytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

BridgeBytes withPayload(BridgeBytes header, std::string_view payload) {
  header.insert(header.end(), payload.begin(), payload.end());
  return header;
}

TEST(BridgeFrame, ResponsesEncodeToTheWorkedFramesAndDecodeBack) {
  struct Case {
    Response response;
    BridgeBytes frame;
  } cases[] = {
      {Response::accepted, bytes({0, 0, 0, 0x0A, 0x22, 0x61, 0x63, 0x63, 0x65, 0x70, 0x74, 0x65, 0x64, 0x22})},
      {Response::blocked, bytes({0, 0, 0, 0x09, 0x22, 0x62, 0x6C, 0x6F, 0x63, 0x6B, 0x65, 0x64, 0x22})},
      {Response::ambiguous,
       bytes({0, 0, 0, 0x0B, 0x22, 0x61, 0x6D, 0x62, 0x69, 0x67, 0x75, 0x6F, 0x75, 0x73, 0x22})},
  };
  for (const auto& c : cases) {
    auto encoded = Frame::encode(c.response);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, c.frame) << rawValue(c.response);
    EXPECT_EQ(Frame::decode<Response>(c.frame), c.response);
  }
}

// Each row breaks the first check that should fail and, where it can, a later one too, so
// the order of the checks is pinned as well as each check.
TEST(BridgeFrame, DecodingReportsTheFirstFailingCheck) {
  struct Case {
    const char* name;
    BridgeBytes frame;
    Error error;
  } cases[] = {
      {"nothing", {}, Error::incompleteHeader},
      {"three bytes", bytes({0, 0, 0}), Error::incompleteHeader},
      {"zero length with bytes after it", withPayload(bytes({0, 0, 0, 0}), "\"accepted\""), Error::emptyPayload},
      {"one past the ceiling", withPayload(bytes({0x00, 0x10, 0x00, 0x01}), "x"), Error::frameTooLarge},
      {"all ones is unsigned", bytes({0xFF, 0xFF, 0xFF, 0xFF}), Error::frameTooLarge},
      {"four of five payload bytes", withPayload(bytes({0, 0, 0, 5}), "abcd"), Error::incompletePayload},
      {"six of five payload bytes", withPayload(bytes({0, 0, 0, 5}), "abcdef"), Error::trailingBytes},
      {"json string of another word", withPayload(bytes({0, 0, 0, 7}), "\"maybe\""), Error::invalidJSON},
      {"bare word", withPayload(bytes({0, 0, 0, 8}), "accepted"), Error::invalidJSON},
      {"raw value in another case", withPayload(bytes({0, 0, 0, 10}), "\"Accepted\""), Error::invalidJSON},
      {"object instead of string", withPayload(bytes({0, 0, 0, 2}), "{}"), Error::invalidJSON},
  };
  for (const auto& c : cases) {
    auto decoded = Frame::decode<Response>(c.frame);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error(), c.error) << c.name;
  }
}

TEST(BridgeFrame, AcceptsEscapedResponseText) {
  // Any valid JSON escaping reads as the same string.
  EXPECT_EQ(Frame::decode<Response>(withPayload(bytes({0, 0, 0, 14}), "\"\\u0062locked\"")), Response::blocked);
}

TEST(BridgeFrame, PayloadLengthNeedsExactlyFourBytesWithinTheCeiling) {
  struct Case {
    BridgeBytes header;
    std::expected<std::int64_t, Error> result;
  } cases[] = {
      {bytes({0, 0, 1}), std::unexpected(Error::incompleteHeader)},
      {bytes({0, 0, 0, 1, 0}), std::unexpected(Error::incompleteHeader)},
      {bytes({0, 0, 0, 0}), std::unexpected(Error::emptyPayload)},
      {bytes({0x00, 0x10, 0x00, 0x01}), std::unexpected(Error::frameTooLarge)},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF}), std::unexpected(Error::frameTooLarge)},
      {bytes({0x00, 0x10, 0x00, 0x00}), 1048576},
      {bytes({0x00, 0x01, 0x02, 0x03}), 0x010203},
  };
  for (const auto& c : cases) EXPECT_EQ(Frame::payloadLength(c.header), c.result);
}

TEST(BridgeFrame, LargestPayloadPassesFramingAndOneMoreByteDoesNot) {
  std::string payload(1048576, ' ');
  payload.front() = '"';
  payload.back() = '"';
  auto framed = Frame::framePayload(payload);
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->size(), 1048580u);
  EXPECT_EQ((BridgeBytes(framed->begin(), framed->begin() + 4)), bytes({0x00, 0x10, 0x00, 0x00}));
  auto checked = Frame::checkedPayload(*framed);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->size(), 1048576u);
  // Framing passed; the content is a JSON string of spaces, not a response.
  EXPECT_EQ(Frame::decode<Response>(*framed).error(), Error::invalidJSON);

  EXPECT_EQ(Frame::framePayload(payload + " ").error(), Error::frameTooLarge);
  EXPECT_EQ(Frame::framePayload("").error(), Error::emptyPayload);
}

TEST(BridgeFrame, EncodingAValueWithoutJsonFormIsInvalidJson) {
  KivVoiceInputMethodInsertRequest request;
  request.requestID = Uuid::random();
  request.finalizedText = "text";
  request.issuedAt = bridgeDateFromMilliseconds(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(Frame::encode(request).error(), Error::invalidJSON);
}

TEST(BridgeFrame, RequestLargerThanTheCeilingIsRefusedWhenEncoding) {
  KivVoiceInputMethodInsertRequest request;
  request.requestID = Uuid::random();
  request.finalizedText = std::string(1048576, 'a');
  EXPECT_EQ(Frame::encode(request).error(), Error::frameTooLarge);
}

}  // namespace
}  // namespace kiv
