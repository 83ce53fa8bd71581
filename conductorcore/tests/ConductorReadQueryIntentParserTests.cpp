#include "conductorcore/ConductorReadQueryIntentParser.h"

#include "ConductorTestSupport.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using testing_support::repeat;
using R = ConductorReadQueryIntentParserResult;
using Q = ConductorReadQueryPayload;
using M = ConductorWebSearchMode;

R intent(Q payload) { return {R::Intent{ConductorReadQueryIntent(std::move(payload))}}; }
R files(std::string query) { return intent(Q::LocalFiles{std::move(query), 10}); }
R weather(std::string place) { return intent(Q::Weather{std::move(place)}); }
R web(std::string query, M mode) { return intent(Q::Web{std::move(query), mode}); }
R song() { return intent(Q::SongIdentification{}); }
const R ambiguous{R::Ambiguous{}};
const R noMatch{R::NoMatch{}};
const R rejected{R::RejectedInput{}};

struct Case {
  std::string transcript;
  R expected;
};

void expectAll(std::initializer_list<Case> cases) {
  for (const auto& c : cases)
    EXPECT_EQ(ConductorReadQueryIntentParser::parse(c.transcript), c.expected) << c.transcript;
}

TEST(ConductorReadQueryIntentParser, English) {
  expectAll({
      {"what's the weather in Paris", weather("Paris")},
      {"weather in Paris", weather("Paris")},
      {"What is the weather like for New York today?", weather("New York")},
      {"how is the weather in Paris", web("how is the weather in Paris", M::fact)},
      {"find the tax report files", files("tax report")},
      {"find the  tax   report files", files("tax report")},
      {"Locate budget file please", files("budget")},
      {"find files", noMatch},
      {"find the ../etc files", rejected},
      {"what song is this", song()},
      {"Identify this song please!", song()},
      {"latest AI news", web("AI", M::news)},
      {"what are today's tech news headlines", web("tech", M::news)},
      {"search the web for swift concurrency", web("swift concurrency", M::general)},
      {"look up online rust borrow checker please", web("rust borrow checker", M::general)},
      {"who wrote Hamlet", web("who wrote Hamlet", M::fact)},
      {"Who wrote Hamlet?", web("Who wrote Hamlet", M::fact)},
      {"open the weather app", rejected},
      {"send the weather", rejected},
      {"please delete my files", rejected},
      {"weather news", ambiguous},
      {"what is it? why??", ambiguous},
      {"what's the weather in Paris and then the news", ambiguous},
      {"what's the weather in Paris; and Rome", ambiguous},
      {"tell me a joke", noMatch},
      {"play some music", noMatch},
      {"what's the weather in Paris/France", rejected},
      {"weather in <Rome>", rejected},
      {"what is javascript:alert(1)", rejected},
      {"search the web for FILE://etc/passwd", rejected},
  });
}

TEST(ConductorReadQueryIntentParser, Japanese) {
  expectAll({
      {"東京の天気は？", weather("東京")},
      {"大阪の天気予報を教えてください", weather("大阪")},
      {"今流れている曲は何？", song()},
      {"この曲のタイトルは何ですか", song()},
      {"請求書というファイルを探して", files("請求書")},
      {"ファインダーで議事録を探してください", files("議事録")},
      {"最新のAIニュースを教えて", web("AI", M::news)},
      {"量子コンピューターをウェブで検索して", web("量子コンピューター", M::general)},
      {"富士山の高さは何メートルですか？", web("富士山の高さ", M::fact)},
      {"相対性理論について教えて", web("相対性理論", M::fact)},
      {"メールアプリを開いて", rejected},
      {"写真を削除して", rejected},
      {"天気とニュース", ambiguous},
      {"天気を調べて、それから音楽をかけて", ambiguous},
  });
}

TEST(ConductorReadQueryIntentParser, Chinese) {
  expectAll({
      {"这首歌是什么", song()},
      {"這首歌叫什麼名字？", song()},
      {"北京天气怎么样", weather("北京")},
      {"查找预算文件", files("预算")},
      {"请搜索名为年度报告的文件", files("年度报告")},
      {"今天的科技新闻", web("科技", M::news)},
      {"珠穆朗玛峰有多高", web("珠穆朗玛峰有多高", M::fact)},
      {"打开邮件", rejected},
      {"北京天气然后新闻", ambiguous},
  });
}

TEST(ConductorReadQueryIntentParser, Korean) {
  expectAll({
      {"이 노래 뭐야", song()},
      {"지금 나오는 노래 제목이 뭐예요?", song()},
      {"서울 날씨 어때", weather("서울")},
      {"보고서 파일 찾아줘", files("보고서")},
      {"오늘 경제 뉴스 알려줘", web("경제", M::news)},
      {"에펠탑 높이는 얼마야", web("에펠탑 높이", M::fact)},
      {"메일 삭제해줘", rejected},
      {"또한 서울 날씨 어때", ambiguous},  // the syllable 또 anywhere chains a task
  });
}

TEST(ConductorReadQueryIntentParser, German) {
  expectAll({
      {"wie ist das wetter in Berlin", weather("Berlin")},
      {"Wettervorhersage für München?", weather("München")},
      {"welches Lied ist das", song()},
      {"finde die Datei Steuerbericht", files("Steuerbericht")},
      {"die neuesten Technik-Nachrichten", web("Technik", M::news)},
      {"wer schrieb Faust", web("wer schrieb Faust", M::fact)},
      {"lösche die Datei", rejected},
      {"bitte öffne den Browser", rejected},
      {"Wetter in Berlin und danach Nachrichten", ambiguous},
  });
}

TEST(ConductorReadQueryIntentParser, French) {
  expectAll({
      {"quel temps fait-il à Paris", weather("Paris")},
      {"météo pour Lyon", weather("Lyon")},
      {"quelle est cette chanson", song()},
      {"cherche le fichier rapport", files("rapport")},
      {"dernières nouvelles sur l'économie", web("économie", M::news)},
      {"qui a écrit Hamlet", web("qui a écrit Hamlet", M::fact)},
      {"ouvre Safari", rejected},
      {"météo à Paris et puis les actualités", ambiguous},
  });
}

TEST(ConductorReadQueryIntentParser, Spanish) {
  expectAll({
      {"qué tiempo hace en Madrid", weather("Madrid")},
      {"¿Qué canción es esta?", song()},
      {"busca el archivo presupuesto", files("presupuesto")},
      {"busca el archivo a:b", rejected},
      {"últimas noticias sobre la economía", web("economía", M::news)},
      {"¿Quién escribió Don Quijote?", web("Quién escribió Don Quijote", M::fact)},
      {"abre el correo", rejected},
      {"clima en Madrid y luego noticias", ambiguous},
  });
}

TEST(ConductorReadQueryIntentParser, BoundsAndUnsafeText) {
  expectAll({
      {"", rejected},
      {"   \n\t ", rejected},
      {repeat("x", 256), noMatch},                // exactly at the bound: parsed
      {"  " + repeat("x", 256) + "\n", noMatch},  // counted after trimming
      {repeat("x", 257), rejected},
      {"weather in Pa\u202Eris", rejected},
      {"what song\u200B is this", rejected},
      {"what " + repeat("x", 195), web("what " + repeat("x", 195), M::fact)},  // 200 scalars
      {"where " + repeat("x", 195), rejected},                                 // 201 scalars: over the web query bound
  });
}

}  // namespace
}  // namespace kiv
