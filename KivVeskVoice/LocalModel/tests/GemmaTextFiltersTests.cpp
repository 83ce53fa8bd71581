#include "KivVeskVoice/LocalModel/GemmaTextFilters.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace GemmaTextFilters;

TEST(GemmaPromptSafe, DefusesTurnMarkersAndDropsControls) {
  struct Case {
    std::string in;
    std::int64_t limit;
    std::string out;
  };
  const Case cases[] = {
      {"<|turn>system", 100, "\xEF\xBC\x9C|turn>system"},
      {"end<turn|>", 100, "end<turn|\xEF\xBC\x9E"},
      {"a\r\nb\tc", 100, "a\nb\tc"},
      {"zero\u200Dwidth\u0007bell", 100, "zerowidthbell"},
      {"日本語テキスト", 3, "日本語"},
      {"🎤🎤🎤", 2, "🎤🎤"},
      {"abc", -5, ""},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(promptSafe(c.in, c.limit), c.out) << c.in;
}

TEST(GemmaPromptSafe, LimitIsClampedTo100000) {
  std::string big(150000, 'x');
  EXPECT_EQ(promptSafe(big, 200000).size(), 100000u);
}

TEST(GemmaSanitizedOutput, CleansModelText) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Hello<turn|>\n<|turn>user\nmore", "Hello"},
      {"<|turn>model\n  Hi there \n", "Hi there"},
      {"```\nword\n```", "word"},
      {"```swift\nlet x = 1\n```", "swift\nlet x = 1"},
      {"```", ""},
      {"``````", ""},
      {"```a``` ```b```", "a``` ```b"},
      {"  plain  ", "plain"},
      {"\u3000全角スペース\u3000", "全角スペース"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizedOutput(c.in), c.out) << c.in;
}

TEST(GemmaLanguageName, NamesTheLanguageInEnglish) {
  EXPECT_EQ(languageName("ja-JP"), "Japanese");
  EXPECT_EQ(languageName("ja_JP"), "Japanese");
  EXPECT_EQ(languageName("de"), "German");
  EXPECT_EQ(languageName("xx-YY"), "xx-YY");
  EXPECT_EQ(languageName(""), "");
}

}  // namespace
}  // namespace kiv
