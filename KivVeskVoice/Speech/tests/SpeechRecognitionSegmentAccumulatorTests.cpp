#include "KivVeskVoice/Speech/SpeechRecognitionSegmentAccumulator.h"

#include "common/TextUnits.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(SpeechRecognitionSegmentAccumulatorTest, SeparatorAndBoundFollowLocaleAndClamp) {
  struct Case {
    const char* locale;
    std::int64_t maximum;
    const char* separator;
    std::int64_t bound;
  };
  const Case cases[] = {
      {"en-US", 16000, " ", 16000}, {"ja-JP", 100, "", 100},   {"ja_JP", 100, "", 100},
      {"zh-CN", 100, "", 100},      {"zh-Hant-TW", 5, "", 5},  {"ko-KR", 5, " ", 5},
      {"", 5, " ", 5},              {"_US", 5, " ", 5},        {"-JP", 5, " ", 5},
      {"en-US", 0, " ", 1},         {"en-US", -7, " ", 1},     {"en-US", 20000, " ", 16000},
  };
  for (const auto& c : cases) {
    SpeechRecognitionSegmentAccumulator acc(c.locale, c.maximum);
    EXPECT_EQ(acc.separator(), c.separator) << c.locale;
    EXPECT_EQ(acc.maximumScalars(), c.bound) << c.locale << " " << c.maximum;
    EXPECT_TRUE(acc.committedText().empty());
    EXPECT_TRUE(acc.currentPartial().empty());
  }
}

TEST(SpeechRecognitionSegmentAccumulatorTest, JoinsCommittedSegmentWithRunningOne) {
  struct Case {
    const char* locale;
    const char* first;
    const char* second;
    const char* joined;
  };
  const Case cases[] = {
      {"en-US", "Hello", "world", "Hello world"},
      {"en-US", "Hello ", "world", "Hello world"},
      {"en-US", "Hello", " world", "Hello world"},
      {"en-US", "Hello\n", "world", "Hello\nworld"},
      {"en-US", "Hello\r\n", "world", "Hello\r\nworld"},
      {"en-US", "Hello\u00A0", "world", "Hello\u00A0world"},   // no-break space is white space
      {"en-US", "Hello\u3000", "world", "Hello\u3000world"},   // ideographic space too
      {"en-US", "caf\u00E9", "ok", "caf\u00E9 ok"},
      {"en-US", "e\u0301", "ok", "e\u0301 ok"},                 // a combining mark is not a space
      {"en-US", "", "world", "world"},
      {"en-US", "Hello", "", "Hello"},
      {"ja-JP", "今日は", "晴れ", "今日は晴れ"},
      {"zh-CN", "你好", "世界", "你好世界"},
      {"ko-KR", "안녕", "하세요", "안녕 하세요"},
  };
  for (const auto& c : cases) {
    SpeechRecognitionSegmentAccumulator acc(c.locale, 16000);
    acc.updatePartial(c.first);
    acc.commitCurrentPartial();
    EXPECT_EQ(acc.updatePartial(c.second), c.joined) << c.first << "|" << c.second;
    EXPECT_EQ(acc.joinedText(), c.joined);
    acc.commitCurrentPartial();
    EXPECT_EQ(acc.committedText(), c.joined);
    EXPECT_EQ(acc.currentPartial(), "");
  }
}

TEST(SpeechRecognitionSegmentAccumulatorTest, ThreeSegmentsKeepOrder) {
  SpeechRecognitionSegmentAccumulator acc("en-US", 16000);
  EXPECT_EQ(acc.updatePartial("one"), "one");
  EXPECT_EQ(acc.updatePartial("one two"), "one two");  // a partial replaces the previous one
  acc.commitCurrentPartial();
  acc.updatePartial("three");
  acc.commitCurrentPartial();
  EXPECT_EQ(acc.updatePartial("four"), "one two three four");
}

TEST(SpeechRecognitionSegmentAccumulatorTest, CommitIsIdempotentWithoutNewPartial) {
  SpeechRecognitionSegmentAccumulator acc("en-US", 16000);
  acc.updatePartial("Hello");
  acc.commitCurrentPartial();
  auto once = acc;
  acc.commitCurrentPartial();
  EXPECT_EQ(acc, once);
  EXPECT_EQ(acc.committedText(), "Hello");
}

TEST(SpeechRecognitionSegmentAccumulatorTest, EveryTextStaysWithinTheScalarBound) {
  // The committed text fills all but one scalar: the separator takes it, the partial is lost.
  SpeechRecognitionSegmentAccumulator acc("en-US", 16000);
  acc.updatePartial(std::string(15999, 'a'));
  acc.commitCurrentPartial();
  std::string joined = acc.updatePartial("bcdef");
  EXPECT_EQ(scalarCount(joined), 16000u);
  EXPECT_EQ(joined, std::string(15999, 'a') + " ");
  EXPECT_EQ(acc.currentPartial(), "bcdef");
  acc.commitCurrentPartial();
  EXPECT_EQ(acc.committedText(), joined);

  // The bound counts scalars, not bytes, and cuts a partial that is too long by itself.
  SpeechRecognitionSegmentAccumulator small("ja-JP", 3);
  EXPECT_EQ(small.updatePartial("日本語です"), "日本語");
  EXPECT_EQ(small.currentPartial(), "日本語");

  SpeechRecognitionSegmentAccumulator one("en-US", 0);
  EXPECT_EQ(one.updatePartial("😀ab"), "😀");
}

}  // namespace
}  // namespace kiv
