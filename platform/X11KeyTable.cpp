#include "platform/X11KeyTable.h"

#include <array>
#include <utility>

#include "platform/EventModifierFlags.h"

namespace kiv::X11KeyTable {

namespace {

namespace F = EventModifierFlags;

// evdev key code, virtual key code. Keys with no virtual counterpart are left out, and every
// virtual key appears once, so the table reads both ways.
constexpr std::pair<std::uint16_t, std::uint16_t> kKeys[] = {
    {1, 53},     // Escape
    {2, 18},     {3, 19},   {4, 20},   {5, 21},  {6, 23},  {7, 22},  {8, 26},  {9, 28},  {10, 25}, {11, 29},  // 1 to 0
    {12, 27},    // minus
    {13, 24},    // equal
    {14, 51},    // Backspace: Delete
    {15, 48},    // Tab
    {16, 12},    {17, 13},  {18, 14},  {19, 15}, {20, 17}, {21, 16}, {22, 32}, {23, 34}, {24, 31}, {25, 35},  // Q to P
    {26, 33},    // left bracket
    {27, 30},    // right bracket
    {28, 36},    // Return
    {29, 55},    // left Ctrl: Command
    {30, 0},     {31, 1},   {32, 2},   {33, 3},  {34, 5},  {35, 4},  {36, 38}, {37, 40}, {38, 37},  // A to L
    {39, 41},    // semicolon
    {40, 39},    // apostrophe
    {41, 50},    // grave
    {42, 56},    // left Shift
    {43, 42},    // backslash
    {44, 6},     {45, 7},   {46, 8},   {47, 9},  {48, 11}, {49, 45}, {50, 46},  // Z to M
    {51, 43},    // comma
    {52, 47},    // period
    {53, 44},    // slash
    {54, 60},    // right Shift
    {55, 67},    // keypad multiply
    {56, 58},    // left Alt: Option
    {57, 49},    // Space
    {58, 57},    // Caps Lock
    {59, 122},   {60, 120}, {61, 99},  {62, 118}, {63, 96}, {64, 97}, {65, 98}, {66, 100}, {67, 101}, {68, 109},  // F1 to F10
    {69, 71},    // Num Lock sits where the keypad's Clear key is
    {71, 89},    {72, 91},  {73, 92},  // keypad 7 8 9
    {74, 78},    // keypad minus
    {75, 86},    {76, 87},  {77, 88},  // keypad 4 5 6
    {78, 69},    // keypad plus
    {79, 83},    {80, 84},  {81, 85},  // keypad 1 2 3
    {82, 82},    // keypad 0
    {83, 65},    // keypad decimal
    {86, 10},    // the extra ISO key
    {87, 103},   // F11
    {88, 111},   // F12
    {89, 94},    // JIS underscore (ro)
    {92, 104},   // henkan: Kana
    {94, 102},   // muhenkan: Eisu
    {96, 76},    // keypad Enter
    {97, 54},    // right Ctrl: right Command
    {98, 75},    // keypad divide
    {100, 61},   // right Alt: right Option
    {102, 115},  // Home
    {103, 126},  // Up
    {104, 116},  // Page Up
    {105, 123},  // Left
    {106, 124},  // Right
    {107, 119},  // End
    {108, 125},  // Down
    {109, 121},  // Page Down
    {110, 114},  // Insert sits where Help is
    {111, 117},  // Delete: Forward Delete
    {113, 74},   // Mute
    {114, 73},   // Volume Down
    {115, 72},   // Volume Up
    {117, 81},   // keypad equal
    {121, 95},   // keypad comma
    {124, 93},   // JIS yen
    {125, 59},   // left Super: Control
    {126, 62},   // right Super: right Control
    {183, 105},  {184, 107}, {185, 113}, {186, 106}, {187, 64}, {188, 79}, {189, 80}, {190, 90},  // F13 to F20
};

constexpr std::uint32_t kEvdevOffset = 8;
constexpr std::int16_t kNone = -1;

struct Tables {
  std::array<std::int16_t, 256> toVirtual{};
  std::array<std::int16_t, 128> toX11{};
};

constexpr Tables makeTables() {
  Tables t;
  t.toVirtual.fill(kNone);
  t.toX11.fill(kNone);
  for (auto [evdev, vk] : kKeys) {
    t.toVirtual[evdev + kEvdevOffset] = static_cast<std::int16_t>(vk);
    t.toX11[vk] = static_cast<std::int16_t>(evdev + kEvdevOffset);
  }
  return t;
}

constexpr bool isOneToOne() {
  std::array<int, 256> seenX{};
  std::array<int, 128> seenVk{};
  for (auto [evdev, vk] : kKeys) {
    if (evdev + kEvdevOffset > 255 || vk > 127) return false;
    if (seenX[evdev + kEvdevOffset]++ || seenVk[vk]++) return false;
  }
  return true;
}
static_assert(isOneToOne(), "each X key and each virtual key appears once");

constexpr Tables kTables = makeTables();

struct ModifierBit {
  std::uint32_t x;
  std::uint64_t flag;
};
constexpr ModifierBit kModifiers[] = {
    {shiftMask, F::shift}, {lockMask, F::capsLock}, {controlMask, F::command}, {mod1Mask, F::option},
    {mod4Mask, F::control},
};

}  // namespace

std::optional<std::uint16_t> virtualKeyCode(std::uint32_t x11KeyCode) {
  if (x11KeyCode >= kTables.toVirtual.size() || kTables.toVirtual[x11KeyCode] == kNone) return std::nullopt;
  return static_cast<std::uint16_t>(kTables.toVirtual[x11KeyCode]);
}

std::optional<std::uint32_t> x11KeyCode(std::uint16_t virtualKeyCode) {
  if (virtualKeyCode >= kTables.toX11.size() || kTables.toX11[virtualKeyCode] == kNone) return std::nullopt;
  return static_cast<std::uint32_t>(kTables.toX11[virtualKeyCode]);
}

std::uint64_t modifierFlags(std::uint32_t xState) {
  std::uint64_t flags = 0;
  for (auto m : kModifiers) {
    if (xState & m.x) flags |= m.flag;
  }
  return flags;
}

std::uint32_t xModifierState(std::uint64_t flags) {
  std::uint32_t state = 0;
  for (auto m : kModifiers) {
    if (flags & m.flag) state |= m.x;
  }
  return state;
}

std::uint64_t modifierKeyFlags(std::uint16_t virtualKeyCode) {
  return F::ownFlag(virtualKeyCode) | F::deviceFlag(virtualKeyCode);
}

std::uint64_t flagsAfterKeyEvent(std::uint16_t virtualKeyCode, std::uint32_t xStateBefore, bool isPress) {
  std::uint64_t flags = modifierFlags(xStateBefore);
  std::uint64_t own = modifierKeyFlags(virtualKeyCode);
  return isPress ? flags | own : flags & ~own;
}

}  // namespace kiv::X11KeyTable
