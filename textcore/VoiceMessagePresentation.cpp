#include "textcore/VoiceMessagePresentation.h"

#include <array>

#include "common/TextUnits.h"
#include "textcore/SafetyText.h"
#include "textcore/TextBoundaries.h"

namespace kiv {

namespace {

using safety_text::isWhitespaceOrNewline;
using safety_text::trimWhitespaceAndNewlines;

// Longer texts pass through untouched: they are not a chat message.
constexpr std::size_t kMaximumScalars = 16000;

struct EmojiCommand {
  std::string_view spoken;
  std::string_view emoji;
};

constexpr std::array<EmojiCommand, 8> kEmojiCommands{{
    {"笑顔の絵文字", "\U0001F60A"},
    {"ハートの絵文字", "\u2764\uFE0F"},
    {"拍手の絵文字", "\U0001F44F"},
    {"お辞儀の絵文字", "\U0001F647"},
    {"サムズアップの絵文字", "\U0001F44D"},
    {"涙の絵文字", "\U0001F622"},
    {"お祝いの絵文字", "\U0001F389"},
    {"キラキラの絵文字", "\u2728"},
}};

bool isEmojiTrimScalar(char32_t c) {
  switch (c) {
    case U'。': case U'、': case U',': case U'.': case U'！': case U'!':
      return true;
    default:
      return isWhitespaceOrNewline(c);
  }
}

bool overScalarBound(std::string_view text) {
  return prefixScalars(text, kMaximumScalars).size() < text.size();
}

// A quotation or a web address in the text makes a trailing command part of what was said.
bool holdsQuoteOrAddress(std::string_view text) {
  for (std::string_view marker : {"「", "『", "\"", "`", "http://", "https://"})
    if (text.find(marker) != std::string_view::npos) return true;
  return false;
}

std::string chatLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto bounds = graphemeBoundaries(text);
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    std::string_view ch = text.substr(bounds[i], bounds[i + 1] - bounds[i]);
    if (ch == "。" && depth == 0 && !quoted) {
      if (i + 2 < bounds.size()) {
        std::size_t pos = bounds[i + 1];
        if (!isNewlineScalar(decodeScalar(text, pos))) out += '\n';
      }
      continue;
    }
    out += ch;
    if (ch == "「" || ch == "『") {
      ++depth;
    } else if (ch == "」" || ch == "』") {
      if (depth > 0) --depth;
    } else if (ch == "\"" || ch == "`") {
      quoted = !quoted;
    }
  }
  return std::string(trimWhitespaceAndNewlines(out));
}

}  // namespace

VoiceMessageStyle VoiceMessagePresentation::resolvedStyle(VoiceMessageStyle style, bool lineOnly,
                                                          std::optional<std::string_view> bundleIdentifier) {
  if (!lineOnly) return style;
  return bundleIdentifier == "jp.naver.line.mac" ? style : VoiceMessageStyle::unchanged;
}

VoiceEmojiCommandExtraction VoiceMessagePresentation::extractEmojiCommand(std::string_view text, bool enabled) {
  VoiceEmojiCommandExtraction unchanged{std::string(text), std::nullopt};
  if (!enabled || overScalarBound(text)) return unchanged;
  std::string_view trimmed = trimScalars(text, isEmojiTrimScalar);
  GraphemeSegmenter segmenter;
  const auto bounds = segmenter.boundaries(trimmed);
  const std::size_t characters = bounds.size() - 1;
  for (const auto& command : kEmojiCommands) {
    // Compared character by character from the end, by canonical equivalence.
    std::size_t commandCharacters = segmenter.boundaries(command.spoken).size() - 1;
    if (commandCharacters > characters) continue;
    std::string_view head = trimmed.substr(0, bounds[characters - commandCharacters]);
    if (safety_text::nfc(trimmed.substr(head.size())) != safety_text::nfc(command.spoken)) continue;
    std::string_view remainder = trimScalars(head, isEmojiTrimScalar);
    if (holdsQuoteOrAddress(remainder)) return unchanged;
    return {std::string(remainder), std::string(command.emoji)};
  }
  return unchanged;
}

std::string VoiceMessagePresentation::apply(std::string_view text) const {
  if (overScalarBound(text)) return std::string(text);
  std::string styled = style == VoiceMessageStyle::chat ? chatLines(text) : std::string(text);
  if (!explicitEmoji) return styled;
  std::string out(trimWhitespaceAndNewlines(styled));
  out += *explicitEmoji;
  return out;
}

}  // namespace kiv
