#include "KivVeskVoice/HotKeysInsertion/ShortcutDisplayNameFormatter.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <optional>
#include <string>

#include "KivVeskVoice/HotKeysInsertion/TISKeyboardLayoutTranslator.h"
#include "platform/sim/SimulatedKeyboardLayout.h"

namespace kiv {
namespace {

using M = VoiceShortcutModifiers;
using Layout = SimulatedKeyboardLayout::Layout;
namespace Formatter = ShortcutDisplayNameFormatter;

// What the recorder and the session show: the layout's label for every shortcut but the
// default.
std::string shown(const VoicePushToTalkShortcut& shortcut, const KeyboardLayout& layout) {
  TISKeyboardLayoutTranslator translator(layout);
  return Formatter::displayName(shortcut, translator.unmodifiedLabel(shortcut.keyCode));
}

TEST(ShortcutDisplayNameFormatterTest, NamesOnSimulatedLayouts) {
  struct Case {
    const char* name;
    Layout layout;
    VoicePushToTalkShortcut shortcut;
    const char* expected;
  };
  const Case cases[] = {
      {"default on US", Layout::us, VoicePushToTalkShortcut::defaultShortcut, "Right Command"},
      {"default on French", Layout::french, VoicePushToTalkShortcut::defaultShortcut, "Right Command"},
      {"default with no layout", Layout::none, VoicePushToTalkShortcut::defaultShortcut, "Right Command"},
      {"Option-Space", Layout::us, {49, M::option}, "Alt+Space"},
      {"all four modifiers in their order", Layout::us, {96, M::allowed}, "Ctrl+Alt+Shift+Super+F5"},
      {"Command-Shift reads Ctrl first", Layout::us, {0, {M::command, M::shift}}, "Ctrl+Shift+A"},
      {"F13 alone", Layout::us, {105, M{}}, "F13"},
      {"F1 alone, its private-use glyph unused", Layout::us, {122, M{}}, "F1"},
      {"F20", Layout::french, {90, M::shift}, "Shift+F20"},
      {"keypad 5", Layout::us, {87, M::command}, "Ctrl+Keypad 5"},
      {"keypad minus is the minus sign", Layout::us, {78, M::command}, "Ctrl+Keypad \u2212"},
      {"keypad Enter", Layout::us, {76, M::control}, "Super+Keypad Enter"},
      {"Num Lock where keypad Clear sits", Layout::us, {71, M::control}, "Super+Num Lock"},
      {"Delete where Forward Delete sits", Layout::us, {117, M::option}, "Alt+Delete"},
      {"arrow", Layout::us, {126, M::control}, "Super+↑"},
      {"A on US", Layout::us, {0, M::command}, "Ctrl+A"},
      {"the same key on French", Layout::french, {0, M::command}, "Ctrl+Q"},
      {"French accented letter upper-cased", Layout::french, {19, M::command}, "Ctrl+É"},
      {"French dead key types itself", Layout::french, {33, M::command}, "Ctrl+^"},
      {"Dvorak", Layout::usDvorak, {47, M::command}, "Ctrl+V"},
      {"no layout falls back to the key number", Layout::none, {0, M::command}, "Ctrl+Key 0"},
      {"Escape with a modifier", Layout::us, {53, M::command}, "Ctrl+Escape"},
      {"unsupported modifier bits add no name", Layout::us, {0, M(std::uint8_t{0x18})}, "Ctrl+A"},
      {"Backspace where Delete sits", Layout::us, {51, M::command}, "Ctrl+Backspace"},
      {"Enter where Return sits", Layout::us, {36, M::option}, "Alt+Enter"},
      {"Insert where Help sits", Layout::us, {114, M::command}, "Ctrl+Insert"},
      {"JIS conversion keys", Layout::us, {104, M::shift}, "Shift+変換"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedKeyboardLayout layout(c.layout);
    EXPECT_EQ(shown(c.shortcut, layout), c.expected);
  }
}

TEST(ShortcutDisplayNameFormatterTest, UnusableLayoutLabelsFallBackToTheKeyNumber) {
  struct Case {
    const char* name;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {"blank", " "},
      {"no-break space", "\u00A0"},
      {"empty", ""},
      {"control character", "\x1b"},
      {"line break inside", "a\nb"},
      {"zero-width joiner", "a\u200Db"},
      {"private-use glyph", "\uF704"},
      {"supplementary private use", "\U000F0001"},
      {"unassigned code point", "\U000E0080"},
      {"nine UTF-16 units", "abcdefghi"},
      {"five emoji are ten UTF-16 units", "😀😀😀😀😀"},
      {"absent", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Formatter::normalizedTranslatedLabel(c.label), std::nullopt);
    EXPECT_EQ(Formatter::displayName({50, M::command}, c.label), "Ctrl+Key 50");
  }

  // The same through a layout that hands out such a label.
  SimulatedKeyboardLayout layout(Layout::us);
  layout.replaceLabel(50, "\uF8FF");
  EXPECT_EQ(shown({50, M::command}, layout), "Ctrl+Key 50");
  layout.replaceLabel(50, " ");
  EXPECT_EQ(shown({50, M::command}, layout), "Ctrl+Key 50");
}

TEST(ShortcutDisplayNameFormatterTest, LabelsAreComposedAndUpperCasedOnlyWhenTheCountHolds) {
  struct Case {
    const char* name;
    std::string label;
    std::string expected;
  };
  const Case cases[] = {
      {"ASCII letter", "q", "Q"},
      {"decomposed e-acute is composed first", "e\u0301", "É"},
      {"eight units is the limit", "abcdefgh", "ABCDEFGH"},
      {"sharp s would become SS", "ß", "ß"},
      {"ligature fi would become FI", "ﬁ", "ﬁ"},
      {"n-apostrophe would become two characters", "ŉ", "ŉ"},
      {"symbols stay", "§", "§"},
      {"kana has no case", "か", "か"},
      {"emoji stays one character", "😀", "😀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Formatter::normalizedTranslatedLabel(c.label), c.expected);
  }

  SimulatedKeyboardLayout layout(Layout::us);
  layout.replaceLabel(50, "ß");
  EXPECT_EQ(shown({50, M::command}, layout), "Ctrl+ß");
}

TEST(ShortcutDisplayNameFormatterTest, UpperCasingFollowsTheCurrentLocale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale saved = icu::Locale::getDefault();
  icu::Locale::setDefault(icu::Locale("tr_TR"), status);
  auto turkish = Formatter::normalizedTranslatedLabel(std::string("i"));
  icu::Locale::setDefault(saved, status);
  EXPECT_EQ(turkish, "İ");
  EXPECT_EQ(Formatter::normalizedTranslatedLabel(std::string("i")), "I");
}

TEST(ShortcutDisplayNameFormatterTest, SemanticTableHoldsEveryNamedKey) {
  const auto& labels = Formatter::semanticKeyLabels();
  EXPECT_EQ(labels.size(), 56u);
  // Every function key is named, and no key name comes from a layout label.
  for (auto code : VoicePushToTalkShortcut::functionKeyCodes()) EXPECT_TRUE(labels.contains(code)) << code;
  // Each key by what a PC keyboard prints at its position, not the Mac key that sits there.
  const std::pair<std::uint16_t, const char*> linuxNames[] = {
      {51, "Backspace"}, {117, "Delete"},   {36, "Enter"},         {76, "Keypad Enter"},
      {114, "Insert"},   {71, "Num Lock"},  {102, "無変換"},        {104, "変換"},
      {49, "Space"},     {53, "Escape"},    {48, "Tab"},           {115, "Home"},
  };
  for (const auto& [code, name] : linuxNames) EXPECT_EQ(labels.at(code), name) << code;
  // The modifiers by the keys pressed for them here, in the order they are written.
  EXPECT_EQ(Formatter::modifierKeyNames(),
            (std::vector<std::pair<M, std::string>>{
                {M::command, "Ctrl"}, {M::option, "Alt"}, {M::shift, "Shift"}, {M::control, "Super"}}));
  EXPECT_EQ(labels.at(67), "Keypad ×");
  EXPECT_EQ(labels.at(75), "Keypad ÷");
  EXPECT_EQ(labels.at(95), "Keypad ,");
  EXPECT_FALSE(labels.contains(0));
  EXPECT_FALSE(labels.contains(50));
}

}  // namespace
}  // namespace kiv
