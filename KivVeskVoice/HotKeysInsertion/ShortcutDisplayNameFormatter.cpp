#include "KivVeskVoice/HotKeysInsertion/ShortcutDisplayNameFormatter.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string_view>
#include <utility>

#include "textcore/TextBoundaries.h"
#include "textcore/VoiceL10n.h"

namespace kiv::ShortcutDisplayNameFormatter {

namespace {

constexpr std::size_t kMaximumLabelUtf16Units = 8;

std::unordered_map<std::uint16_t, std::string> buildSemanticKeyLabels() {
  std::unordered_map<std::uint16_t, std::string> labels;
  labels.reserve(56);
  // Fixed names first: what a PC keyboard prints on the key at each position (Backspace where
  // Delete sits, Insert where Help sits, the JIS conversion keys where Eisu and Kana sit).
  const std::pair<std::uint16_t, std::string> fixed[] = {
      {49, VoiceL10n::format("Space")},     {36, VoiceL10n::format("Enter")},
      {48, VoiceL10n::format("Tab")},       {53, VoiceL10n::format("Escape")},
      {51, VoiceL10n::format("Backspace")}, {117, VoiceL10n::format("Delete")},
      {115, "Home"},                        {119, "End"},
      {116, "Page Up"},                     {121, "Page Down"},
      {123, "←"},                           {124, "→"},
      {126, "↑"},                           {125, "↓"},
      {114, "Insert"},                      {102, "無変換"},
      {104, "変換"},
  };
  for (const auto& [code, label] : fixed) labels.emplace(code, label);

  // Then the keypad. Its minus is the minus sign, not a hyphen.
  const std::pair<std::uint16_t, std::string> keypad[] = {
      {82, "0"}, {83, "1"}, {84, "2"}, {85, "3"}, {86, "4"}, {87, "5"},
      {88, "6"}, {89, "7"}, {91, "8"}, {92, "9"}, {65, "."}, {67, "×"},
      {69, "+"}, {75, "÷"}, {78, "−"}, {81, "="}, {95, ","}, {76, VoiceL10n::format("Enter")},
  };
  for (const auto& [code, symbol] : keypad) labels.emplace(code, VoiceL10n::format("Keypad %@", symbol));
  // Num Lock sits where the keypad's Clear key is.
  labels.emplace(71, VoiceL10n::format("Num Lock"));

  // Then F1 to F20, never localized.
  const std::uint16_t functionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                        103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
  int number = 1;
  for (std::uint16_t code : functionKeys) labels.emplace(code, "F" + std::to_string(number++));
  return labels;
}

// Control and format characters, white space and line breaks, unassigned code points (lone
// surrogates among them) and private use.
bool isUnusableInLabel(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
      return true;
    default:
      return u_isUWhiteSpace(c);
  }
}

bool isAscii(const icu::UnicodeString& s) {
  for (int32_t i = 0; i < s.length(); ++i) {
    if (s.charAt(i) >= 0x80) return false;
  }
  return true;
}

// Printable ASCII has one character per unit; anything else is segmented.
std::size_t characterCount(const icu::UnicodeString& s) {
  if (isAscii(s)) return static_cast<std::size_t>(s.length());
  thread_local GraphemeSegmenter segmenter;
  return segmenter.boundaries(s).size() - 1;
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

const std::vector<std::pair<VoiceShortcutModifiers, std::string>>& modifierKeyNames() {
  using M = VoiceShortcutModifiers;
  static const std::vector<std::pair<M, std::string>> names = {
      {M::command, VoiceL10n::format("Ctrl")},
      {M::option, VoiceL10n::format("Alt")},
      {M::shift, VoiceL10n::format("Shift")},
      {M::control, VoiceL10n::format("Super")},
  };
  return names;
}

const std::unordered_map<std::uint16_t, std::string>& semanticKeyLabels() {
  static const auto labels = buildSemanticKeyLabels();
  return labels;
}

std::optional<std::string> normalizedTranslatedLabel(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString composed = nfc->normalize(icu::UnicodeString::fromUTF8(*label), status);
  if (U_FAILURE(status) || composed.isEmpty()) return std::nullopt;
  if (static_cast<std::size_t>(composed.length()) > kMaximumLabelUtf16Units) return std::nullopt;
  for (int32_t i = 0; i < composed.length(); i = composed.moveIndex32(i, 1)) {
    if (isUnusableInLabel(composed.char32At(i))) return std::nullopt;
  }

  icu::UnicodeString upper(composed);
  upper.toUpper();  // the current (default) locale
  if (characterCount(upper) == characterCount(composed)) return toUtf8(upper);
  return toUtf8(composed);
}

std::string displayName(const VoicePushToTalkShortcut& shortcut, const std::optional<std::string>& translatedKeyLabel) {
  if (shortcut == VoicePushToTalkShortcut::defaultShortcut) return VoiceL10n::format("Right Command");

  // Each modifier by the name of the key pressed for it here, in one fixed order.
  std::string prefix;
  for (const auto& [modifier, name] : modifierKeyNames()) {
    if (shortcut.modifiers.contains(modifier)) prefix += name + "+";
  }

  std::string key;
  const auto& labels = semanticKeyLabels();
  if (auto it = labels.find(shortcut.keyCode); it != labels.end()) {
    key = it->second;
  } else if (auto cleaned = normalizedTranslatedLabel(translatedKeyLabel)) {
    key = std::move(*cleaned);
  } else {
    key = VoiceL10n::format("Key %d", static_cast<int>(shortcut.keyCode));
  }
  return prefix + key;
}

}  // namespace kiv::ShortcutDisplayNameFormatter
