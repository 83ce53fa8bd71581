#pragma once
// The message style of one dictation plus the emoji the user asked for by voice, applied to
// the final text just before it is inserted.
#include <optional>
#include <string>
#include <string_view>

#include "textcore/VoiceMessageStyle.h"

namespace kiv {

struct VoiceEmojiCommandExtraction {
  std::string text;
  std::optional<std::string> emoji;
  friend bool operator==(const VoiceEmojiCommandExtraction&, const VoiceEmojiCommandExtraction&) = default;
};

struct VoiceMessagePresentation {
  VoiceMessageStyle style = VoiceMessageStyle::unchanged;
  std::optional<std::string> explicitEmoji;

  // With `lineOnly`, the style applies only while the LINE messenger is frontmost.
  static VoiceMessageStyle resolvedStyle(VoiceMessageStyle style, bool lineOnly,
                                         std::optional<std::string_view> bundleIdentifier);

  // Strips a spoken emoji command from the end of the transcript. A transcript that quotes
  // something or holds a web address keeps the command as text.
  static VoiceEmojiCommandExtraction extractEmojiCommand(std::string_view text, bool enabled);

  std::string apply(std::string_view text) const;

  friend bool operator==(const VoiceMessagePresentation&, const VoiceMessagePresentation&) = default;
};

}  // namespace kiv
