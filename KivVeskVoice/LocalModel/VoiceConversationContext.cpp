#include "KivVeskVoice/LocalModel/VoiceConversationContext.h"

#include "common/TextUnits.h"
#include "textcore/TextBoundaries.h"
#include "textcore/TextFolding.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace kiv {
namespace {

constexpr std::size_t kPairCharacters = 512;

bool isSimpleBreak(char32_t c) {
  auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
  return type == U_GCB_OTHER || type == U_GCB_CONTROL || type == U_GCB_CR || type == U_GCB_LF;
}

// A character belongs to a word when its first scalar is a letter or a number.
bool isWordScalar(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The shared comparison fold, one character at a time with a per-thread memo. Where every
// character breaks from its neighbours (no combining marks, joiners, jamo or emoji sequences)
// no character can change another in folding, so this equals folding the whole text; other
// text is folded whole. Returns whether each scalar of the result is a character of its own.
bool matchFold(std::string_view text, std::string& out) {
  struct Folded {
    std::string text;
    bool simple;
  };
  thread_local std::unordered_map<char32_t, Folded> memo;
  out.clear();
  bool simple = true;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t c = decodeScalar(text, i);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
      continue;
    }
    if (!isSimpleBreak(c)) {
      out = foldForComparison(text);
      return false;
    }
    auto it = memo.find(c);
    if (it == memo.end()) {
      Folded folded{foldForComparison(text.substr(start, i - start)), true};
      for (std::size_t k = 0; k < folded.text.size();) folded.simple &= isSimpleBreak(decodeScalar(folded.text, k));
      it = memo.emplace(c, std::move(folded)).first;
    }
    out += it->second.text;
    simple &= it->second.simple;
  }
  return simple;
}

// Finds the terms of folded texts: every word of two or more characters, and each pair of
// adjacent characters among a word's first 512. Buffers are kept between texts.
class TermScanner {
 public:
  // Calls f(term, firstScalar, secondScalar) for every term; a term may come more than once.
  template <class F>
  void scan(std::string_view text, F&& f) {
    folded_.clear();
    bool scalarsAreCharacters = matchFold(text, folded_);
    std::string_view folded = folded_;
    word_.clear();
    auto visit = [&](std::size_t start) {
      std::size_t at = start;
      char32_t first = decodeScalar(folded, at);
      if (isWordScalar(first)) {
        word_.push_back({start, first});
      } else {
        closeWord(folded, start, f);
      }
    };
    if (scalarsAreCharacters) {
      for (std::size_t i = 0; i < folded.size();) {
        visit(i);
        decodeScalar(folded, i);
      }
    } else {
      auto bounds = segmenter_.boundaries(folded);
      for (std::size_t k = 0; k + 1 < bounds.size(); ++k) visit(bounds[k]);
    }
    closeWord(folded, folded.size(), f);
  }

 private:
  struct Character {
    std::size_t start;
    char32_t first;  // first scalar
  };

  template <class F>
  void closeWord(std::string_view folded, std::size_t end, F& f) {
    std::size_t characters = word_.size();
    if (characters == 0) return;
    word_.push_back({end, 0});
    if (characters >= 2) f(folded.substr(word_[0].start, end - word_[0].start), word_[0].first, word_[1].first);
    std::size_t paired = std::min(characters, kPairCharacters);
    for (std::size_t i = 0; i + 1 < paired; ++i)
      f(folded.substr(word_[i].start, word_[i + 2].start - word_[i].start), word_[i].first, word_[i + 1].first);
    word_.clear();
  }

  std::string folded_;
  std::vector<Character> word_;
  GraphemeSegmenter segmenter_;
};

// A cheap first test before the exact lookup: terms are keyed by their first two scalars.
class PairFilter {
 public:
  void add(char32_t a, char32_t b) { bits_[index(a, b)] = true; }
  bool mayContain(char32_t a, char32_t b) const { return bits_[index(a, b)]; }

 private:
  static std::size_t index(char32_t a, char32_t b) {
    std::uint32_t h = (static_cast<std::uint32_t>(a) * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(b) * 0x85EBCA6Bu);
    return (h ^ (h >> 15)) & 0xFFFF;
  }
  std::vector<bool> bits_ = std::vector<bool>(0x10000);
};

