#include "textcore/JapanesePunctuation.h"

#include "textcore/JapaneseEndings.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kiv {
namespace {

// Marks that end a sentence, full-width and ASCII. (The rewrite check splits sentences at the
// full-width marks only; the two rules differ on purpose.)
constexpr std::u32string_view kSentenceFinalMarks = U"。！？.!?";
// Closing brackets a sentence's final mark goes before; angle brackets count here, unlike in the
// rewrite check's set.
constexpr std::u32string_view kClosingBrackets = U"」』）)】]〉》";

// A phrase the walks look for at every position: most positions already differ in the first
// character, which is compared inline before the whole phrase.
struct Phrase {
  explicit Phrase(std::string_view text) : units(cleanupUnitsOf(text)), first(units.at(0).soleScalar()) {}
  bool isAt(const CleanupUnits& text, std::size_t i) const {
    return i < text.size() && text[i].is(first) && matchesAt(text, i, units);
  }
  std::size_t size() const { return units.size(); }

  CleanupUnits units;
  char32_t first;
};

// Units [begin, end) end with `phrase`, every matched unit unprotected.
bool endsWith(const CleanupUnits& units, std::size_t begin, std::size_t end, const CleanupUnits& phrase) {
  return end - begin >= phrase.size() && matchesAt(units, end - phrase.size(), phrase);
}

// A table of phrases as unit lists, made once. Spoken punctuation names are candidates at
// every position of a text made of them, and each is judged against these tables: the first
// and last characters of the phrases let most positions be refused with one comparison.
template <std::size_t N>
class PhraseTable {
 public:
  explicit PhraseTable(const std::array<std::string_view, N>& phrases) {
    for (std::size_t i = 0; i < N; ++i) {
      phrases_[i] = cleanupUnitsOf(phrases[i]);
      const char32_t first = phrases_[i].front().soleScalar(), last = phrases_[i].back().soleScalar();
      // A character written with several scalars has no one scalar to look for.
      filtered_ = filtered_ && first != 0 && last != 0;
      firsts_.push_back(first);
      lasts_.push_back(last);
    }
  }

  // Units [begin, end) end with one of the phrases, every matched unit unprotected.
  bool endsAny(const CleanupUnits& units, std::size_t begin, std::size_t end) const {
    if (end <= begin || (filtered_ && !units[end - 1].isIn(lasts_))) return false;
    for (const auto& phrase : phrases_) {
      if (endsWith(units, begin, end, phrase)) return true;
    }
    return false;
  }

  // One of the phrases starts at `k` and fits in the next `window` units; protection is not
  // asked about.
  bool startsAnyWithin(const CleanupUnits& units, std::size_t k, std::size_t window) const {
    if (k >= units.size() || (filtered_ && !units[k].isIn(firsts_))) return false;
    for (const auto& phrase : phrases_) {
      if (phrase.size() <= window && matchesAt(units, k, phrase, false)) return true;
    }
    return false;
  }

