#include "KivVeskVoice/ConductorViews/ConductorQueryResultModel.h"

#include "KivVeskVoice/ConductorContracts/tests/QueryResultFixtures.h"
#include "KivVeskVoice/ConductorViews/ConductorKnowledgeItemPresentation.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kiv {
namespace {

using namespace testing_support;
using Kind = KnowledgeSearchOutput::Kind;
using Model = ConductorQueryResultModel;
using Presentation = ConductorKnowledgeItemPresentation;

class QueryResultModelTest : public ::testing::Test {
 protected:
  // The summaries write their numbers in the user's locale: fix it, whatever LANG says.
  void SetUp() override { VoiceL10n::setLocale("en_US"); }
  void TearDown() override { VoiceL10n::setTable({}); }
  static Model make(ConductorQueryOutput output) { return Model::make(result(std::move(output)), "en_US", "UTC"); }
};

template <class T>
const T& detailsOf(const Model& model) {
  const T* details = std::get_if<T>(&model.details);
  if (!details) throw std::runtime_error("other details");
  return *details;
}

TEST_F(QueryResultModelTest, AFileSearchShowsItsSummaryAndTheFinderNoteOnly) {
  const Model model = make(LocalFileSearchOutput{"budget 2024", true});
  EXPECT_EQ(model.title, "Local file search");
  EXPECT_EQ(model.systemImage, "doc.text.magnifyingglass");
  EXPECT_EQ(model.summary, "Searching Finder for “budget 2024”.");
  EXPECT_EQ(detailsOf<ConductorFileSearchDetails>(model).note,
            (VoiceLabelModel{"Finder owns the results. KivVoice did not read any matching path or file content.",
                             "lock.shield", VoiceColor::secondary}));
}

TEST_F(QueryResultModelTest, WeatherRowsOnlyForTheValuesPresent) {
  WeatherLookupOutput full = weather(21.46, "PartlyCloudy");
  full.apparentTemperatureCelsius = 12.6;
  full.precipitationNextHourMillimeters = 0;
  full.attribution.notice = "Data by the weather service.";
  const Model model = make(full);
  EXPECT_EQ(model.title, "Weather");
  EXPECT_EQ(model.systemImage, "cloud.sun.fill");
  EXPECT_EQ(model.summary, "Tokyo: Cloudy, 21.5°C");
  const auto& details = detailsOf<ConductorWeatherDetails>(model);
  EXPECT_EQ(details.feelsLike, (ConductorLabeledValue{"Feels like", "13°C"}));
  EXPECT_EQ(details.precipitation, (ConductorLabeledValue{"Precipitation · next hour", "0.0 mm"}));
  EXPECT_EQ(details.source,
            (ConductorResultLink{"Weather source: Weather", "https://weather.example.com/legal"}));
  EXPECT_EQ(details.notice, "Data by the weather service.");

  WeatherLookupOutput bare = weather();
  bare.apparentTemperatureCelsius.reset();
  bare.attribution.notice = "";
  const Model bareModel = make(bare);
  const auto& bareDetails = detailsOf<ConductorWeatherDetails>(bareModel);
  EXPECT_FALSE(bareDetails.feelsLike);
  EXPECT_FALSE(bareDetails.precipitation);
  EXPECT_FALSE(bareDetails.notice);
  EXPECT_EQ(bareDetails.source.text, "Weather source: Weather");
}

TEST_F(QueryResultModelTest, WeatherNumbersRoundAsPrintfDoes) {
  const std::pair<double, const char*> degrees[] = {
      {12.6, "13°C"}, {12.5, "12°C"}, {13.5, "14°C"}, {0.5, "0°C"},   {-0.4, "-0°C"},
      {-0.5, "-0°C"}, {-0.6, "-1°C"}, {-12.5, "-12°C"}, {0, "0°C"}, {1234.4, "1234°C"},
  };
  for (const auto& [value, text] : degrees) EXPECT_EQ(Model::wholeDegrees(value), text) << value;
  const std::pair<double, const char*> amounts[] = {
      {0, "0.0 mm"}, {0.25, "0.2 mm"}, {0.35, "0.3 mm"}, {1.05, "1.1 mm"}, {0.04, "0.0 mm"}, {-0.04, "-0.0 mm"},
      {12.345, "12.3 mm"},
  };
  for (const auto& [value, text] : amounts) EXPECT_EQ(Model::millimetres(value), text) << value;

  // The same digits as printf's own in the C locale, for values that are not ties too.
  for (double value : {-2.5, -1.5, 0.05, 0.15, 2.675, 99.95, 1e6 + 0.5, -7.25}) {
    char c0[64], c1[64];
    std::snprintf(c0, sizeof c0, "%.0f°C", value);
    std::snprintf(c1, sizeof c1, "%.1f mm", value);
    EXPECT_EQ(Model::wholeDegrees(value), c0);
    EXPECT_EQ(Model::millimetres(value), c1);
  }
}

// A decimal-comma C library locale of our own, built into a temporary folder, since the
// machine may have none installed.
class CommaLocale {
 public:
  CommaLocale() {
    folder_ = std::filesystem::temp_directory_path() / ("kiv-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    const std::string command =
        "localedef -i de_DE -f UTF-8 " + (folder_ / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(folder_ / "de_DE.UTF-8")) return;
    const char* old = std::getenv("LOCPATH");
    oldLocPath_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("LOCPATH", folder_.c_str(), 1);
    oldNumeric_ = std::setlocale(LC_NUMERIC, nullptr);
    active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, oldNumeric_.c_str());
    if (oldLocPath_)
      ::setenv("LOCPATH", oldLocPath_->c_str(), 1);
    else
      ::unsetenv("LOCPATH");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  bool active() const { return active_; }

 private:
  std::filesystem::path folder_;
  std::optional<std::string> oldLocPath_;
  std::string oldNumeric_ = "C";
  bool active_ = false;
};

TEST_F(QueryResultModelTest, ACommaProcessLocaleLeavesTheWeatherPoint) {
  CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
  char written[32];
  std::snprintf(written, sizeof written, "%.1f", 0.5);
  ASSERT_STREQ(written, "0,5");  // what a plain printf would show
  WeatherLookupOutput output = weather();
  output.apparentTemperatureCelsius = -0.4;
  output.precipitationNextHourMillimeters = 2.25;
  const Model model = make(output);
  const auto& details = detailsOf<ConductorWeatherDetails>(model);
  EXPECT_EQ(details.feelsLike->value, "-0°C");
  EXPECT_EQ(details.precipitation->value, "2.2 mm");
}

TEST_F(QueryResultModelTest, ASongShowsItsAlbumAndLinksOnlyWhenPresent) {
  SongRecognitionOutput full = song();
  full.appleMusicURL = url("https://music.example.com/album/2");
  const Model model = make(full);
  EXPECT_EQ(model.title, "Song identified");
  EXPECT_EQ(model.systemImage, "waveform.badge.magnifyingglass");
  EXPECT_EQ(model.summary, "“Title” by Artist");
  const auto& details = detailsOf<ConductorSongDetails>(model);
  EXPECT_EQ(details.album, (ConductorLabeledValue{"Album", "Album"}));
  EXPECT_EQ(details.links, (std::vector<ConductorResultLink>{
                               {"Open in Shazam", "https://songs.example.com/track/1"},
                               {"Open in Apple Music", "https://music.example.com/album/2"}}));
  const VoiceLabelModel note{"The microphone was used only for this match. KivVoice kept no recording.",
                             "waveform.badge.mic", VoiceColor::secondary};
  EXPECT_EQ(details.microphoneNote, note);

  for (std::optional<std::string> album : {std::optional<std::string>(""), std::optional<std::string>()}) {
    SongRecognitionOutput bare = song(std::nullopt);
    bare.albumTitle = album;
    bare.shazamURL.reset();
    const Model bareModel = make(bare);
    EXPECT_EQ(bareModel.summary, "Song: Title");
    const auto& bareDetails = detailsOf<ConductorSongDetails>(bareModel);
    EXPECT_FALSE(bareDetails.album);
    EXPECT_TRUE(bareDetails.links.empty());
    EXPECT_EQ(bareDetails.microphoneNote, note);
  }
}

TEST_F(QueryResultModelTest, KnowledgeShowsEveryItemInOrderThenTheHandOffAndTheSource) {
  std::vector<KnowledgeSearchItem> items;
  for (int i = 1; i <= 7; ++i) {
    KnowledgeSearchItem entry = item("Title " + std::to_string(i), "Snippet " + std::to_string(i));
    entry.url = url("https://news" + std::to_string(i) + ".example.com/a");
    items.push_back(entry);
  }
  const Model model =
      make(knowledge(Kind::generalWeb, items, url("https://search.example.com/search?q=capital%20of%20japan")));
  EXPECT_EQ(model.title, "Web search");
  EXPECT_EQ(model.systemImage, "globe");
  EXPECT_EQ(model.summary, "Snippet 1");
  const auto& details = detailsOf<ConductorKnowledgeDetails>(model);
  ASSERT_EQ(details.entries.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    const std::string n = std::to_string(i + 1);
    EXPECT_EQ(details.entries[i].title, (ConductorResultLink{"Title " + n, "https://news" + n + ".example.com/a"}));
    EXPECT_EQ(details.entries[i].snippet, "Snippet " + n);
    EXPECT_EQ(details.entries[i].metadata, "news" + n + ".example.com");
  }
  EXPECT_EQ(details.browserHandoff, (ConductorResultLink{"Open full web search",
                                                         "https://search.example.com/search?q=capital%20of%20japan"}));
  EXPECT_EQ(details.source, (ConductorResultLink{"Source: Weather", "https://weather.example.com/legal"}));

  const Model titles[] = {make(knowledge(Kind::fact, items)), make(knowledge(Kind::latestNews, items))};
  EXPECT_EQ(titles[0].title, "Answer with sources");
  EXPECT_EQ(titles[1].title, "Latest news");
  EXPECT_FALSE(detailsOf<ConductorKnowledgeDetails>(titles[0]).browserHandoff);
}

TEST_F(QueryResultModelTest, AnEmptyKnowledgeResultWithAHandOffShowsOnlyItsLinks) {
  const Model model = make(knowledge(Kind::generalWeb, {}, url("https://search.example.com/search?q=x")));
  EXPECT_EQ(model.summary, "The web search was opened in your browser.");
  const auto& details = detailsOf<ConductorKnowledgeDetails>(model);
  EXPECT_TRUE(details.entries.empty());
  ASSERT_TRUE(details.browserHandoff);
  EXPECT_EQ(details.source.text, "Source: Weather");
}

TEST_F(QueryResultModelTest, LinkTextsWithAnArgumentGoThroughTheTableAndValuesStayAsGiven) {
  VoiceL10n::setTable({{"Source: %@", "Quelle: %@"}, {"Weather source: %@", "Wetterquelle: %@"}, {"Album", "Album:"}});
  KnowledgeSearchOutput output = knowledge(Kind::fact, {item("Tokyo", "Capital")});
  output.attribution.serviceName = "100% %@ data";
  EXPECT_EQ(detailsOf<ConductorKnowledgeDetails>(make(output)).source.text, "Quelle: 100% %@ data");
  EXPECT_EQ(detailsOf<ConductorWeatherDetails>(make(weather())).source.text, "Wetterquelle: Weather");
  SongRecognitionOutput tune = song();
  tune.albumTitle = "Album";
  EXPECT_EQ(detailsOf<ConductorSongDetails>(make(tune)).album, (ConductorLabeledValue{"Album:", "Album"}));
}

// ---- The metadata line ----

KnowledgeSearchItem itemAt(std::string_view address, std::optional<std::string> publisher = std::nullopt,
                           std::optional<ConductorDate> publishedAt = std::nullopt) {
  KnowledgeSearchItem entry = item("T", "S");
  entry.url = url(address);
  entry.publisher = std::move(publisher);
  entry.publishedAt = publishedAt;
  return entry;
}

std::optional<std::string> metadata(const KnowledgeSearchItem& entry, Kind kind, std::string_view fallback = "Wikidata") {
  return Presentation::metadata(entry, kind, fallback, "en_US", "UTC");
}

TEST_F(QueryResultModelTest, ThePublisherIsTheFirstCandidateLeftAfterCleaning) {
  struct Row {
    const char* name;
    KnowledgeSearchItem entry;
    std::string fallback;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"publisher's words joined", itemAt("https://a.example/x", "\t The \n Daily\r\n\u00A0 Post \u2003"), "F",
       "The Daily Post"},
      {"a zero-width space is no white space", itemAt("https://a.example/x", "A\u200BB  C"), "F", "A\u200BB C"},
      {"no publisher: the host", itemAt("https://www.Example.org:8443/path?q=1"), "F", "www.Example.org"},
      {"a blank publisher: the host", itemAt("https://host.example/x", " \u00A0\u3000 "), "F", "host.example"},
      {"no host: the fallback", itemAt("urn:isbn:0451450523"), " Wiki \n data ", "Wiki data"},
      {"nothing at all", itemAt("urn:isbn:0451450523", ""), " ", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(metadata(row.entry, Kind::fact, row.fallback), row.expected);
    EXPECT_EQ(metadata(row.entry, Kind::generalWeb, row.fallback), row.expected);
  }
}

TEST_F(QueryResultModelTest, APublisherIsCutTo120ScalarsWithoutAnEllipsis) {
  std::string long200;
  for (int i = 0; i < 200; ++i) long200 += (i % 2 ? "é" : "日");
  const auto line = metadata(itemAt("https://a.example/", long200), Kind::fact);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, long200.substr(0, 60 * (3 + 2)));
  // Collapsed first, then cut: the spaces removed do not count.
  EXPECT_EQ(Presentation::cleanedPublisher("   " + std::string(130, 'x')), std::string(120, 'x'));
}

TEST_F(QueryResultModelTest, OnlyLatestNewsHasADate) {
  const ConductorDate published = conductorDate(1700000000000.0);  // 2023-11-14 22:13:20 UTC
  const KnowledgeSearchItem dated = itemAt("https://news.example/a", "Daily Post", published);
  EXPECT_EQ(metadata(dated, Kind::latestNews), "Daily Post · Published Nov 14, 2023, 10:13\u202FPM");
  EXPECT_EQ(Presentation::metadata(dated, Kind::latestNews, "F", "de_DE", "Europe/Berlin"),
            "Daily Post · Published 14.11.2023, 23:13");
  EXPECT_EQ(Presentation::metadata(dated, Kind::latestNews, "F", "en_US", "Asia/Tokyo"),
            "Daily Post · Published Nov 15, 2023, 7:13\u202FAM");
  EXPECT_EQ(metadata(dated, Kind::fact), "Daily Post");
  EXPECT_EQ(metadata(dated, Kind::generalWeb), "Daily Post");

  EXPECT_EQ(metadata(itemAt("https://news.example/a", "Daily Post"), Kind::latestNews),
            "Daily Post · Publication time unavailable");
  // Nothing to name the publisher: the date text alone.
  EXPECT_EQ(metadata(itemAt("urn:x:y", " "), Kind::latestNews, ""), "Publication time unavailable");
  EXPECT_EQ(metadata(itemAt("urn:x:y", std::nullopt, published), Kind::latestNews, "\n"),
            "Published Nov 14, 2023, 10:13\u202FPM");
}

}  // namespace
}  // namespace kiv
