// The text preference card counts Unicode scalars of whatever its owner holds, shows the example
// only for an empty text, and never reacts to the limit.
#include "KivVeskVoice/SharedViews/VoiceTextPreferenceSectionModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(VoiceTextPreferenceSectionModel, CountsScalarsOfEveryKindOfText) {
  struct Row {
    std::string name;
    std::string text;
    std::int64_t maximum;
    std::string counter;
    std::string spoken;
    bool showsPlaceholder;
  };
  const std::vector<Row> rows = {
      {"empty", "", 2000, "0 / 2000 scalars", "0 of 2000 Unicode scalars used", true},
      {"spaces", "   ", 2000, "3 / 2000 scalars", "3 of 2000 Unicode scalars used", false},
      {"line ends", "\n\r\n", 2000, "3 / 2000 scalars", "3 of 2000 Unicode scalars used", false},
      {"e and a combining acute", "e\u0301", 2000, "2 / 2000 scalars", "2 of 2000 Unicode scalars used", false},
      {"precomposed letter", "\u00E9", 2000, "1 / 2000 scalars", "1 of 2000 Unicode scalars used", false},
      {"flag of two regional indicators", "\U0001F1EF\U0001F1F5", 2000, "2 / 2000 scalars",
       "2 of 2000 Unicode scalars used", false},
      {"thumbs-up with a skin tone", "\U0001F44D\U0001F3FD", 2000, "2 / 2000 scalars",
       "2 of 2000 Unicode scalars used", false},
      {"Japanese", "集中モード", 4096, "5 / 4096 scalars", "5 of 4096 Unicode scalars used", false},
      // No grouping separator in either form, and nothing marks the overflow.
      {"over the maximum", repeat("a", 8200), 8192, "8200 / 8192 scalars", "8200 of 8192 Unicode scalars used",
       false},
      {"at the maximum", repeat("\u00E9", 4096), 4096, "4096 / 4096 scalars", "4096 of 4096 Unicode scalars used",
       false},
  };
  for (const auto& row : rows) {
    for (bool disabled : {false, true}) {
      const auto model = VoiceTextPreferenceSectionModel::make(row.text, row.maximum, disabled);
      EXPECT_EQ(model.counterText, row.counter) << row.name;
      EXPECT_EQ(model.counterAccessibilityLabel, row.spoken) << row.name;
      EXPECT_EQ(model.showsPlaceholder, row.showsPlaceholder) << row.name;
      // Disabling locks the editor only; the count stays.
      EXPECT_EQ(model.editorIsEnabled, !disabled) << row.name;
    }
  }
}

}  // namespace
}  // namespace kiv
