#include "platform/sim/SimulatedKeyboardLayout.h"

#include <array>
#include <string_view>

#include "common/TextUnits.h"

namespace kiv {

namespace {

using Table = std::array<std::string_view, 128>;

// Keys that type the same thing in all three layouts: control characters, the keypad, and the
// private-use glyphs of function, arrow and editing keys.
constexpr Table commonKeys() {
  Table t{};
  t[36] = "\r";
  t[48] = "\t";
  t[49] = " ";
  t[51] = "\x08";
  t[53] = "\x1b";
  t[76] = "\x03";
  t[117] = "\x7f";
  t[82] = "0", t[83] = "1", t[84] = "2", t[85] = "3", t[86] = "4", t[87] = "5", t[88] = "6", t[89] = "7";
  t[91] = "8", t[92] = "9", t[65] = ".", t[67] = "*", t[69] = "+", t[75] = "/", t[78] = "-", t[81] = "=";
  t[71] = "\uF739";  // Clear
  t[126] = "\uF700", t[125] = "\uF701", t[123] = "\uF702", t[124] = "\uF703";
  t[115] = "\uF729", t[119] = "\uF72B", t[116] = "\uF72C", t[121] = "\uF72D", t[114] = "\uF746";
  // F1 to F20.
  t[122] = "\uF704", t[120] = "\uF705", t[99] = "\uF706", t[118] = "\uF707", t[96] = "\uF708";
  t[97] = "\uF709", t[98] = "\uF70A", t[100] = "\uF70B", t[101] = "\uF70C", t[109] = "\uF70D";
  t[103] = "\uF70E", t[111] = "\uF70F", t[105] = "\uF710", t[107] = "\uF711", t[113] = "\uF712";
  t[106] = "\uF713", t[64] = "\uF714", t[79] = "\uF715", t[80] = "\uF716", t[90] = "\uF717";
  return t;
}

// Character keys by position: the key codes in US order (A S D F H G Z X C V § B Q W E R Y T
// 1 2 3 4 6 5 = 9 7 - 8 0 ] O U [ I P, then L J ' K ; \ , / N M . and `).
constexpr std::uint16_t kCharacterKeys[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                            18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
                                            37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 50};

constexpr Table layoutTable(const std::string_view (&characters)[std::size(kCharacterKeys)]) {
  Table t = commonKeys();
  for (std::size_t i = 0; i < std::size(kCharacterKeys); ++i) t[kCharacterKeys[i]] = characters[i];
  return t;
}

constexpr std::string_view kUs[] = {"a", "s", "d", "f", "h", "g", "z", "x", "c", "v", "§", "b", "q", "w", "e", "r",
                                    "y", "t", "1", "2", "3", "4", "6", "5", "=", "9", "7", "-", "8", "0", "]", "o",
                                    "u", "[", "i", "p", "l", "j", "'", "k", ";", "\\", ",", "/", "n", "m", ".", "`"};
// French: letters A, Z, W and M move, the digits need Shift, and ^ is a dead key that types
// itself when no other key follows.
constexpr std::string_view kFrench[] = {"q", "s", "d", "f", "h", "g", "w", "x", "c", "v", "@", "b", "a", "z", "e", "r",
                                        "y", "t", "&", "é", "\"", "'", "§", "(", "-", "ç", "è", ")", "!", "à", "$", "o",
                                        "u", "^", "i", "p", "l", "j", "ù", "k", "m", "`", ";", "=", "n", ",", ":", "<"};
constexpr std::string_view kDvorak[] = {"a", "o", "e", "u", "d", "i", ";", "q", "j", "k", "§", "x", "'", ",", ".", "p",
                                        "f", "y", "1", "2", "3", "4", "6", "5", "]", "9", "7", "[", "8", "0", "=", "r",
                                        "g", "/", "c", "l", "n", "h", "-", "t", "s", "\\", "w", "z", "b", "m", "v", "`"};

constexpr Table kUsTable = layoutTable(kUs);
constexpr Table kFrenchTable = layoutTable(kFrench);
constexpr Table kDvorakTable = layoutTable(kDvorak);

const Table* tableFor(SimulatedKeyboardLayout::Layout layout) {
  switch (layout) {
    case SimulatedKeyboardLayout::Layout::us:
      return &kUsTable;
    case SimulatedKeyboardLayout::Layout::french:
      return &kFrenchTable;
    case SimulatedKeyboardLayout::Layout::usDvorak:
      return &kDvorakTable;
    case SimulatedKeyboardLayout::Layout::none:
      return nullptr;
  }
  return nullptr;
}

constexpr std::size_t kMaximumUtf16Units = 8;

}  // namespace

void SimulatedKeyboardLayout::select(Layout layout) {
  layout_ = layout;
  replaced_.clear();
  selectionChanged_.emit();
}

void SimulatedKeyboardLayout::replaceLabel(std::uint16_t virtualKeyCode, std::optional<std::string> text) {
  replaced_[virtualKeyCode] = std::move(text);
}

std::optional<std::string> SimulatedKeyboardLayout::translateUnmodified(std::uint16_t virtualKeyCode) const {
  const Table* table = tableFor(layout_);
  if (!table) return std::nullopt;
  std::string text;
  if (auto it = replaced_.find(virtualKeyCode); it != replaced_.end()) {
    if (!it->second) return std::nullopt;
    text = *it->second;
  } else if (virtualKeyCode < table->size()) {
    text = std::string((*table)[virtualKeyCode]);
  }
  if (text.empty() || utf16Count(text) > kMaximumUtf16Units) return std::nullopt;
  return text;
}

}  // namespace kiv
