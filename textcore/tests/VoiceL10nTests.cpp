#include "textcore/VoiceL10n.h"
#include "textcore/VoiceTranslationTarget.h"

#include "common/tests/GermanLocale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kiv {
namespace {

// Writes a "Localizable" table of `language` into a resource folder of a test's own.
void writeTable(const std::filesystem::path& resources, const std::string& language, const std::string& json) {
  const auto path = VoiceL10n::tablePath(resources, language);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << json;
}

class VoiceL10nTest : public ::testing::Test {
 protected:
  // Formatting follows the machine's locale; the cases below are written for a full stop.
  void SetUp() override { VoiceL10n::setDecimalSeparator("."); }
  void TearDown() override {
    VoiceL10n::setTable({});
    VoiceL10n::setLocale("en_US");
    VoiceL10n::setDecimalSeparator(".");
  }
};

TEST_F(VoiceL10nTest, FormatsEachConversion) {
  using A = VoiceL10n::Arg;
  struct Case {
    std::string format;
    std::vector<A> args;
    std::string expected;
  };
  const Case cases[] = {
      {"Microphone capture failed: %@", {A(std::string("X"))}, "Microphone capture failed: X"},
      {"No placeholders", {}, "No placeholders"},
      {"100%% sure", {}, "100% sure"},
      {"%d of %ld", {A(std::int64_t{-3}), A(std::int64_t{7})}, "-3 of 7"},
      {"%u bytes", {A(std::uint64_t{18446744073709551615ull})}, "18446744073709551615 bytes"},
      {"%.*f s", {A(std::int64_t{1}), A(2.25)}, "2.2 s"},
      {"%.2f", {A(0.125)}, "0.12"},
      {"%2$@ then %1$@", {A(std::string("a")), A(std::string("b"))}, "b then a"},
      {"%1$@ %1$@", {A(std::string("x"))}, "x x"},
      {"%5d|%-4@|", {A(std::int64_t{42}), A(std::string("ab"))}, "   42|ab  |"},
      {"%@ missing", {}, " missing"},
      {"trailing %", {}, "trailing %"},
      {"odd %k kept", {}, "odd %k kept"},
  };
  for (const auto& c : cases) EXPECT_EQ(VoiceL10n::apply(c.format, c.args), c.expected) << c.format;
}

TEST_F(VoiceL10nTest, UserTextIsNeverAFormat) {
  // A text argument full of conversions comes out as written.
  EXPECT_EQ(VoiceL10n::format("Said: %@", "%s %n %x %@ %%"), "Said: %s %n %x %@ %%");
}

// "1 apps" reads wrong: one takes the singular key, every other count the plural one, and a
// table words each key on its own (Japanese gives both the same).
TEST_F(VoiceL10nTest, ACountTakesTheSingularOnlyForOne) {
  for (const auto& [count, text] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "0 apps"}, {1, "1 app"}, {2, "2 apps"}, {-1, "-1 apps"}, {11, "11 apps"}}) {
    EXPECT_EQ(VoiceL10n::formatCount(count, "%d app", "%d apps"), text);
  }
  VoiceL10n::setTable({{"%d app", "アプリ %d 件"}, {"%d apps", "アプリ %d 件"}});
  EXPECT_EQ(VoiceL10n::formatCount(1, "%d app", "%d apps"), "アプリ 1 件");
  EXPECT_EQ(VoiceL10n::formatCount(3, "%d app", "%d apps"), "アプリ 3 件");
}

TEST_F(VoiceL10nTest, TableEntryWinsAndKeyIsFallback) {
  VoiceL10n::setTable({{"Hello %@", "Bonjour %@"}});
  EXPECT_EQ(VoiceL10n::format("Hello %@", "Ana"), "Bonjour Ana");
  EXPECT_EQ(VoiceL10n::format("Unknown key"), "Unknown key");
}

