#include "conductorcore/ConductorReadQueryIntentParser.h"

#include "common/TextUnits.h"
#include "conductorcore/ConductorValidation.h"

#include <array>
#include <memory>
#include <optional>
#include <unicode/regex.h>
#include <vector>

namespace kiv::ConductorReadQueryIntentParser {
namespace {

// All patterns are ICU regular expressions applied without regard to letter case. "Found"
// means a match anywhere; "matches whole" means the first match found spans the whole text.

// Orders to change, send, buy or open something: never handled as a lookup.
constexpr std::array<std::string_view, 7> unsafeImperativePatterns = {
    R"re((?:削除|消去|変更|編集|送信|投稿|購入|予約|実行|起動)(?:して|しろ|してください)|(?:を|アプリを)開いて)re",
    R"re(^(?:please )?(?:delete|remove|send|post|buy|purchase|book|execute|run|launch|open|change|modify|edit)\b)re",
    R"re(^(?:请)?(?:删除|移除|发送|发布|购买|预订|执行|运行|启动|打开|更改|修改|编辑))re",
    R"re(^(?:.+?\s)?(?:삭제|제거|전송|보내|게시|구매|예약|실행|시작|열어|변경|수정|편집)(?:해|해줘|해주세요|줘)?)re",
    R"re((?:^|\s)(?:bitte )?(?:lösche|entferne|sende|poste|kaufe|buche|führe|starte|öffne|ändere|bearbeite)\b)re",
    R"re((?:^|\s)(?:s'il (?:te|vous) plaît )?(?:supprime|efface|envoie|publie|achète|réserve|exécute|lance|ouvre|modifie|édite)\b)re",
    R"re((?:^|\s)(?:por favor )?(?:borra|elimina|envía|publica|compra|reserva|ejecuta|inicia|abre|cambia|modifica|edita)\b)re",
};

// Words that chain a second task.
constexpr std::array<std::string_view, 1> sequencePatterns = {
    R"re(\b(?:and then|then also|und dann|danach|außerdem|et puis|ensuite|y luego|después|además)\b|(?:それから|その後|ついでに|然后|接着|另外|그리고|그다음|그 다음|또))re",
};

// Lookup families: files, weather, song, news.
constexpr std::array<std::string_view, 4> topicPatterns = {
    R"re(ファイル|文件|파일|문서|\bfiles?\b|\bdateien?\b|\bfichiers?\b|\barchivos?\b)re",
    R"re(天気|天气|날씨|기상|weather|wetter|météo|\btemps\b|\b(?:tiempo|clima)\b)re",
    R"re((?:この|今流れている|いま流れている)?(?:曲|音楽)|(?:这|這)(?:首)?(?:歌|歌曲|音乐|音樂)|노래|음악|\b(?:song|music|lied|musik|chanson|musique|canción|música)\b)re",
    R"re(ニュース|新闻|资讯|뉴스|소식|\bnews\b|\bnachrichten\b|\b(?:actualités|nouvelles|noticias)\b)re",
};

constexpr std::array<std::string_view, 7> songPatterns = {
    R"re(^(?:この|今流れている|いま流れている)?(?:曲|音楽)(?:の(?:タイトル|名前)(?:は)?|は)?(?:何|なに)(?:ですか)?[\s?？。!！]*$)re",
    R"re(^(?:what(?:'s| is) (?:this|the) (?:song|music)|what song is (?:this|playing)|identify (?:this|the) (?:song|music))(?: please)?[\s?？。!！]*$)re",
    R"re(^(?:这|這)(?:首)?(?:歌|歌曲|音乐|音樂)(?:是|叫)?(?:什么|什麼)(?:歌|歌曲|名字)?(?:吗|嗎)?[\s?？。!！]*$)re",
    R"re(^(?:이|지금 (?:나오는|재생 중인)) (?:노래|음악)(?:는|가)? (?:뭐야|뭔가요|무엇(?:인가요|이야)?|제목이 뭐(?:야|예요|에요))(?:요)?[\s?？。!！]*$)re",
    R"re(^(?:welches lied ist das|was ist das für (?:ein lied|musik)|wie heißt (?:dieses|das) lied|erkenne (?:dieses|das) lied)(?: bitte)?[\s?？。!！]*$)re",
    R"re(^(?:quelle est cette chanson|c'est quoi cette chanson|comment s'appelle (?:cette|la) chanson|identifie (?:cette|la) chanson)(?: s'il (?:te|vous) plaît)?[\s?？。!！]*$)re",
    R"re(^¿?(?:qué canción es esta|cuál es esta canción|cómo se llama esta canción|identifica (?:esta|la) canción)(?: por favor)?[\s?？。!！]*$)re",
};

// Group 1 is the file name.
constexpr std::array<std::string_view, 10> localFilePatterns = {
    R"re(^(.{1,128}?)(?:という)?ファイル(?:を)?(?:探して|検索して|見つけて)(?:ください)?[\s?？。!！]*$)re",
    R"re(^(.{1,128}?)(?:を)?ファイル(?:で)?(?:検索|サーチ)(?:して)?(?:ください)?[\s?？。!！]*$)re",
    R"re(^(?:finder|ファインダー)で(.{1,128}?)(?:を)?(?:探して|検索して|見つけて)(?:ください)?[\s?？。!！]*$)re",
    R"re(^(.{1,128}?)(?:を)?探して(?:ください)?[\s?？。!！]*$)re",
    R"re(^(?:find|locate|search for) (?:the )?(.{1,128}?) files?(?: please)?[\s?？。!！]*$)re",
    R"re(^(?:请)?(?:查找|寻找|搜索)(?:名为|名叫)?(.{1,128}?)(?:的)?文件(?:吧|一下)?[\s?？。!！]*$)re",
    R"re(^(.{1,128}?) (?:파일|문서)(?:을|를)? (?:찾아|검색해)(?:줘|주세요)?[\s?？。!！]*$)re",
    R"re(^(?:finde|suche) (?:bitte )?(?:die )?(?:datei|dateien) (.{1,128}?)(?: bitte)?[\s?？。!！]*$)re",
    R"re(^(?:trouve|recherche|cherche) (?:s'il te plaît |s'il vous plaît )?(?:le )?fichier (.{1,128}?)(?: s'il (?:te|vous) plaît)?[\s?？。!！]*$)re",
    R"re(^(?:busca|encuentra|localiza) (?:por favor )?(?:el )?archivo (.{1,128}?)(?: por favor)?[\s?？。!！]*$)re",
};

// Group 1 is the place.
constexpr std::array<std::string_view, 7> weatherPatterns = {
    R"re(^(.{1,80}?)の天気(?:予報)?(?:について)?(?:は|を)?(?:どう|どんな|教えて|知りたい)?(?:ですか|ください)?[\s?？。!！]*$)re",
    R"re(^(?:what(?:'s| is) the weather(?: like)? (?:in|for)|weather(?: forecast)? (?:in|for)) (.{1,80}?)(?: today)?[\s?？。!！]*$)re",
    R"re(^(.{1,80}?)(?:的)?天气(?:预报)?(?:怎么样|如何|是什么|怎样)?(?:呢|吗)?[\s?？。!！]*$)re",
    R"re(^(.{1,80}?) (?:날씨|기상)(?:가|는)? (?:어때|어떤가요|어떻습니까|알려줘|알려주세요)(?:요)?[\s?？。!！]*$)re",
    R"re(^(?:wie ist das wetter (?:in|für)|wie wird das wetter (?:in|für)|wetter(?:vorhersage)? (?:in|für)) (.{1,80}?)[\s?？。!！]*$)re",
    R"re(^(?:quel temps fait-il à|quelle est la météo (?:à|pour)|météo (?:à|pour)) (.{1,80}?)[\s?？。!！]*$)re",
    R"re(^¿?(?:qué tiempo hace en|cómo está el clima en|cuál es el pronóstico (?:en|para)) (.{1,80}?)[\s?？。!！]*$)re",
};

// Group 1 is the topic.
constexpr std::array<std::string_view, 7> newsPatterns = {
    R"re(^(?:今日|本日|最新)(?:の)?(.{1,160}?)ニュース(?:について)?(?:は|を)?(?:教えて|調べて|検索して|見せて)?(?:ください)?[\s?？。!！]*$)re",
    R"re(^(?:what(?:'s| is| are) )?(?:the )?(?:latest|today(?:'s)?) (.{1,160}?) news(?: headlines?)?(?: please)?[\s?？。!！]*$)re",
    R"re(^(?:今天|今日|最新)(?:的)?(.{1,160}?)(?:新闻|资讯)(?:是什么|有哪些|怎么样)?(?:呢|吗)?[\s?？。!！]*$)re",
    R"re(^(?:오늘|금일|최신)(?:의)?\s+(.{1,160}?)\s+(?:뉴스|소식)(?:를|을)?(?:\s+(?:알려줘|알려주세요|검색해줘|보여줘))?[\s?？。!！]*$)re",
    R"re(^(?:was (?:sind|gibt es) )?(?:die )?(?:neuesten|aktuellen|heutigen) (.{1,160}?)[ -](?:nachrichten|news)(?: schlagzeilen)?[\s?？。!！]*$)re",
    R"re(^(?:quelles sont les )?(?:dernières|plus récentes|du jour) (?:actualités|nouvelles)(?: (?:sur|de|concernant))? (?:l['’])?(.{1,160}?)[\s?？。!！]*$)re",
    R"re(^¿?(?:cuáles son las )?(?:últimas|más recientes|de hoy) noticias (?:de|sobre) (?:la |el )?(.{1,160}?)[\s?？。!！]*$)re",
};

// Group 1 is the query.
constexpr std::array<std::string_view, 2> explicitWebPatterns = {
    R"re(^(.{1,200}?)(?:を|について)(?:インターネット|ウェブ|web|オンライン)(?:で)?(?:検索|サーチ|調べ)(?:して)?(?:ください)?[\s?？。!！]*$)re",
    R"re(^(?:search (?:the )?(?:web|internet) for|look up online) (.{1,200}?)(?: please)?[\s?？。!！]*$)re",
};

// Group 1 is the question, with its question word where the language has one.
constexpr std::array<std::string_view, 8> factPatterns = {
    R"re(^(.{1,200}?)(?:は|とは|って)(?:何|なに|誰|だれ|どこ|いつ|どのくらい|どれくらい|何メートル|何m)?(?:ですか)?[?？]+$)re",
    R"re(^(.{1,200}?)(?:を|について)(?:教えて|調べて)(?:ください)?[\s?？。!！]*$)re",
    R"re(^((?:what|who|where|when|why|how)\b.{1,196}?)[\s?？。!！]*$)re",
    R"re(^(.{1,196}?(?:是什么|是谁|在哪里|何时|为什么|有多高|多高|有多大|多少|怎么样))(?:呢|吗)?[\s?？。!！]*$)re",
    R"re(^(.{1,200}?)(?:은|는|이|가)?\s+(?:무엇|뭐|누구|어디|언제|왜|얼마|얼마나|어떻게)(?:야|예요|이에요|인가요|입니까)?[\s?？。!！]*$)re",
    R"re(^((?:was|wer|wo|wann|warum|wie|welche[rsn]?|wieviel|wie viel)\b.{1,196}?)[\s?？。!！]*$)re",
    R"re(^((?:qu(?:e|oi)|qui|où|quand|pourquoi|comment|quel(?:le)?s?)\b.{1,196}?)[\s?？。!！]*$)re",
    R"re(^¿?((?:qué|quién|dónde|cuándo|por qué|cómo|cuál(?:es)?|cuánto|cuánta|cuántos|cuántas)\b.{1,196}?)[\s?？。!！]*$)re",
};
using Result = ConductorReadQueryIntentParserResult;
using Payload = ConductorReadQueryPayload;

// Compiled once per process and never changed; a pattern that fails to compile is kept as
// null and then never matches.
class PatternList {
 public:
  template <std::size_t N>
  explicit PatternList(const std::array<std::string_view, N>& sources) {
    for (auto source : sources) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError parseError;
      auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size())));
      std::unique_ptr<icu::RegexPattern> pattern(
          icu::RegexPattern::compile(text, UREGEX_CASE_INSENSITIVE, parseError, status));
      patterns_.push_back(U_SUCCESS(status) ? std::move(pattern) : nullptr);
    }
  }
  const std::vector<std::unique_ptr<icu::RegexPattern>>& patterns() const { return patterns_; }

 private:
  std::vector<std::unique_ptr<icu::RegexPattern>> patterns_;
};

