// The offline place finder against the real world database and message catalogs that
// libgweather installs: names in English and in the user's languages, folding, the tie-break
// between cities of one name, and what is shown. The catalog reader on built catalogs.
#include "platform/linux/GettextCatalog.h"
#include "platform/linux/LinuxPlaceGeocoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <future>
#include <sstream>

namespace kiv {
namespace {

using Placemark = PlaceGeocoder::Placemark;
using namespace std::string_literals;

std::expected<std::vector<Placemark>, PlatformError> geocode(LinuxPlaceGeocoder& geocoder, const std::string& text) {
  std::promise<std::expected<std::vector<Placemark>, PlatformError>> answer;
  auto future = answer.get_future();
  geocoder.geocodeAddressString(text, [&](auto found) { answer.set_value(std::move(found)); });
  EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  return future.get();
}

// "name, area, country @ lat,lon" of each placemark, coordinates to two decimals.
std::string describe(const std::expected<std::vector<Placemark>, PlatformError>& found) {
  if (!found) return "error: " + found.error().description;
  std::ostringstream out;
  out.precision(2);
  out << std::fixed;
  for (const auto& p : *found) {
    if (out.tellp() > 0) out << " | ";
    out << p.locality.value_or("-") << ", " << p.administrativeArea.value_or("-") << ", " << p.country.value_or("-");
    if (p.location) out << " @ " << p.location->latitude << "," << p.location->longitude;
  }
  return out.str();
}

std::string first(const std::expected<std::vector<Placemark>, PlatformError>& found) {
  if (!found || found->empty()) return describe(found);
  return describe(std::vector<Placemark>{found->front()});
}

TEST(LinuxPlaceGeocoderTest, ACityIsFoundByItsEnglishNameOrItsNameInTheUsersLanguages) {
  LinuxPlaceGeocoder german({.languages = {"de_DE", "de"}, .countryCode = "DE"});
  const std::pair<const char*, const char*> germanCases[] = {
      {"München", "München, Bayern, Deutschland @ 48.15,11.58"},
      {"MÜNCHEN", "München, Bayern, Deutschland @ 48.15,11.58"},
      {"Munich", "München, Bayern, Deutschland @ 48.15,11.58"},  // English names always count
      {"ｍｕｎｉｃｈ", "München, Bayern, Deutschland @ 48.15,11.58"},  // full-width letters
      {"Wien", "Wien, -, Österreich @ 48.20,16.37"},
  };
  for (const auto& [text, expected] : germanCases) EXPECT_EQ(first(geocode(german, text)), expected) << text;
  // Accents are part of the name, as in the place table.
  EXPECT_EQ(describe(geocode(german, "Munchen")), "");

  LinuxPlaceGeocoder japanese({.languages = {"ja"}, .countryCode = "JP"});
  EXPECT_EQ(first(geocode(japanese, "ミュンヘン")), "ミュンヘン, ババリア, ドイツ @ 48.15,11.58");
  EXPECT_EQ(first(geocode(japanese, "大阪")), "大阪, -, 日本 @ 34.67,135.50");
  // A German name means nothing to a Japanese user's finder, an English one does.
  EXPECT_EQ(describe(geocode(japanese, "München")), "");
  EXPECT_EQ(first(geocode(japanese, "Osaka")), "大阪, -, 日本 @ 34.67,135.50");
}

TEST(LinuxPlaceGeocoderTest, CitiesOfOneNameComeUsersCountryFirstThenInTheDatabasesOrder) {
  LinuxPlaceGeocoder american({.languages = {"en_US", "en"}, .countryCode = "US"});
  LinuxPlaceGeocoder british({.languages = {"en_GB", "en"}, .countryCode = "GB"});
  LinuxPlaceGeocoder nowhere({.languages = {}, .countryCode = ""});
  EXPECT_EQ(describe(geocode(american, "Birmingham")),
            "Birmingham, Alabama, United States @ 33.52,-86.80 | Birmingham, Midlands, United Kingdom @ 52.47,-1.92");
  EXPECT_EQ(describe(geocode(british, "birmingham")),
            "Birmingham, Midlands, United Kingdom @ 52.47,-1.92 | Birmingham, Alabama, United States @ 33.52,-86.80");
  EXPECT_EQ(describe(geocode(nowhere, "Birmingham")), describe(geocode(british, "Birmingham")));
}

TEST(LinuxPlaceGeocoderTest, WhatNamesNoCityFindsNothing) {
  LinuxPlaceGeocoder german({.languages = {"de"}, .countryCode = "DE"});
  for (const char* text : {"Atlantis", "Bayern", "Deutschland", "", "München Hauptbahnhof"})
    EXPECT_EQ(describe(geocode(german, text)), "") << text;
}

TEST(LinuxPlaceGeocoderTest, MissingCatalogsLeaveTheEnglishNames) {
  LinuxPlaceGeocoder geocoder({.languages = {"xx"}, .countryCode = "DE", .localeDirectory = "/nonexistent"});
  EXPECT_EQ(first(geocode(geocoder, "Munich")), "Munich, Bavaria, Germany @ 48.15,11.58");
  EXPECT_EQ(describe(geocode(geocoder, "München")), "");
}

TEST(LinuxPlaceGeocoderTest, LanguagesAndCountryComeFromTheLocaleSettings) {
  using V = std::vector<std::string>;
  EXPECT_EQ(LinuxPlaceGeocoder::catalogLanguages({"de-DE", "de", "en-US", "pt-BR"}), (V{"de_DE", "de", "en_US", "en", "pt_BR", "pt"}));
  EXPECT_EQ(LinuxPlaceGeocoder::catalogLanguages({}), V{});
  const std::pair<const char*, const char*> countries[] = {
      {"de_DE", "DE"}, {"de_DE.UTF-8", "DE"}, {"sr_RS@latin", "RS"}, {"zh-Hans-CN", "CN"},
      {"en_us", "US"}, {"ja", ""},           {"", ""},              {"en_US_POSIX", ""},
  };
  for (const auto& [identifier, code] : countries) EXPECT_EQ(LinuxPlaceGeocoder::countryCode(identifier), code) << identifier;
}

// A catalog of `entries`, little-endian unless `bigEndian`, laid out as msgfmt lays it out.
std::string catalogBytes(const std::vector<std::pair<std::string, std::string>>& entries, bool bigEndian = false) {
  std::string out;
  auto word = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
  };
  const auto n = static_cast<std::uint32_t>(entries.size());
  const std::uint32_t originals = 28, translations = 28 + 8 * n;
  std::uint32_t data = 28 + 16 * n;
  word(0x950412de);
  word(0);
  word(n);
  word(originals);
  word(translations);
  word(0);
  word(0);
  std::string strings;
  for (int table = 0; table < 2; ++table) {
    for (const auto& entry : entries) {
      const std::string& text = table == 0 ? entry.first : entry.second;
      word(static_cast<std::uint32_t>(text.size()));
      word(data + static_cast<std::uint32_t>(strings.size()));
      strings += text + '\0';
    }
  }
  return out + strings;
}

// `count` entries whose messages and translations are the overlapping tails of one block of
// `block` bytes: the n-th starts n bytes in. Every entry is distinct, and copying them all would
// take about count × block × 2 bytes.
std::string overlappingTailsCatalog(std::uint32_t count, std::uint32_t block) {
  std::string out;
  auto word = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  };
  const std::uint32_t data = 28 + 16 * count;
  for (std::uint32_t value : {0x950412deu, 0u, count, 28u, 28 + 8 * count, 0u, 0u}) word(value);
  for (int table = 0; table < 2; ++table) {
    for (std::uint32_t i = 0; i < count; ++i) {
      word(block - i);
      word(data + i);
    }
  }
  for (std::uint32_t i = 0; i < block; ++i) out.push_back(static_cast<char>('a' + i % 26));
  return out;
}

long peakResidentKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A file of 300 KB whose 10,000 entries share one block would be 2.8 GB of strings: refused
// before any is copied. The same shape at a size real catalogs have is still read.
TEST(GettextCatalogTest, StringsFarBeyondTheFileSizeAreRefusedWithinBoundedMemory) {
  const std::string crafted = overlappingTailsCatalog(10000, 140000);
  ASSERT_LT(crafted.size(), 310000u);
  const long before = peakResidentKilobytes();
  EXPECT_FALSE(GettextCatalog::parse(crafted));
  EXPECT_LT(peakResidentKilobytes() - before, 64 * 1024);

  const auto few = GettextCatalog::parse(overlappingTailsCatalog(3, 200));
  ASSERT_TRUE(few);
  EXPECT_EQ(few->size(), 3u);
  EXPECT_LE(few->stringBytes(), 2 * 600u);
}

TEST(GettextCatalogTest, ReadsEitherByteOrderWithContextsAndPlurals) {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"", "Content-Type: text/plain; charset=UTF-8\n"},
      {"Country\x04Georgia", "Georgien"},
      {"Munich", "München"},
      {"one city\0%d cities"s, "eine Stadt\0%d Städte"s},
      {"Untranslated", ""},
  };
  for (bool bigEndian : {false, true}) {
    auto catalog = GettextCatalog::parse(catalogBytes(entries, bigEndian));
    ASSERT_TRUE(catalog) << bigEndian;
    EXPECT_EQ(catalog->size(), 3u);  // the header and the empty translation are no entries
    EXPECT_EQ(*catalog->translation("Munich"), "München");
    EXPECT_EQ(*catalog->translation("Country", "Georgia"), "Georgien");
    EXPECT_EQ(catalog->translation("Georgia"), nullptr);
    EXPECT_EQ(*catalog->translation("one city"), "eine Stadt");
    EXPECT_EQ(catalog->translation("Untranslated"), nullptr);
  }
}

TEST(GettextCatalogTest, InconsistentBytesAreNoCatalog) {
  const std::string good = catalogBytes({{"Munich", "München"}});
  auto patched = [&](std::size_t at, std::uint32_t value) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"header cut", good.substr(0, 19)},
      {"strings cut", good.substr(0, good.size() - 3)},
      {"wrong magic", patched(0, 0x12345678)},
      {"revision 2", patched(4, 0x00020000)},
      {"count beyond the size", patched(8, 0x7fffffff)},
      {"table beyond the end", patched(12, 0xfffffff0)},
      {"string offset beyond the end", patched(32, 0xffffffff)},
      {"string length beyond the end", patched(28, 1000)},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(GettextCatalog::parse(bytes)) << name;
  EXPECT_TRUE(GettextCatalog::parse(good));
  EXPECT_FALSE(GettextCatalog::read("/nonexistent/catalog.mo"));
}

}  // namespace
}  // namespace kiv