std::string joinedTurnText(const VoiceConversationTurn& turn) {
  std::string text;
  text.reserve(turn.question.size() + 1 + turn.answer.size());
  text += turn.question;
  text += ' ';
  text += turn.answer;
  return text;
}

}  // namespace

std::set<std::string> VoiceConversationContext::searchTerms(std::string_view text) {
  std::set<std::string> terms;
  TermScanner().scan(text, [&](std::string_view term, char32_t, char32_t) { terms.emplace(term); });
  return terms;
}

std::string VoiceConversationContext::bytePrefix(std::string_view text, std::int64_t limit) {
  if (limit <= 0) return {};
  return std::string(prefixGraphemesWithinBytes(text, static_cast<std::size_t>(limit)));
}

VoiceConversationContext::Selection VoiceConversationContext::select(const VoiceConversation& conversation,
                                                                     std::string_view query, std::int64_t byteBudget) {
  const auto& turns = conversation.turns;
  const std::size_t recentStart = turns.size() > recentTurnCount ? turns.size() - recentTurnCount : 0;
  std::unordered_set<Uuid> recentIDs;
  for (std::size_t i = recentStart; i < turns.size(); ++i) recentIDs.insert(turns[i].id);

  // Older turns that share at least one term with the query, by score and then later first.
  struct Scored {
    std::size_t score;
    std::size_t number;
    const VoiceConversationTurn* turn;
  };
  std::vector<Scored> relevant;
  std::unordered_map<std::string, std::size_t> queryTerms;
  PairFilter filter;
  TermScanner scanner;
  scanner.scan(query, [&](std::string_view term, char32_t a, char32_t b) {
    queryTerms.emplace(term, queryTerms.size());
    filter.add(a, b);
  });
  if (!queryTerms.empty()) {
    std::unordered_map<std::string_view, std::size_t> termIndex(queryTerms.begin(), queryTerms.end());
    // Which older turn last counted each query term, so a term scores once per turn.
    std::vector<std::size_t> countedFor(queryTerms.size(), SIZE_MAX);
    std::size_t number = 0;
    for (const auto& turn : turns) {
      if (recentIDs.contains(turn.id)) continue;
      std::size_t score = 0;
      scanner.scan(joinedTurnText(turn), [&](std::string_view term, char32_t a, char32_t b) {
        if (!filter.mayContain(a, b)) return;
        auto it = termIndex.find(term);
        if (it == termIndex.end() || countedFor[it->second] == number) return;
        countedFor[it->second] = number;
        ++score;
      });
      if (score > 0) relevant.push_back({score, number, &turn});
      ++number;
    }
    std::sort(relevant.begin(), relevant.end(), [](const Scored& a, const Scored& b) {
      return a.score != b.score ? a.score > b.score : a.number > b.number;
    });
    if (relevant.size() > relevantTurnCount) relevant.resize(relevantTurnCount);
  }

  std::vector<const VoiceConversationTurn*> candidates;
  for (std::size_t i = turns.size(); i > recentStart; --i) candidates.push_back(&turns[i - 1]);
  for (const auto& scored : relevant) candidates.push_back(scored.turn);

  std::map<Uuid, std::string> excerpts;
  std::int64_t remaining = std::max<std::int64_t>(byteBudget, 0);
  for (const auto* turn : candidates) {
    if (excerptFloorBytes >= remaining) break;
    std::int64_t cap = std::min(remaining - excerptFixedBytes, excerptContentCapBytes);
    std::string question = bytePrefix(turn->question, cap / 2);
    std::string answer = bytePrefix(turn->answer, cap - static_cast<std::int64_t>(question.size()));
    std::string excerpt = "\nPAST USER: " + question + "\nPAST ASSISTANT: " + answer + "\n";
    remaining -= static_cast<std::int64_t>(excerpt.size());
    excerpts.emplace(turn->id, std::move(excerpt));
  }

  Selection selection;
  for (const auto& turn : turns) {
    // Each recorded excerpt is written once, so even repeated ids cannot break the budget.
    if (auto node = excerpts.extract(turn.id)) selection.text += node.mapped();
  }
  return selection;
}

}  // namespace kiv