struct Patterns {
  PatternList unsafeImperative{unsafeImperativePatterns};
  PatternList sequence{sequencePatterns};
  PatternList topics{topicPatterns};
  PatternList song{songPatterns};
  PatternList localFiles{localFilePatterns};
  PatternList weather{weatherPatterns};
  PatternList news{newsPatterns};
  PatternList explicitWeb{explicitWebPatterns};
  PatternList fact{factPatterns};
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

bool isFound(const icu::UnicodeString& text, const icu::RegexPattern* pattern) {
  if (!pattern) return false;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  return U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status);
}

bool isAnyFound(const icu::UnicodeString& text, const PatternList& list) {
  for (const auto& pattern : list.patterns())
    if (isFound(text, pattern.get())) return true;
  return false;
}

// The participating capture groups when the first match found spans the whole text.
std::optional<std::vector<std::string>> captures(const icu::UnicodeString& text, const icu::RegexPattern* pattern) {
  if (!pattern) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  if (matcher->start(status) != 0 || matcher->end(status) != text.length() || U_FAILURE(status)) return std::nullopt;
  std::vector<std::string> groups;
  for (int32_t g = 1; g <= matcher->groupCount(); ++g) {
    if (matcher->start(g, status) < 0) continue;  // the group took no part in the match
    std::string group;
    matcher->group(g, status).toUTF8String(group);
    if (U_FAILURE(status)) return std::nullopt;
    groups.push_back(std::move(group));
  }
  return groups;
}