TEST_F(VoiceL10nTest, LoadsTableFileAndFallsBackWhenMissingOrDamaged) {
  auto dir = std::filesystem::temp_directory_path() / "kiv-l10n-test";
  std::filesystem::create_directories(dir);
  auto good = dir / "Localizable.json";
  std::ofstream(good) << R"({"Ready":"Prêt","n":3})";
  EXPECT_TRUE(VoiceL10n::loadTable(good.string()));
  EXPECT_EQ(VoiceL10n::format("Ready"), "Prêt");
  auto bad = dir / "bad.json";
  std::ofstream(bad) << "{";
  EXPECT_FALSE(VoiceL10n::loadTable(bad.string()));
  EXPECT_EQ(VoiceL10n::format("Ready"), "Ready");
  EXPECT_FALSE(VoiceL10n::loadTable((dir / "absent.json").string()));
  std::filesystem::remove_all(dir);
}

TEST_F(VoiceL10nTest, DecimalSeparatorFollowsLocale) {
  VoiceL10n::setDecimalSeparator(",");
  EXPECT_EQ(VoiceL10n::format("%.1f GB", 1.25), "1,2 GB");
}

TEST_F(VoiceL10nTest, TheProcessLocaleNeverReachesTheNumbers) {
  kiv::testing::GermanLocale german;
  if (!german.active()) GTEST_SKIP() << german.unavailableMessage();
  // The table's separator is the only one that counts, whichever the C library's is.
  EXPECT_EQ(VoiceL10n::format("%.1f GB", 1.25), "1.2 GB");
  EXPECT_EQ(VoiceL10n::format("%@ s", 0.5), "0.5 s");
  VoiceL10n::setDecimalSeparator("\u066B");
  EXPECT_EQ(VoiceL10n::format("%.2e", 1234.5), "1\u066B23e+03");
  VoiceL10n::setDecimalSeparator(",");
  EXPECT_EQ(VoiceL10n::format("%.1f GB", 1.25), "1,2 GB");
}

TEST_F(VoiceL10nTest, DecimalSeparatorComesFromTheLocaleThroughIcu) {
  EXPECT_EQ(VoiceL10n::decimalSeparatorFor("de_DE"), ",");
  EXPECT_EQ(VoiceL10n::decimalSeparatorFor("fr-FR"), ",");
  EXPECT_EQ(VoiceL10n::decimalSeparatorFor("en_US"), ".");
  EXPECT_EQ(VoiceL10n::decimalSeparatorFor("ja_JP"), ".");
  EXPECT_EQ(VoiceL10n::decimalSeparatorFor("ar_EG"), "\u066B");  // Arabic decimal separator
}

TEST_F(VoiceL10nTest, StartPicksTheMostSpecificTableOfTheLocaleAndItsSeparator) {
  const auto resources = std::filesystem::temp_directory_path() / "kiv-l10n-start";
  std::filesystem::remove_all(resources);
  auto write = [&](const std::string& language, const std::string& json) { writeTable(resources, language, json); };
  write("pt", R"j({"Ready":"Pronto (pt)"})j");
  write("pt_BR", R"j({"Ready":"Pronto (BR)"})j");
  write("de", R"j({"%.1f GB free":"%.1f GB frei"})j");

  EXPECT_TRUE(VoiceL10n::start(resources, "pt_BR"));
  EXPECT_EQ(VoiceL10n::format("Ready"), "Pronto (BR)");
  EXPECT_TRUE(VoiceL10n::start(resources, "pt-PT"));
  EXPECT_EQ(VoiceL10n::format("Ready"), "Pronto (pt)");
  EXPECT_TRUE(VoiceL10n::start(resources, "de-AT"));
  EXPECT_EQ(VoiceL10n::format("%.1f GB free", 2.25), "2,2 GB frei");
  EXPECT_EQ(VoiceL10n::localeIdentifier(), "de_AT") << "numbers in texts follow the started locale";
  // No table for the language: English keys, and the locale's own separator still.
  EXPECT_FALSE(VoiceL10n::start(resources, "fr_FR"));
  EXPECT_EQ(VoiceL10n::format("Ready"), "Ready");
  EXPECT_EQ(VoiceL10n::format("%.1f GB free", 2.25), "2,2 GB free");
  EXPECT_FALSE(VoiceL10n::start(resources / "missing", "en_US"));
  EXPECT_EQ(VoiceL10n::format("%.1f GB free", 2.25), "2.2 GB free");
  std::filesystem::remove_all(resources);
}