 private:
  std::array<CleanupUnits, N> phrases_;
  std::u32string firsts_, lasts_;
  bool filtered_ = true;
};

struct PunctuationCommand {
  Phrase spoken;
  CleanupUnit mark;
};

const std::vector<PunctuationCommand>& punctuationCommands() {
  static const std::vector<PunctuationCommand> commands = [] {
    const std::pair<std::string_view, std::string_view> table[] = {
        {"エクスクラメーションマーク", "！"}, {"クエスチョンマーク", "？"}, {"びっくりマーク", "！"},
        {"はてなマーク", "？"}, {"感嘆符", "！"}, {"疑問符", "？"}, {"句点", "。"},
    };
    std::vector<PunctuationCommand> out;
    for (const auto& [spoken, mark] : table) out.push_back({Phrase(spoken), CleanupUnit(mark)});
    return out;
  }();
  return commands;
}

// Words after a punctuation name that show it is talked about, not asked for.
const PhraseTable<25>& continuations() {
  static const PhraseTable<25> table({"という", "と呼", "の使い", "の位置", "の意味", "を入力", "を付け", "を使", "を示",
                                      "について", "が", "は", "を", "に", "の", "と", "で", "へ", "も", "や", "です",
                                      "でした", "だ", "なら", "って"});
  return table;
}

// Short utterances that are finished sentences on their own.
const PhraseTable<7>& highConfidenceWords() {
  static const PhraseTable<7> table({"こんにちは", "ありがとう", "やった", "すごい", "最高", "よし", "了解"});
  return table;
}

const PhraseTable<16>& questionEndings() {
  static const PhraseTable<16> table(japanese_endings::questionEndings);
  return table;
}

const PhraseTable<15>& sentenceEndings() {
  static const PhraseTable<15> table(japanese_endings::declarativeEndings);
  return table;
}

bool isUnprotectedIn(const CleanupUnit& unit, std::u32string_view set) {
  return !unit.isProtected() && unit.isIn(set);
}


// The end of [begin, end) without its trailing unprotected closing brackets.
std::size_t trimmingJapaneseClosingPunctuation(const CleanupUnits& units, std::size_t begin, std::size_t end) {
  while (end > begin && isUnprotectedIn(units[end - 1], kClosingBrackets)) --end;
  return end;
}

bool hasJapaneseQuestionEnding(const CleanupUnits& units, std::size_t begin, std::size_t end) {
  return questionEndings().endsAny(units, begin, trimmingJapaneseClosingPunctuation(units, begin, end));
}

bool hasJapaneseSentenceEnding(const CleanupUnits& units, std::size_t begin, std::size_t end) {
  return sentenceEndings().endsAny(units, begin, trimmingJapaneseClosingPunctuation(units, begin, end));
}

// Start of the sentence that ends at `end`: just after the last unprotected sentence-final mark
// before it, or the start of the text.
std::size_t sentenceStart(const CleanupUnits& units, std::size_t end) {
  while (end > 0 && !isUnprotectedIn(units[end - 1], kSentenceFinalMarks)) --end;
  return end;
}

// What lies before a position of the input: whether it is inside 「…」, “…” or an open ASCII
// quotation (counting only unprotected marks; a closing mark with nothing open is ignored), and
// where its sentence starts. The command walk only moves forward, so the state is carried along
// instead of rereading the text before every candidate.
class TextBefore {
 public:
  explicit TextBefore(const CleanupUnits& units) : units_(units) {}

  void advanceTo(std::size_t index) {
    for (; position_ < index && position_ < units_.size(); ++position_) {
      const CleanupUnit& u = units_[position_];
      if (u.isProtected()) continue;
      if (u.is(U'「') || u.is(U'『')) ++brackets_;
      if ((u.is(U'」') || u.is(U'』')) && brackets_ > 0) --brackets_;
      if (u.is(U'\u201C')) ++curly_;
      if (u.is(U'\u201D') && curly_ > 0) --curly_;
      if (u.is(U'"')) openStraight_ = !openStraight_;
      if (u.isIn(kSentenceFinalMarks)) sentenceStart_ = position_ + 1;
    }
  }

  bool isInsideQuotedText() const { return brackets_ > 0 || curly_ > 0 || openStraight_; }
  // Just after the last unprotected sentence-final mark, or 0.
  std::size_t sentenceStart() const { return sentenceStart_; }