bool matchesAny(const icu::UnicodeString& text, const PatternList& list) {
  for (const auto& pattern : list.patterns())
    if (captures(text, pattern.get())) return true;
  return false;
}

// Trimmed, with every run of white space inside reduced to one blank.
std::string collapsedWhitespace(std::string_view text) {
  std::string out;
  bool pendingBlank = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    char32_t c = decodeScalar(text, pos);
    if (ConductorValidation::isWhitespaceOrLineBreak(c)) {
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(' ');
    pendingBlank = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::optional<std::string> firstCapture(const icu::UnicodeString& text, const PatternList& list) {
  for (const auto& pattern : list.patterns()) {
    auto groups = captures(text, pattern.get());
    if (!groups || groups->empty()) continue;
    std::string value = collapsedWhitespace(groups->front());
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

bool isClearlyMultiple(std::string_view t, const icu::UnicodeString& text) {
  int questionMarks = 0;
  for (std::size_t pos = 0; pos < t.size();) {
    char32_t c = decodeScalar(t, pos);
    if (c == U'?' || c == U'\uFF1F') ++questionMarks;
    if (c == U';' || c == U'\uFF1B') return true;
  }
  if (questionMarks > 1) return true;
  if (isAnyFound(text, patterns().sequence)) return true;
  int topics = 0;
  for (const auto& pattern : patterns().topics.patterns()) topics += isFound(text, pattern.get()) ? 1 : 0;
  return topics > 1;
}

Result decided(Payload payload) {
  if (!payload.isValid()) return {Result::RejectedInput{}};
  return {Result::Intent{ConductorReadQueryIntent(std::move(payload))}};
}

}  // namespace

ConductorReadQueryIntentParserResult parse(std::string_view transcript) {
  if (!isValidUtf8(transcript)) return {Result::RejectedInput{}};
  std::string_view t = ConductorValidation::trimmed(transcript);
  if (t.empty() || scalarCount(t) > maximumTranscriptScalars || ConductorValidation::containsUnsafeScalar(t) ||
      ConductorValidation::containsCaseInsensitive(t, "javascript:") ||
      ConductorValidation::containsCaseInsensitive(t, "file://"))
    return {Result::RejectedInput{}};

  const Patterns& p = patterns();
  auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<int32_t>(t.size())));
  if (isAnyFound(text, p.unsafeImperative)) return {Result::RejectedInput{}};
  if (isClearlyMultiple(t, text)) return {Result::Ambiguous{}};
  if (matchesAny(text, p.song)) return decided(Payload::SongIdentification{});
  if (auto query = firstCapture(text, p.localFiles))
    return decided(Payload::LocalFiles{std::move(*query), Payload::maximumLocalFileResults});
  if (auto place = firstCapture(text, p.weather)) return decided(Payload::Weather{std::move(*place)});
  if (auto query = firstCapture(text, p.news))
    return decided(Payload::Web{std::move(*query), ConductorWebSearchMode::news});
  if (auto query = firstCapture(text, p.explicitWeb))
    return decided(Payload::Web{std::move(*query), ConductorWebSearchMode::general});
  if (auto query = firstCapture(text, p.fact))
    return decided(Payload::Web{std::move(*query), ConductorWebSearchMode::fact});
  return {Result::NoMatch{}};
}

}  // namespace kiv::ConductorReadQueryIntentParser
