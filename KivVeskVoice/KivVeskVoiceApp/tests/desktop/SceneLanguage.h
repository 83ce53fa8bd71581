#pragma once
// A scene in the language of a locale ("ja_JP"): the program started afterwards reads LANG alone,
// and the test's own lookups go through the program's tables, so that it names what it looks
// for as the program words it. The environment and the lookups are as before once it goes.
#include "testsupport/ScopedEnvironment.h"
#include "textcore/VoiceL10n.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kiv::testing::desktop {

class SceneLanguage {
 public:
  explicit SceneLanguage(std::string locale) : locale_(std::move(locale)) {
    environment_.set("LANG", locale_ + ".UTF-8");
    environment_.set("LANGUAGE", std::nullopt);
    environment_.set("LC_ALL", std::nullopt);
    environment_.set("LC_MESSAGES", std::nullopt);
  }
  ~SceneLanguage() {
    VoiceL10n::setTable({});
    VoiceL10n::setLocale("en_US");
  }
  SceneLanguage(const SceneLanguage&) = delete;
  SceneLanguage& operator=(const SceneLanguage&) = delete;

  // Reads the tables of the program's bundle for words().
  bool readTables(const std::filesystem::path& bundle) const {
    return VoiceL10n::start(bundle / "Contents" / "Resources", locale_, {locale_});
  }
  const std::string& locale() const { return locale_; }
  // A text as the program shows it in this language.
  static std::string words(std::string_view key) { return VoiceL10n::lookup(key); }

 private:
  std::string locale_;
  kiv::testing::ScopedEnvironment environment_;
};

}  // namespace kiv::testing::desktop