 private:
  const CleanupUnits& units_;
  std::size_t position_ = 0;
  std::size_t sentenceStart_ = 0;
  int brackets_ = 0, curly_ = 0;
  bool openStraight_ = false;
};

// The text before the command is a finished sentence, so a punctuation name after it is meant.
bool hasHighConfidenceCommandSource(const CleanupUnits& units, std::size_t commandStart, const TextBefore& before) {
  if (commandStart < 1) return false;
  const std::size_t start = before.sentenceStart();
  return hasJapaneseQuestionEnding(units, start, commandStart) ||
         hasJapaneseSentenceEnding(units, start, commandStart) ||
         highConfidenceWords().endsAny(units, start, commandStart);
}

// The spoken phrase names the mark instead of asking for it.
bool isLiteralPunctuationName(const CleanupUnits& units, std::size_t commandStart, std::size_t commandEnd,
                              const TextBefore& before) {
  if (before.isInsideQuotedText()) return true;
  std::size_t k = commandEnd;
  while (k < units.size() && !units[k].isProtected() && units[k].isWhitespace()) ++k;
  if (k < units.size() && !units[k].isProtected()) {
    // The continuation is read from the next twelve characters at most.
    if (continuations().startsAnyWithin(units, k, std::min<std::size_t>(12, units.size() - k))) return true;
  }
  if (commandStart == 0) return commandEnd != units.size();
  return !hasHighConfidenceCommandSource(units, commandStart, before);
}

// Where the text goes on after a spoken command, or nothing when the phrase stays as text; `before`
// stands at the command. A mark the recognizer wrote after the command is absorbed; white space before the next
// text is dropped.
std::optional<std::size_t> explicitPunctuationBoundaryEnd(const CleanupUnits& units, std::size_t commandStart,
                                                          std::size_t commandEnd, const TextBefore& before) {
  if (isLiteralPunctuationName(units, commandStart, commandEnd, before)) return std::nullopt;
  for (std::size_t k = commandEnd; k < units.size(); ++k) {
    const CleanupUnit& u = units[k];
    if (u.isProtected()) return std::nullopt;
    if (u.isWhitespace()) continue;
    return u.isIn(kSentenceFinalMarks) ? k + 1 : k;
  }
  return units.size();
}

CleanupUnits replacingUnprotectedOccurrences(CleanupUnits units, const Phrase& source,
                                             const CleanupUnits& replacement) {
  if (units.size() < source.size()) return units;
  // Most texts hold no occurrence: find the first before building anything.
  std::size_t first = 0;
  while (first < units.size() && !source.isAt(units, first)) ++first;
  if (first == units.size()) return units;
  CleanupUnits out = CleanupUnitBuffers::take();
  out.reserve(units.size() + replacement.size());
  std::move(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(first), std::back_inserter(out));
  for (std::size_t i = first; i < units.size();) {
    if (source.isAt(units, i)) {
      out.insert(out.end(), replacement.begin(), replacement.end());
      i += source.size();
    } else {
      out.push_back(std::move(units[i++]));
    }
  }
  CleanupUnitBuffers::give(std::move(units));
  return out;
}

bool hasUnprotectedSuffix(const CleanupUnits& units, const CleanupUnits& suffix) {
  return endsWith(units, 0, units.size(), suffix);
}

CleanupUnits replacingUnprotectedSuffix(CleanupUnits units, const CleanupUnits& suffix,
                                        const CleanupUnits& replacement) {
  if (!hasUnprotectedSuffix(units, suffix)) return units;
  units.erase(units.end() - static_cast<std::ptrdiff_t>(suffix.size()), units.end());
  units.insert(units.end(), replacement.begin(), replacement.end());
  return units;
}

CleanupUnits replacingEntireUnprotectedText(CleanupUnits units, const CleanupUnits& exact,
                                            const CleanupUnits& replacement) {
  if (units.size() != exact.size() || !matchesAt(units, 0, exact)) return units;
  return replacement;
}

// A sentence with a question ending gets a question mark; an unterminated last sentence with a
// known ending gets its mark, before any closing brackets.
CleanupUnits repairJapaneseSentencePunctuation(CleanupUnits units) {
  static const CleanupUnit question("？"), fullStop("。");
  std::size_t start = 0;
  for (std::size_t k = 0; k < units.size(); ++k) {
    if (!isUnprotectedIn(units[k], kSentenceFinalMarks)) continue;
    if (units[k].is(U'。') && hasJapaneseQuestionEnding(units, start, k)) units[k] = question;
    start = k + 1;
  }

  const std::size_t j = trimmingJapaneseClosingPunctuation(units, 0, units.size());
  if (j == 0) return units;
  if (isUnprotectedIn(units[j - 1], kSentenceFinalMarks)) return units;
  const std::size_t last = sentenceStart(units, j - 1);
  if (hasJapaneseQuestionEnding(units, last, j)) {
    units.insert(units.begin() + static_cast<std::ptrdiff_t>(j), question);
  } else if (hasJapaneseSentenceEnding(units, last, j)) {
    units.insert(units.begin() + static_cast<std::ptrdiff_t>(j), fullStop);
  }
  return units;
}

}  // namespace

