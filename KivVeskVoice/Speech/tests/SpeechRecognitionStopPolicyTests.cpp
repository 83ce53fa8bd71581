#include "KivVeskVoice/Speech/SpeechRecognitionStopPolicy.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(SpeechRecognitionStopPolicyTest, ShortWaitOnlyAfterASentenceEnd) {
  using std::chrono::milliseconds;
  struct Case {
    const char* text;
    const char* locale;
    milliseconds timeout;
  };
  const milliseconds shortWait{700}, longWait{3000};
  const Case cases[] = {
      {"Thanks.", "en-US", shortWait},
      {"Really?  ", "en-US", shortWait},
      {"\n\tOK!\n", "en-US", shortWait},
      {"Wait!)", "en-US", shortWait},
      {"She said \u201CYes.\u201D", "en-US", shortWait},
      {"It's done.\u2019]\u3011", "en-US", shortWait},      // several closing marks in a row
      {"\u300C\u306F\u3044\u3002\u300D", "zh-CN", shortWait},  // 「はい。」
      {"\u306F\u3044\uFF01", "zh-CN", shortWait},
      {"\u300C\u306F\u3044\u3002\u300D", "ja-JP", longWait},   // Japanese always waits
      {"Thanks.", "ja_JP", longWait},
      {"Hello world", "en-US", longWait},
      {"", "en-US", longWait},
      {"   ", "en-US", longWait},
      {")]", "en-US", longWait},                               // nothing left after the closers
      {"Stop.\u0301", "en-US", longWait},                      // the mark carries a combining accent
      {"Stop. x", "en-US", longWait},
      {"Thanks.", "", shortWait},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SpeechRecognitionStopPolicy::finalizationTimeout(c.text, c.locale), c.timeout)
        << "\"" << c.text << "\" " << c.locale;
}

}  // namespace
}  // namespace kiv
