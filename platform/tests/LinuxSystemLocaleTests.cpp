#include "platform/linux/LinuxSystemLocale.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kiv
