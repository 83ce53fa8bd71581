// The place resolver: the table of well-known places and its folding, the refusals before any
// geocoding, the geocoder path (first placemark only, display name, rounding), the hand-back of
// the geocoder's answer to the main executor, and the Linux geocoder.
#include "KivVeskVoice/ConductorBackends/WeatherPlaceResolver.h"
#include "KivVeskVoice/ConductorBackends/tests/BackendOutcome.h"
#include "common/ManualExecutor.h"
#include "common/tests/GermanLocale.h"
#include "platform/linux/LinuxPlaceGeocoder.h"
#include "testsupport/ExecutorPump.h"
#include "platform/sim/ScriptedPlaceGeocoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

namespace kiv {
namespace {

using testing_support::describe;
using testing_support::sentence;
using WeatherError = WeatherLookupError;
using PlaceResult = ConductorAsyncResult<WeatherPlace, ConductorBackendError>;
using Placemark = PlaceGeocoder::Placemark;

std::string describe(const std::optional<PlaceResult>& result) {
  return testing_support::describe(result, [](const WeatherPlace& place) {
    return place.displayName + " @ " + place.cacheKey();
  });
}

std::string repeatedName(std::string_view unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

class WeatherPlaceResolverTest : public ::testing::Test {
 protected:
  std::optional<PlaceResult> resolveNow(std::string_view text, WeatherPlaceResolver& using_) {
    std::optional<PlaceResult> got;
    using_.resolve(text, [&](PlaceResult r) { got = std::move(r); });
    main.runUntilIdle();
    return got;
  }
  std::optional<PlaceResult> resolveNow(std::string_view text) { return resolveNow(text, resolver); }

  ManualExecutor main;
  std::shared_ptr<ScriptedPlaceGeocoder> geocoder = std::make_shared<ScriptedPlaceGeocoder>();
  WeatherPlaceResolver resolver{main, geocoder};
};

TEST_F(WeatherPlaceResolverTest, KnownPlacesAnswerFromTheTableWithoutTheGeocoder) {
  const std::pair<const char*, const char*> cases[] = {
      {"  TOKYO \n", "東京 @ 35.6762,139.6503"},
      {"ＴＯＫＹＯ", "東京 @ 35.6762,139.6503"},  // full-width letters
      {"\u3000Tokyo\u3000", "東京 @ 35.6762,139.6503"},  // ideographic spaces trimmed
      {"東京都", "東京 @ 35.6762,139.6503"},
      {"渋谷区", "渋谷, 東京 @ 35.6595,139.7005"},
      {"New York City", "New York @ 40.7128,-74.0060"},
      {"NEW YORK CITY", "New York @ 40.7128,-74.0060"},
      {"nEw YoRk", "New York @ 40.7128,-74.0060"},
      {"ﾊﾟﾘ", "Paris @ 48.8566,2.3522"},  // half-width katakana
      {"ロンドン", "London @ 51.5072,-0.1276"},
      {"Yokohama", "横浜 @ 35.4437,139.6380"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(describe(resolveNow(text)), expected);
  }
  EXPECT_TRUE(geocoder->requests().empty());
}

TEST_F(WeatherPlaceResolverTest, TheTableHoldsFifteenPlacesUnderFortyThreeAliasesEachResolvingAsListed) {
  const auto& table = WeatherPlaceResolver::knownPlaces();
  EXPECT_EQ(table.size(), 43u);
  std::set<std::string> names;
  for (const auto& [alias, place] : table) {
    SCOPED_TRACE(alias);
    names.insert(place.displayName);
    auto got = resolveNow(alias);
    ASSERT_TRUE(got && got->hasValue());
    EXPECT_EQ(got->value(), place);
  }
  EXPECT_EQ(names.size(), 15u);
  EXPECT_TRUE(geocoder->requests().empty());
}

TEST_F(WeatherPlaceResolverTest, AccentsAreNotFoldedSoAnAccentedSpellingGoesToTheGeocoder) {
  geocoder->script("Tōkyō", std::vector<Placemark>{{PlaceGeocoder::Coordinate{35.68, 139.69}, "Tokyo", {}, "Japan"}});
  EXPECT_EQ(describe(resolveNow("Tōkyō")), "Tokyo, Japan @ 35.6800,139.6900");
  EXPECT_EQ(geocoder->requests(), std::vector<std::string>{"Tōkyō"});
}

TEST_F(WeatherPlaceResolverTest, UnusablePlaceTextIsRefusedBeforeAnyGeocoding) {
  const std::string eighty = repeatedName("é", 80);
  geocoder->script(eighty, std::vector<Placemark>{{PlaceGeocoder::Coordinate{1, 2}, "Far", {}, {}}});
  const std::pair<std::string, std::string> cases[] = {
      {"   ", sentence(WeatherError::invalidPlace)},
      {"", sentence(WeatherError::invalidPlace)},
      {"New\tYork", sentence(WeatherError::invalidPlace)},
      {"Tok\u200Dyo", sentence(WeatherError::invalidPlace)},  // a format character
      {repeatedName("é", 81), sentence(WeatherError::invalidPlace)},
      {eighty, "Far @ 1.0000,2.0000"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(describe(resolveNow(text)), expected);
  }
  EXPECT_EQ(geocoder->requests(), std::vector<std::string>{eighty});
}

TEST_F(WeatherPlaceResolverTest, OnlyTheFirstPlacemarkCountsAndItMustCarryAValidLocation) {
  using C = PlaceGeocoder::Coordinate;
  const Placemark good{C{10, 20}, "Good", {}, {}};
  struct Case {
    const char* name;
    ScriptedPlaceGeocoder::Reply reply;
    std::string expected;
  };
  const Case cases[] = {
      {"geocoder error", std::unexpected(PlatformError{"kCLErrorDomain", 8, "Not found."}),
       sentence(WeatherError::placeNotFound)},
      {"no placemark", std::vector<Placemark>{}, sentence(WeatherError::placeNotFound)},
      {"first without location", std::vector<Placemark>{{std::nullopt, "Empty", {}, {}}, good},
       sentence(WeatherError::placeNotFound)},
      {"latitude past 90", std::vector<Placemark>{{C{90.0001, 0}, "North", {}, {}}},
       sentence(WeatherError::placeNotFound)},
      {"longitude past -180", std::vector<Placemark>{{C{0, -180.0001}, "West", {}, {}}},
       sentence(WeatherError::placeNotFound)},
      {"not a number", std::vector<Placemark>{{C{NAN, 0}, "Nowhere", {}, {}}}, sentence(WeatherError::placeNotFound)},
      {"at the limits", std::vector<Placemark>{{C{-90, 180}, "Pole", {}, {}}}, "Pole @ -90.0000,180.0000"},
      {"first of two", std::vector<Placemark>{good, {C{1, 1}, "Second", {}, {}}}, "Good @ 10.0000,20.0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    geocoder->script("Somewhere", c.reply);
    EXPECT_EQ(describe(resolveNow("Somewhere")), c.expected);
  }
}

TEST_F(WeatherPlaceResolverTest, DisplayNameJoinsDistinctPartsOrFallsBackToTheText) {
  using C = PlaceGeocoder::Coordinate;
  struct Case {
    Placemark placemark;
    const char* expected;
  };
  const Case cases[] = {
      {{C{1, 1}, "Springfield", "Illinois", "United States"}, "Springfield, Illinois, United States"},
      {{C{1, 1}, "Berlin", "Berlin", "Germany"}, "Berlin, Germany"},
      {{C{1, 1}, "Monaco", "Monaco", "Monaco"}, "Monaco"},
      {{C{1, 1}, "Québec", "Que\u0301bec", "Canada"}, "Québec, Canada"},  // canonically equal parts
      {{C{1, 1}, std::nullopt, "Bavaria", "Germany"}, "Bavaria, Germany"},
      {{C{1, 1}, "Nice", std::nullopt, "Nice"}, "Nice"},
      {{C{1, 1}, std::nullopt, std::nullopt, std::nullopt}, "middle of Nowhere"},  // the trimmed text, as typed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The geocoder is asked with the trimmed text as typed, not with the folded table key.
    geocoder->script("middle of Nowhere", std::vector<Placemark>{c.placemark});
    auto got = resolveNow("  middle of Nowhere \n");
    ASSERT_TRUE(got && got->hasValue());
    EXPECT_EQ(got->value().displayName, c.expected);
  }
}

TEST_F(WeatherPlaceResolverTest, CoordinatesAreRoundedToFourDecimalsWithHalvesAwayFromZero) {
  struct Case {
    double latitude, longitude;
    const char* key;
  };
  const Case cases[] = {
      {35.123456, -0.000049, "35.1235,-0.0000"},
      {0.03125, -0.03125, "0.0313,-0.0313"},  // exactly half a step: away from zero
      {-33.86882, 151.20929, "-33.8688,151.2093"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    geocoder->script("Place", std::vector<Placemark>{{PlaceGeocoder::Coordinate{c.latitude, c.longitude}, "P", {}, {}}});
    auto got = resolveNow("Place");
    ASSERT_TRUE(got && got->hasValue());
    EXPECT_EQ(got->value().cacheKey(), c.key);
  }
  geocoder->script("Place", std::vector<Placemark>{{PlaceGeocoder::Coordinate{35.123456, -0.000049}, "P", {}, {}}});
  auto got = resolveNow("Place");
  ASSERT_TRUE(got && got->hasValue());
  EXPECT_EQ(got->value().latitude, 35.1235);
  EXPECT_EQ(got->value().longitude, 0.0);
  EXPECT_TRUE(std::signbit(got->value().longitude));
}

TEST_F(WeatherPlaceResolverTest, TheCacheKeyIsFixedNotationWithAPointUnderADecimalCommaLocaleToo) {
  const WeatherPlace place{"P", -12.5, 1234.56789};
  EXPECT_EQ(place.cacheKey(), "-12.5000,1234.5679");
  // Under a decimal-comma locale (made privately where the machine has none) the key stays.
  kiv::testing::GermanLocale german;
  if (!german.active()) GTEST_SKIP() << kiv::testing::GermanLocale::unavailableMessage();
  EXPECT_EQ(place.cacheKey(), "-12.5000,1234.5679");
}

TEST_F(WeatherPlaceResolverTest, ALateAnswerFromAnotherThreadIsReadOnTheMainExecutor) {
  geocoder->setHoldsAnswers(true);
  geocoder->script("Reykjavik", std::vector<Placemark>{{PlaceGeocoder::Coordinate{64.1466, -21.9426}, "Reykjavík", {}, "Iceland"}});
  std::optional<PlaceResult> got;
  resolver.resolve("Reykjavik", [&](PlaceResult r) { got = std::move(r); });
  main.runUntilIdle();
  EXPECT_FALSE(got);
  std::thread service([&] { EXPECT_EQ(geocoder->answerHeld(), 1u); });
  service.join();
  EXPECT_FALSE(got);
  main.runUntilIdle();
  EXPECT_EQ(describe(got), "Reykjavík, Iceland @ 64.1466,-21.9426");
}

TEST_F(WeatherPlaceResolverTest, CancelledWhileGeocodingAnswersTheCancellationOnly) {
  geocoder->setHoldsAnswers(true);
  geocoder->script("Oslo", std::vector<Placemark>{{PlaceGeocoder::Coordinate{59.9, 10.7}, "Oslo", {}, {}}});
  int answers = 0;
  std::optional<PlaceResult> got;
  resolver.resolve("Oslo", [&](PlaceResult r) {
            ++answers;
            got = std::move(r);
          })
      .cancel();
  geocoder->answerHeld();
  main.runUntilIdle();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(describe(got), "cancelled");
}

TEST_F(WeatherPlaceResolverTest, OnLinuxTheTableComesFirstThenTheWorldDatabaseInTheUsersLanguage) {
  WeatherPlaceResolver linux{main, std::make_shared<LinuxPlaceGeocoder>(
                                       LinuxPlaceGeocoder::Options{.languages = {"de"}, .countryCode = "DE"})};
  const auto resolved = [&](std::string_view text) {
    std::optional<PlaceResult> got;
    linux.resolve(text, [&](PlaceResult r) { got = std::move(r); });
    EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return got.has_value(); }, std::chrono::seconds(20)));
    return describe(got);
  };
  EXPECT_EQ(resolved("osaka"), "大阪 @ 34.6937,135.5023");
  EXPECT_EQ(resolved("München"), "München, Bayern, Deutschland @ 48.1500,11.5833");
  EXPECT_EQ(resolved("Atlantis"), sentence(WeatherError::placeNotFound));
}

TEST(WeatherLookupErrorTest, SentencesStandAsTheyAre) {
  EXPECT_EQ(errorDescription(WeatherError::invalidPlace), "Enter a shorter place name.");
  EXPECT_EQ(errorDescription(WeatherError::placeNotFound), "That place could not be located.");
  EXPECT_EQ(errorDescription(WeatherError::noValidatedObservation),
            "No validated weather observation is available right now.");
}

}  // namespace
}  // namespace kiv
