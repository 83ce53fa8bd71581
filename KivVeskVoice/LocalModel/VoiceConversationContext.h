#pragma once
// Which past turns go with a new chat question: the most recent ones, then older ones that
// share words or character pairs with the question, cut to fit a byte budget. Deterministic.
#include "KivVeskVoice/LocalModel/VoiceConversation.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace kiv {

class VoiceConversationContext {
 public:
  struct Selection {
    std::string text;
    friend bool operator==(const Selection&, const Selection&) = default;
  };

  static constexpr std::size_t recentTurnCount = 6;
  static constexpr std::size_t relevantTurnCount = 4;
  // Labels and the closing line break of one excerpt.
  static constexpr std::int64_t excerptFixedBytes = 30;
  // No excerpt is started unless more than this remains.
  static constexpr std::int64_t excerptFloorBytes = 110;
  static constexpr std::int64_t excerptContentCapBytes = 1600;

  // The longest prefix of whole grapheme clusters within `limit` UTF-8 bytes; empty for a
  // limit of zero or less.
  static std::string bytePrefix(std::string_view text, std::int64_t limit);

  // Excerpts of `conversation`'s turns for `query`, oldest first, never longer than
  // `byteBudget` bytes (a negative budget counts as zero).
  static Selection select(const VoiceConversation& conversation, std::string_view query, std::int64_t byteBudget);

 private:
  friend struct VoiceConversationContextProbe;  // tests read the terms directly
  // Case-, accent- and width-folded words of two or more characters, and every pair of
  // adjacent characters among each word's first 512.
  static std::set<std::string> searchTerms(std::string_view text);
};

}  // namespace kiv
