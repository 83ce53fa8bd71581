#include "platform/linux/LinuxSystemLocale.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace kiv {
namespace {

TEST(LinuxSystemLocaleTest, ReadsLanguagesFromTheLocaleEnvironment) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::vector<std::string> preferred;
    std::string current;
  };
  const Case cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, {"de-DE"}, "de_DE"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr-FR"}, "fr_FR"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "ja_JP.UTF-8"}}, {"ja-JP"}, "ja_JP"},
      {{{"LANG", "sr_RS@latin"}}, {"sr-RS"}, "sr_RS"},
      {{{"LANG", "en_GB.UTF-8"}, {"LANGUAGE", "pt_BR:pt::en"}}, {"pt-BR", "pt", "en"}, "en_GB"},
      // The C locale names no language, and LANGUAGE does not count under it.
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, {}, "en_US_POSIX"},
      {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE"}}, {}, "en_US_POSIX"},
      {{{"LC_ALL", ""}, {"LANG", "it_IT"}}, {"it-IT"}, "it_IT"},
      {{}, {}, "en_US_POSIX"},
  };
  for (const auto& c : cases) {
    LinuxSystemLocale locale([env = c.env](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(locale.preferredLanguages(), c.preferred) << c.current;
    EXPECT_EQ(locale.currentIdentifier(), c.current);
  }
}

// The whole rule as the program starts it: the locale environment names the languages, the
// first with a table wins, and English answers otherwise; the keys never show while a table exists.
TEST(LinuxSystemLocaleTest, TheLocaleEnvironmentChoosesTheTableTheProgramShows) {
  const auto resources = std::filesystem::temp_directory_path() / "kiv-locale-tables";
  std::filesystem::remove_all(resources);
  for (const auto& [language, json] : std::map<std::string, std::string>{
           {"en", R"j({"Right Command":"Right Ctrl","this Mac":"this computer"})j"},
           {"ja", R"j({"Right Command":"右Ctrl"})j"}}) {
    const auto path = VoiceL10n::tablePath(resources, language);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << json;
  }
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    const char* shown;
  };
  const Case cases[] = {
      {{{"LANG", "en_US.UTF-8"}}, "Right Ctrl"},
      {{{"LANG", "de_DE.UTF-8"}}, "Right Ctrl"},
      {{{"LANG", "ja_JP.UTF-8"}}, "右Ctrl"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, "右Ctrl"},
      {{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}, "Right Ctrl"},
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:ja:en"}}, "右Ctrl"},
      {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "de:en"}}, "Right Ctrl"},
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "ja"}}, "Right Ctrl"},
      {{}, "Right Ctrl"},
  };
  for (const auto& c : cases) {
    const LinuxSystemLocale locale([env = c.env](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    SCOPED_TRACE(c.env.empty() ? std::string("no locale") : c.env.begin()->second);
    EXPECT_TRUE(VoiceL10n::start(resources, locale.currentIdentifier(), locale.preferredLanguages()));
    EXPECT_EQ(VoiceL10n::format("Right Command"), c.shown);
    EXPECT_EQ(VoiceL10n::format("this Mac"), "this computer");
  }
  VoiceL10n::setTable({});
  VoiceL10n::setLocale("en_US");
  std::filesystem::remove_all(resources);
}

}  // namespace
}  // namespace kiv