TEST_F(VoiceL10nTest, PreferredLanguagesPickTheBestTableAndEnglishAnswersTheRest) {
  const auto resources = std::filesystem::temp_directory_path() / "kiv-l10n-preferred";
  std::filesystem::remove_all(resources);
  auto write = [&](const std::string& language, const std::string& json) { writeTable(resources, language, json); };
  write("en", R"j({"Right Command":"Right Ctrl","this Mac":"this computer"})j");
  write("ja", R"j({"Right Command":"右Ctrl"})j");
  write("pt_BR", R"j({"Right Command":"Ctrl direito"})j");
  write("zh_Hant", R"j({"Right Command":"右 Ctrl"})j");
  write("fr", "{damaged");
  struct Case {
    std::vector<std::string> preferred;
    const char* language;
    const char* rightCommand;
    const char* thisMac;  // a key the chosen table lacks
  };
  const Case cases[] = {
      {{"ja-JP"}, "ja", "右Ctrl", "this computer"},
      {{"de-DE"}, "en", "Right Ctrl", "this computer"},            // no German table: English, never the keys
      {{"de-DE", "ja"}, "ja", "右Ctrl", "this computer"},          // the first language that has a table
      {{"pt_BR", "ja"}, "pt_BR", "Ctrl direito", "this computer"},
      {{"pt-PT"}, "en", "Right Ctrl", "this computer"},
      {{"zh-Hant-TW"}, "zh_Hant", "右 Ctrl", "this computer"},
      {{"fr-FR"}, "fr", "Right Ctrl", "this computer"},            // a damaged table: English
      {{}, "en", "Right Ctrl", "this computer"},                   // no language named (the C locale)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preferred.empty() ? std::string("none") : c.preferred.front());
    EXPECT_EQ(VoiceL10n::tableLanguage(resources, c.preferred), c.language);
    EXPECT_TRUE(VoiceL10n::start(resources, "en_US", c.preferred.empty() ? std::vector<std::string>{"C"} : c.preferred));
    EXPECT_EQ(VoiceL10n::format("Right Command"), c.rightCommand);
    EXPECT_EQ(VoiceL10n::format("this Mac"), c.thisMac);
    EXPECT_EQ(VoiceL10n::format("Ready"), "Ready") << "a key no table holds is its own text";
  }
  // setTable() is one table, with nothing behind it.
  VoiceL10n::setTable({{"Right Command", "R"}});
  EXPECT_EQ(VoiceL10n::format("this Mac"), "this Mac");
  std::filesystem::remove_all(resources);
}

TEST(VoiceTranslationTarget, RawValuesAndLocales) {
  EXPECT_EQ(localeIdentifier(VoiceTranslationTarget::none), std::nullopt);
  EXPECT_EQ(localeIdentifier(VoiceTranslationTarget::simplifiedChinese), "zh-CN");
  EXPECT_EQ(rawValue(VoiceTranslationTarget::german), "de-DE");
  EXPECT_EQ(voiceTranslationTargetFromRaw("ja-jp"), std::nullopt);
  EXPECT_EQ(voiceTranslationTargetFromRaw("none "), std::nullopt);
  EXPECT_EQ(voiceTranslationTargetFromRaw("none"), VoiceTranslationTarget::none);
  for (auto t : VoiceTranslationTargets::allCases) EXPECT_EQ(voiceTranslationTargetFromRaw(rawValue(t)), t);
}

TEST(VoiceTranslationTarget, CodedAndIdentifiedByRawValue) {
  EXPECT_EQ(Json(VoiceTranslationTarget::german).dump(), "\"de-DE\"");
  EXPECT_EQ(Json(std::vector{VoiceTranslationTarget::none, VoiceTranslationTarget::spanish}).dump(),
            R"(["none","es-ES"])");
  for (auto t : VoiceTranslationTargets::allCases) {
    EXPECT_EQ(Json(t).get<VoiceTranslationTarget>(), t);
    EXPECT_EQ(id(t), rawValue(t));
  }
  for (const char* bad : {R"("ja-jp")", R"("none ")", "1", "null", R"(["de-DE"])"})
    EXPECT_THROW((void)Json::parse(bad).get<VoiceTranslationTarget>(), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace kiv
