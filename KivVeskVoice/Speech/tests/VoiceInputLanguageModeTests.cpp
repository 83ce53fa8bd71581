#include "KivVeskVoice/Speech/VoiceInputLanguageMode.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(VoiceInputLanguageModeTest, RawValuesAndTitles) {
  const std::pair<VoiceInputLanguageMode, const char*> titles[] = {
      {VoiceInputLanguageMode::fixed, "Fixed language"},
      {VoiceInputLanguageMode::automatic, "Automatic language detection"},
      {VoiceInputLanguageMode::preferred, "Prefer my languages"},
  };
  for (const auto& [mode, text] : titles) {
    EXPECT_EQ(voiceInputLanguageModeFromRaw(rawValue(mode)), mode);
    EXPECT_EQ(title(mode), text);
  }
  for (const char* raw : {"Fixed", "AUTOMATIC", "prefer", "", " fixed"})
    EXPECT_FALSE(voiceInputLanguageModeFromRaw(raw).has_value()) << raw;

  VoiceL10n::setTable({{"Prefer my languages", "Mes langues"}});
  EXPECT_EQ(title(VoiceInputLanguageMode::preferred), "Mes langues");
  VoiceL10n::setTable({});
}

TEST(VoiceInputLanguageModeTest, SanitizedPreferencesAreCanonicalDistinctAndAtMostEight) {
  using List = std::vector<std::string>;
  struct Case {
    List input;
    List expected;
  };
  const Case cases[] = {
      {{"ja-JP", "en_US", "ja", "xx"}, {"ja-JP", "en-US"}},
      {{"en-GB", "en-US"}, {"en-US"}},
      {{"en_GB", "iw"}, {"en-US", "he-IL"}},
      {{}, {}},
      {{"de", "fr", "es", "it", "pt", "ru", "ko", "zh", "ja", "en"},
       {"de-DE", "fr-FR", "es-ES", "it-IT", "pt-BR", "ru-RU", "ko-KR", "zh-CN"}},
      // Repeats and an unsupported code are dropped before the cap applies.
      {{"de", "fr", "de-AT", "es", "fr-CA", "qq", "it", "es-MX", "pt", "ru"},
       {"de-DE", "fr-FR", "es-ES", "it-IT", "pt-BR", "ru-RU"}},
      {{"xx", "", "-", "nb", "no", "nn"}, {"nb-NO", "nn-NO"}},
  };
  for (const auto& c : cases) EXPECT_EQ(VoiceInputLanguageModes::sanitizedPreferences(c.input), c.expected);
}

}  // namespace
}  // namespace kiv
