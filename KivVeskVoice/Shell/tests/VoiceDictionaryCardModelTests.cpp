// The Dictionary and input-behaviour cards: the line count of the dictionary texts, the custom
// instruction line and the fidelity choice with its polish status.
#include "KivVeskVoice/Shell/VoiceDictionaryCardModel.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

namespace R = VoiceContentRules;

TEST(DictionaryLineCount, CountsTheNonEmptyTrimmedLines) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t count;
  };
  const std::vector<Row> rows = {
      {"empty", "", 0},
      {"one line", "KivVoice", 1},
      {"line feed", "a\nb", 2},
      {"vertical tab", "a\vb", 2},
      {"form feed", "a\fb", 2},
      {"carriage return", "a\rb", 2},
      {"CR LF is one break", "a\r\nb\r\nc", 3},
      {"next line", "a\u0085b", 2},
      {"line separator", "a\u2028b", 2},
      {"paragraph separator", "a\u2029b", 2},
      {"blank lines", "\n\n\r\n\n", 0},
      {"space-only lines", " \n\t\n  \t ", 0},
      {"no-break and ideographic spaces only", "\u00A0\n\u3000\u3000\n\u202F\u2007", 0},
      {"padded with no-break and ideographic spaces", "\u00A0alpha\u3000\n\u3000beta", 2},
      {"trailing newline", "alpha\nbeta\n", 2},
      {"the example: alpha, empty, spaced beta, gamma after CR LF", "alpha\n\n  beta  \r\ngamma", 3},
      {"duplicates count twice", "KivVoice\nKivVoice\nKivVoice", 3},
      {"an invalid rule still counts", "=>\nfoo => bar", 2},
      {"zero-width space is content", "\u200B", 1},
      {"Japanese terms", "音声入力\n議事録\r\n", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(R::dictionaryLineCount(row.text), row.count);
  }
}

TEST(DictionaryLineCount, MalformedBytesCountAsContentAndNeverReadPastTheEnd) {
  EXPECT_EQ(R::dictionaryLineCount("\xFF\n\xE3\x81"), 2u);
  // Cut inside U+2028: the cut bytes are content, not the separator they would have begun.
  EXPECT_EQ(R::dictionaryLineCount(std::string_view("a\n\xE2\x80\xA8", 3)), 2u);
}

TEST(DictionaryCard, CountsTheTextsAndTellsWhetherAnInstructionIsActive) {
  VoiceContentInputs in;
  in.localeIdentifier = "en_US";
  in.personalDictionaryText = "KivVoice\nWhisper\n\n";
  in.replacementRulesText = "";
  for (std::string instruction : {"", "  \n\t", "\u3000\u00A0\r\n"}) {
    SCOPED_TRACE(instruction);
    in.customInstructionsText = instruction;
    const auto card = VoiceDictionaryCardModel::make(in);
    EXPECT_EQ(card.customInstruction.text, "No custom writing instruction");
    EXPECT_EQ(card.customInstruction.systemImage, "text.alignleft");
  }
  in.customInstructionsText = " Use short sentences. ";
  const auto card = VoiceDictionaryCardModel::make(in);
  EXPECT_EQ(card.customInstruction.text, "Custom writing instruction is active");
  EXPECT_EQ(card.metrics[0], (VoiceMetricTileModel{"Recognition terms", "2", "text.badge.plus"}));
  EXPECT_EQ(card.metrics[1], (VoiceMetricTileModel{"Replacement rules", "0", "arrow.left.arrow.right"}));
  EXPECT_EQ(card.editButton.text, "Edit dictionary & style");
}

TEST(DictionaryCard, LargeCountsAreGroupedInTheUsersLocale) {
  VoiceContentInputs in;
  std::string terms;
  for (int i = 0; i < 1234; ++i) terms += "term\n";
  in.personalDictionaryText = terms;
  in.localeIdentifier = "en_US";
  EXPECT_EQ(VoiceDictionaryCardModel::make(in).metrics[0].value, "1,234");
  in.localeIdentifier = "de_DE";
  EXPECT_EQ(VoiceDictionaryCardModel::make(in).metrics[0].value, "1.234");
}

TEST(InputConfigurationCard, SegmentsInDeclarationOrderDisabledWhileBusy) {
  VoiceContentInputs in;
  in.fidelityMode = VoiceFidelityMode::raw;
  auto card = VoiceInputConfigurationCardModel::make(in);
  EXPECT_EQ(card.fidelityLabel, "Fidelity");
  using S = VoiceInputConfigurationCardModel::Segment;
  EXPECT_EQ(card.segments, (std::vector<S>{{VoiceFidelityMode::raw, "Raw"},
                                           {VoiceFidelityMode::clean, "Fast"},
                                           {VoiceFidelityMode::polished, "Polished"}}));
  EXPECT_EQ(card.selectedMode, VoiceFidelityMode::raw);
  EXPECT_TRUE(card.fidelityIsEnabled);
  EXPECT_EQ(card.description, "Insert the recognized words as-is, except for explicit replacement rules you created.");
  in.isBusy = true;
  card = VoiceInputConfigurationCardModel::make(in);
  EXPECT_FALSE(card.fidelityIsEnabled);
  // The description stays while the choice is locked.
  EXPECT_FALSE(card.description.empty());
}

TEST(InputConfigurationCard, ThePolishLabelByModeAndAvailability) {
  struct Row {
    VoiceFidelityMode mode;
    bool available;
    std::optional<VoiceLabelModel> label;
  };
  const std::vector<Row> rows = {
      {VoiceFidelityMode::raw, true, std::nullopt},
      {VoiceFidelityMode::clean, false, std::nullopt},
      {VoiceFidelityMode::polished, true,
       VoiceLabelModel{"Gemma 4 \u00B7 E2B is ready.", "checkmark.shield.fill", VoiceColor::green}},
      {VoiceFidelityMode::polished, false,
       VoiceLabelModel{"On-device AI is unavailable; Clean will be used.", "exclamationmark.triangle",
                       VoiceColor::orange}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(rawValue(row.mode)) + (row.available ? " available" : " unavailable"));
    VoiceContentInputs in;
    in.fidelityMode = row.mode;
    in.isPolishAvailable = row.available;
    in.localAIEngineTitle = "Gemma 4 \u00B7 E2B";
    EXPECT_EQ(VoiceInputConfigurationCardModel::make(in).polishStatus, row.label);
  }
}

}  // namespace
}  // namespace kiv
