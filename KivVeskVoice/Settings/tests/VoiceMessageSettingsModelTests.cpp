#include "KivVeskVoice/Settings/VoiceMessageSettingsModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv {
namespace {

using MessageModel = VoiceMessageSettingsModel;
using Style = VoiceMessageStyle;
using F = VoiceFidelityMode;

TEST(VoiceMessageSettingsModel, ThePolishedHintRule) {
  struct Row {
    Style style;
    F fidelity;
    bool shown;
  };
  const std::vector<Row> rows = {
      {Style::unchanged, F::raw, false},     {Style::unchanged, F::clean, false}, {Style::unchanged, F::polished, false},
      {Style::chat, F::raw, true},           {Style::chat, F::clean, true},       {Style::chat, F::polished, false},
      {Style::business, F::raw, true},       {Style::business, F::clean, true},   {Style::business, F::polished, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MessageModel::showsPolishedHint(row.style, row.fidelity), row.shown);
    auto m = MessageModel::make({row.style, true, false, row.fidelity, false});
    EXPECT_EQ(m.polishedHint.has_value(), row.shown);
    if (m.polishedHint) {
      EXPECT_EQ(m.polishedHint->buttonTitle, "Use Polished for tone changes");
      EXPECT_EQ(m.polishedHint->note, "Polished can take longer. Keep Clean for fast formatting without AI rewriting.");
    }
  }
  EXPECT_EQ(MessageModel::hintFidelity, F::polished);
}

TEST(VoiceMessageSettingsModel, TextsOptionsAndTheBusyLock) {
  auto m = MessageModel::make({Style::chat, false, true, F::clean, true});
  EXPECT_EQ(m.heading, "Message style & emoji");
  EXPECT_EQ(m.pickerTitle, "Message style");
  EXPECT_EQ(m.options, (std::vector<MessageModel::Option>{{Style::unchanged, "Keep current style"},
                                                          {Style::chat, "Chat \u00B7 short lines"},
                                                          {Style::business, "Business \u00B7 polite"}}));
  EXPECT_EQ(m.messageStyle, Style::chat);
  EXPECT_EQ(m.lineOnlyTitle, "Apply message style only in LINE for Mac");
  EXPECT_FALSE(m.messageStyleLineOnly);
  EXPECT_EQ(m.styleNote,
            "Chat uses line breaks instead of Japanese full stops. Tone changes require Polished mode and an available "
            "local AI model. No messages are sent automatically.");
  EXPECT_EQ(m.emojiTitle, "Enable explicit Japanese emoji commands");
  EXPECT_TRUE(m.emojiCommandsEnabled);
  EXPECT_EQ(m.emojiNote,
            "End with 笑顔の絵文字 → 😊, ハートの絵文字 → ❤️, 拍手の絵文字 → 👏, お辞儀の絵文字 → 🙇, "
            "サムズアップの絵文字 → 👍, 涙の絵文字 → 😢, お祝いの絵文字 → 🎉, キラキラの絵文字 → ✨. Works "
            "independently of the LINE-only setting. No automatic emoji or LINE stickers.");
  EXPECT_FALSE(m.isEnabled);
  EXPECT_TRUE(MessageModel::make({}).isEnabled);
}

}  // namespace
}  // namespace kiv