CleanupUnits canonicalizeJapanesePunctuation(CleanupUnits units) {
  static const CleanupUnit comma("、"), fullStop("。"), exclamation("！"), question("？");
  for (auto& unit : units) {
    if (unit.isProtected()) continue;
    switch (unit.soleScalar()) {
      case U',': unit = comma; break;
      case U'.': unit = fullStop; break;
      case U'!': unit = exclamation; break;
      case U'?': unit = question; break;
      default: break;
    }
  }
  return units;
}

CleanupUnits demoteImplicitTerminalJapaneseExclamation(CleanupUnits units) {
  for (std::size_t k = units.size(); k > 0; --k) {
    CleanupUnit& unit = units[k - 1];
    if (unit.isProtected()) break;
    if (unit.isIn(kClosingBrackets)) continue;
    if (unit.is(U'！')) unit = CleanupUnit("。");
    break;
  }
  return units;
}

CleanupUnits applyExplicitJapanesePunctuationCommands(CleanupUnits units) {
  const auto& commands = punctuationCommands();
  CleanupUnits out = CleanupUnitBuffers::take();
  out.reserve(units.size());
  // Units before `i` may be moved out once `before` has read them; the tests of a candidate
  // read only what lies after it.
  TextBefore before(units);
  for (std::size_t i = 0; i < units.size();) {
    before.advanceTo(i);
    bool applied = false;
    for (const auto& command : commands) {
      if (!command.spoken.isAt(units, i)) continue;
      if (auto end = explicitPunctuationBoundaryEnd(units, i, i + command.spoken.size(), before)) {
        out.push_back(command.mark);
        i = *end;
        applied = true;
        break;
      }
    }
    if (!applied) {
      before.advanceTo(i + 1);
      out.push_back(std::move(units[i++]));
    }
  }
  CleanupUnitBuffers::give(std::move(units));
  return out;
}

CleanupUnits applyHighConfidenceJapaneseRepairs(CleanupUnits units) {
  struct Repair {
    enum Kind { everyOccurrence, atEnd, wholeText } kind;
    Phrase source;
    CleanupUnits replacement;
  };
  static const std::vector<Repair> repairs = [] {
    const std::tuple<Repair::Kind, std::string_view, std::string_view> table[] = {
        {Repair::everyOccurrence, "このたび", "この度"},
        {Repair::everyOccurrence, "ご迷惑おかけ", "ご迷惑をおかけ"},
        {Repair::everyOccurrence, "ご迷惑をおかけしまして", "ご迷惑をおかけして"},
        {Repair::everyOccurrence, "この度は、ご迷惑をおかけして、申し訳ございませんでした",
         "この度はご迷惑をおかけして申し訳ございませんでした"},
        {Repair::atEnd, "ませんした", "ませんでした"},
        {Repair::everyOccurrence, "ませんこれから", "ません。これから"},
        {Repair::wholeText, "旅はご迷惑をおかけして申し訳ございません。これから案内しますので今しばらくお待ちください",
         "この度はご迷惑をおかけして申し訳ございません。これからご案内しますので、今しばらくお待ちください。"},
        {Repair::wholeText, "旅はご迷惑をおかけして申し訳ございません。これから案内しますので今しばらくお待ちください。",
         "この度はご迷惑をおかけして申し訳ございません。これからご案内しますので、今しばらくお待ちください。"},
    };
    std::vector<Repair> out;
    for (const auto& [kind, source, replacement] : table)
      out.push_back({kind, Phrase(source), cleanupUnitsOf(replacement)});
    return out;
  }();
  for (const auto& repair : repairs) {
    switch (repair.kind) {
      case Repair::everyOccurrence:
        units = replacingUnprotectedOccurrences(std::move(units), repair.source, repair.replacement);
        break;
      case Repair::atEnd:
        units = replacingUnprotectedSuffix(std::move(units), repair.source.units, repair.replacement);
        break;
      case Repair::wholeText:
        units = replacingEntireUnprotectedText(std::move(units), repair.source.units, repair.replacement);
        break;
    }
  }
  return repairJapaneseSentencePunctuation(std::move(units));
}

}  // namespace kiv
