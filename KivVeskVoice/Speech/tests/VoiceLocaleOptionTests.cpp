#include "KivVeskVoice/Speech/VoiceLocaleOption.h"
#include "platform/sim/SimulatedSystemLocale.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace kiv {
namespace {

TEST(VoiceLocaleOptionTest, TableHoldsNinetyNineDistinctLanguages) {
  const auto& table = VoiceLocaleOption::supported();
  ASSERT_EQ(table.size(), 99u);
  std::set<std::string> ids, codes;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& o = table[i];
    ids.insert(o.id);
    codes.insert(o.whisperCode);
    if (i < 7) {
      EXPECT_EQ(o.displayKey, o.englishName) << o.id;
    } else {
      EXPECT_FALSE(o.displayKey.has_value()) << o.id;
    }
  }
  EXPECT_EQ(ids.size(), 99u);
  EXPECT_EQ(codes.size(), 99u);

  struct Row {
    std::size_t position;
    const char* id;
    const char* englishName;
    const char* whisperCode;
  };
  const Row rows[] = {
      {1, "ja-JP", "Japanese", "ja"},     {3, "zh-CN", "Simplified Chinese", "zh"}, {7, "es-ES", "Spanish", "es"},
      {8, "ru-RU", "Russian", "ru"},      {30, "nb-NO", "Norwegian", "no"},         {36, "la", "Latin", "la"},
      {77, "yi", "Yiddish", "yi"},        {81, "ht-HT", "Haitian Creole", "ht"},    {84, "nn-NO", "Nynorsk", "nn"},
      {90, "fil-PH", "Tagalog", "tl"},    {94, "haw-US", "Hawaiian", "haw"},        {98, "jv-ID", "Javanese", "jw"},
      {99, "su-ID", "Sundanese", "su"},
  };
  for (const auto& r : rows) {
    const auto& o = table[r.position - 1];
    EXPECT_EQ(o.id, r.id);
    EXPECT_EQ(o.englishName, r.englishName);
    EXPECT_EQ(o.whisperCode, r.whisperCode);
  }
  std::unordered_set<VoiceLocaleOption> hashed(table.begin(), table.end());
  EXPECT_EQ(hashed.size(), 99u);
}

TEST(VoiceLocaleOptionTest, LookupMatchesLanguageOnlyAndTranslatesLegacyCodes) {
  struct Case {
    const char* identifier;
    const char* expected;  // null: no option
  };
  const Case cases[] = {
      {"en_GB", "en-US"},   {"EN-us", "en-US"},   {"en", "en-US"},        {"zh-Hant-TW", "zh-CN"},
      {"zh_Hans", "zh-CN"}, {"iw-IL", "he-IL"},   {"in", "id-ID"},        {"ji", "yi"},
      {"jv-ID", "jv-ID"},   {"jw", "jv-ID"},      {"fil-PH", "fil-PH"},   {"tl", "fil-PH"},
      {"nb", "nb-NO"},      {"nb-NO", "nb-NO"},   {"no", "nb-NO"},        {"nn-NO", "nn-NO"},
      {"la", "la"},         {"HAW_us", "haw-US"}, {"-ja-JP", "ja-JP"},    {"ja--JP", "ja-JP"},
      {"", nullptr},        {"-", nullptr},       {"_", nullptr},         {"yue-HK", nullptr},
      {"xx-YY", nullptr},   {"english", nullptr}, {"en US", nullptr},
  };
  for (const auto& c : cases) {
    auto found = VoiceLocaleOption::option(c.identifier);
    if (c.expected) {
      ASSERT_TRUE(found.has_value()) << c.identifier;
      EXPECT_EQ(found->id, c.expected) << c.identifier;
    } else {
      EXPECT_FALSE(found.has_value()) << c.identifier << " gave " << found->id;
    }
  }
}

TEST(VoiceLocaleOptionTest, DefaultTriesOnlyTheFirstPreferredLanguage) {
  struct Case {
    std::vector<std::string> preferred;
    const char* current;
    const char* expected;
  };
  const Case cases[] = {
      {{"de-DE", "en-US"}, "en_US", "de-DE"},
      {{"en-GB"}, "ja_JP", "en-US"},
      {{"yue-HK", "ja-JP"}, "ja_JP", "en-US"},  // a later supported language is not tried
      {{}, "fr_FR", "fr-FR"},
      {{}, "en_US_POSIX", "en-US"},
      {{}, "", "en-US"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VoiceLocaleOption::defaultIdentifier(c.preferred, c.current), c.expected) << c.current;
    SimulatedSystemLocale locale(c.preferred, c.current);
    EXPECT_EQ(VoiceLocaleOption::defaultIdentifier(locale), c.expected);
  }
}

TEST(VoiceLocaleOptionTest, DisplayNamesUseTheKeyOrTheLocaleNaming) {
  const auto ja = *VoiceLocaleOption::option("ja-JP");
  const auto ru = *VoiceLocaleOption::option("ru-RU");
  const auto haw = *VoiceLocaleOption::option("haw-US");

  EXPECT_EQ(ja.localizedName("fr_FR"), "Japanese");  // keyed rows go through the table
  VoiceL10n::setTable({{"Japanese", "Japonais"}});
  EXPECT_EQ(ja.localizedName("fr_FR"), "Japonais");
  VoiceL10n::setTable({});

  EXPECT_EQ(ru.localizedName("en_US"), "Russian");
  EXPECT_EQ(ru.localizedName(SimulatedSystemLocale({"fr-FR"}, "fr_FR")), "russe");
  EXPECT_EQ(ru.name("de-DE"), "Russisch");
  EXPECT_EQ(ja.name(ja.id), "日本語");  // the language's name in itself
  EXPECT_EQ(haw.name("en-US"), "Hawaiian");
  EXPECT_EQ(haw.name(haw.id), "ʻŌlelo Hawaiʻi");

  // A code the locale cannot name falls back to the English name.
  VoiceLocaleOption unknown{"qq-QQ", std::nullopt, "Test Language", "qq"};
  EXPECT_EQ(unknown.name("en-US"), "Test Language");
  EXPECT_EQ(unknown.localizedName("en_US"), "Test Language");
  const auto yi = *VoiceLocaleOption::option("yi");
  EXPECT_EQ(yi.name("en"), "Yiddish");
}

}  // namespace
}  // namespace kiv
