#include "KivVeskVoice/Shell/VoiceRecognitionLanguagePickerModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

using Model = VoiceRecognitionLanguagePickerModel;
using Change = VoiceRecognitionLanguageChange;

std::vector<std::string> ids(const Model::Options& rows) {
  std::vector<std::string> out;
  for (const auto* row : rows) out.push_back(row->id);
  return out;
}

std::vector<std::string> search(std::string_view query, std::string_view locale = "en_US") {
  return ids(Model::filteredOptions(query, locale));
}

const VoiceLocaleOption& option(std::string_view id) {
  for (const auto& o : VoiceLocaleOption::supported())
    if (o.id == id) return o;
  throw std::runtime_error("no option " + std::string(id));
}

std::vector<std::string> allIds() { return ids(Model::filteredOptions("", "en_US")); }

TEST(VoiceRecognitionLanguagePickerModel, SearchTable) {
  struct Case {
    const char* what;
    std::string query;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", allIds()},
      {"only white space and newlines", " \t\n\u3000\u00A0\r\n ", allIds()},
      {"no match", "zzqx", {}},
      {"no match after trimming", "  qqq  ", {}},
      // The French name of French, in capitals and without its cedilla.
      {"capitals without the diacritic", "FRANCAIS", {"fr-FR"}},
      {"surrounding white space is trimmed", "\n  Francais \t", {"fr-FR"}},
      // The Japanese code: every row whose names, id or Whisper code hold "ja", in table order.
      {"two letters", "ja", {"ja-JP", "az-AZ", "pa-IN", "gu-IN", "jv-ID"}},
      {"a name in its own script", "日本語", {"ja-JP"}},
      {"the Whisper code, not the id", "jw", {"jv-ID"}},
      {"a region of the id", "-ph", {"fil-PH"}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.query), c.expected) << c.what;
}

TEST(VoiceRecognitionLanguagePickerModel, FullWidthLettersFindTheSameRowsAsOrdinaryOnes) {
  const std::pair<const char*, const char*> pairs[] = {
      {"\uFF46\uFF52\uFF41\uFF4E", "fran"},  // ｆｒａｎ
      {"\uFF2A\uFF21", "ja"},                // ＪＡ
      {"\uFF47\uFF45\uFF52", "ger"},         // ｇｅｒ
  };
  for (const auto& [wide, narrow] : pairs) {
    EXPECT_FALSE(search(narrow).empty()) << narrow;
    EXPECT_EQ(search(wide), search(narrow)) << narrow;
  }
}

TEST(VoiceRecognitionLanguagePickerModel, SearchUsesTheUsersLocaleForNames) {
  // "Französisch" is French only in German; in English the word finds nothing.
  EXPECT_EQ(search("franzosisch", "de_DE"), std::vector<std::string>{"fr-FR"});
  EXPECT_TRUE(search("franzosisch", "en_US").empty());
}

TEST(VoiceRecognitionLanguagePickerModel, OpeningResetsTheSearchAndChoosesTheChooser) {
  Model model("en_US");
  EXPECT_FALSE(model.isPresented());
  model.openPreferencesEditor();
  model.setQuery("ger");
  model.close();
  // Closing keeps what the chooser had; the next opening resets it.
  EXPECT_FALSE(model.isPresented());
  EXPECT_EQ(model.query(), "ger");
  EXPECT_TRUE(model.editingPreferences());
  model.openFixedLanguageChooser();
  EXPECT_TRUE(model.isPresented());
  EXPECT_EQ(model.query(), "");
  EXPECT_FALSE(model.editingPreferences());
  EXPECT_EQ(model.chooserTitle(), "Choose the language you speak");
  EXPECT_FALSE(model.showsDoneButton());
  model.openPreferencesEditor();
  EXPECT_EQ(model.chooserTitle(), "Choose preferred languages");
  EXPECT_TRUE(model.showsDoneButton());
}

TEST(VoiceRecognitionLanguagePickerModel, FixedChooserSetsTheLanguageAndCloses) {
  Model model("en_US");
  VoiceRecognitionLanguageValues values;
  values.selectedLanguageIdentifier = "ja-JP";
  values.preferredInputLanguages = {"de-DE"};
  model.openFixedLanguageChooser();
  for (const auto& o : VoiceLocaleOption::supported()) {
    EXPECT_EQ(model.isSelected(o, values), o.id == "ja-JP") << o.id;
    EXPECT_FALSE(model.isRowDisabled(o, values)) << o.id;
  }
  EXPECT_EQ(model.select(option("fr-FR"), values), (Change{"fr-FR", std::nullopt}));
  EXPECT_FALSE(model.isPresented());
  // A stored identifier that is not exactly a row's id marks no row.
  values.selectedLanguageIdentifier = "ja_JP";
  for (const auto& o : VoiceLocaleOption::supported()) EXPECT_FALSE(model.isSelected(o, values)) << o.id;
}

// Runs clicks in the preferences editor, feeding each write back as the controller would.
struct Editor {
  Model model{"en_US"};
  VoiceRecognitionLanguageValues values;
  Editor() { model.openPreferencesEditor(); }
  std::optional<Change> click(std::string_view id) {
    auto change = model.select(option(id), values);
    if (change && change->preferredInputLanguages) values.preferredInputLanguages = *change->preferredInputLanguages;
    return change;
  }
  int disabledRows() const {
    int n = 0;
    for (const auto& o : VoiceLocaleOption::supported()) n += model.isRowDisabled(o, values);
    return n;
  }
};

TEST(VoiceRecognitionLanguagePickerModel, EditorKeepsAtMostEightAndDisablesTheOtherRows) {
  Editor editor;
  const std::vector<std::string> eight = {"ja-JP", "en-US", "de-DE", "fr-FR", "es-ES", "it-IT", "ko-KR", "zh-CN"};
  for (std::size_t i = 0; i < eight.size(); ++i) {
    EXPECT_EQ(editor.disabledRows(), 0) << i;
    ASSERT_TRUE(editor.click(eight[i]));
  }
  EXPECT_EQ(editor.values.preferredInputLanguages, eight);
  EXPECT_TRUE(editor.model.isPresented());
  // Eight chosen: only they can still be clicked.
  EXPECT_EQ(editor.disabledRows(), 99 - 8);
  EXPECT_TRUE(editor.model.isRowDisabled(option("ru-RU"), editor.values));
  EXPECT_FALSE(editor.model.isRowDisabled(option("de-DE"), editor.values));
  // A ninth is ignored and writes nothing.
  EXPECT_EQ(editor.click("ru-RU"), std::nullopt);
  EXPECT_EQ(editor.values.preferredInputLanguages, eight);
  // Removing one enables every row again.
  ASSERT_TRUE(editor.click("de-DE"));
  EXPECT_EQ(editor.disabledRows(), 0);
  EXPECT_TRUE(editor.model.isPresented());
}

TEST(VoiceRecognitionLanguagePickerModel, EditorSequences) {
  struct Case {
    const char* what;
    std::vector<std::string> start;
    std::vector<std::string> clicks;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"removing every language leaves an empty list", {"ja-JP", "en-US"}, {"en-US", "ja-JP"}, {}},
      {"a language removed and added again goes last", {"ja-JP", "en-US", "de-DE"}, {"ja-JP", "ja-JP"},
       {"en-US", "de-DE", "ja-JP"}},
      {"a removal drops every equal id", {"de-DE", "en-US", "de-DE"}, {"de-DE"}, {"en-US"}},
      {"additions in click order", {}, {"ko-KR", "ar-SA", "ja-JP"}, {"ko-KR", "ar-SA", "ja-JP"}},
  };
  for (const auto& c : cases) {
    Editor editor;
    editor.values.preferredInputLanguages = c.start;
    for (const auto& id : c.clicks) editor.click(id);
    EXPECT_EQ(editor.values.preferredInputLanguages, c.expected) << c.what;
    EXPECT_TRUE(editor.model.isPresented()) << c.what;
    for (const auto& o : VoiceLocaleOption::supported()) {
      bool chosen = std::find(c.expected.begin(), c.expected.end(), o.id) != c.expected.end();
      EXPECT_EQ(editor.model.isSelected(o, editor.values), chosen) << c.what << " " << o.id;
    }
  }
  // Removing the last language leaves an empty summary.
  EXPECT_EQ(Model::preferencesSummary({}, "en_US"), "");
}

TEST(VoiceRecognitionLanguagePickerModel, ReturnSelectsTheFirstMatchInBothChoosers) {
  VoiceRecognitionLanguageValues values;
  values.selectedLanguageIdentifier = "en-US";
  values.preferredInputLanguages = {"en-US"};

  Model fixed("en_US");
  fixed.openFixedLanguageChooser();
  fixed.setQuery("zzqx");
  EXPECT_EQ(fixed.submit(values), std::nullopt);
  EXPECT_TRUE(fixed.isPresented());
  fixed.setQuery("ja");
  EXPECT_EQ(fixed.submit(values), (Change{"ja-JP", std::nullopt}));
  EXPECT_FALSE(fixed.isPresented());

  Model editor("en_US");
  editor.openPreferencesEditor();
  editor.setQuery("ger");
  auto added = editor.submit(values);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->preferredInputLanguages, (std::vector<std::string>{"en-US", "de-DE"}));
  EXPECT_TRUE(editor.isPresented());
  values.preferredInputLanguages = *added->preferredInputLanguages;
  // Return again on the same match removes it.
  EXPECT_EQ(editor.submit(values), (Change{std::nullopt, std::vector<std::string>{"en-US"}}));
  EXPECT_TRUE(editor.isPresented());
  values.preferredInputLanguages = {"en-US"};
  editor.setQuery(" ");
  EXPECT_EQ(editor.submit(values), (Change{std::nullopt, std::vector<std::string>{"en-US", "ja-JP"}}))
      << "white space only: the first row of the whole table";
  editor.setQuery("nothing like this");
  EXPECT_EQ(editor.submit(values), std::nullopt);
  EXPECT_TRUE(editor.isPresented());
}

TEST(VoiceRecognitionLanguagePickerModel, ScrollTargets) {
  VoiceRecognitionLanguageValues values;
  values.selectedLanguageIdentifier = "sv-SE";
  values.preferredInputLanguages = {"ja-JP", "en-US"};
  Model model("en_US");
  // Both choosers open on the fixed language, never on a preferred one.
  model.openFixedLanguageChooser();
  EXPECT_EQ(Model::scrollTargetOnOpen(values), "sv-SE");
  model.openPreferencesEditor();
  EXPECT_EQ(Model::scrollTargetOnOpen(values), "sv-SE");
  values.selectedLanguageIdentifier = "sv";
  EXPECT_EQ(Model::scrollTargetOnOpen(values), std::nullopt);

  model.setQuery("ja");
  EXPECT_EQ(model.scrollTargetOnQueryChange(), "ja-JP");
  model.setQuery("jav");
  EXPECT_EQ(model.scrollTargetOnQueryChange(), "jv-ID");
  model.setQuery("zzqx");
  EXPECT_EQ(model.scrollTargetOnQueryChange(), std::nullopt);
}

TEST(VoiceRecognitionLanguagePickerModel, SummarySkipsUnknownIdentifiers) {
  struct Case {
    std::vector<std::string> preferred;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"ja-JP"}, "Japanese"},
      {{"ja-JP", "xx-YY", "de-DE"}, "Japanese \u00B7 German"},
      {{"tlh", "qq"}, ""},
      // Found by language, as the controller's sanitizing does.
      {{"en_GB", "sv-SE"}, "English \u00B7 Swedish"},
  };
  for (const auto& c : cases) EXPECT_EQ(Model::preferencesSummary(c.preferred, "en_US"), c.expected);
}

TEST(VoiceRecognitionLanguagePickerModel, DetectedLanguageLines) {
  const std::string warning =
      "Short or uncertain speech. If the language is wrong, choose Fixed language and record again.";
  struct Case {
    std::optional<std::string> detected;
    bool needsReview;
    VoiceInputLanguageMode mode;
    std::optional<VoiceDetectedLanguageLines> expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, true, VoiceInputLanguageMode::automatic, std::nullopt},
      {"xx", true, VoiceInputLanguageMode::automatic, std::nullopt},
      {"de-DE", false, VoiceInputLanguageMode::automatic,
       VoiceDetectedLanguageLines{"Last detected language: German", std::nullopt}},
      {"de", true, VoiceInputLanguageMode::preferred, VoiceDetectedLanguageLines{"Last detected language: German", warning}},
      {"ja-JP", false, VoiceInputLanguageMode::fixed,
       VoiceDetectedLanguageLines{"Last detected language: Japanese", std::nullopt}},
  };
  for (const auto& c : cases) {
    VoiceRecognitionLanguageValues values;
    values.detectedInputLanguageIdentifier = c.detected;
    values.detectedLanguageNeedsReview = c.needsReview;
    values.inputLanguageMode = c.mode;
    EXPECT_EQ(Model::detectedLanguageLines(values, "en_US"), c.expected) << c.detected.value_or("none");
  }
}

TEST(VoiceRecognitionLanguagePickerModel, ColumnRules) {
  struct Case {
    VoiceInputLanguageMode mode;
    bool busy;
    bool working;
    NativeASREngine engine;
    bool enabled, fixedButton, preferencesSection, useWhisper;
  };
  using M = VoiceInputLanguageMode;
  using E = NativeASREngine;
  const Case cases[] = {
      {M::fixed, false, false, E::standard, true, true, false, false},
      {M::automatic, false, false, E::standard, true, false, false, false},
      {M::preferred, false, false, E::standard, true, false, true, false},
      {M::fixed, true, false, E::standard, false, true, false, false},
      {M::preferred, false, true, E::parakeet, false, false, true, true},
      {M::fixed, false, false, E::parakeet, true, true, false, true},
  };
  for (const auto& c : cases) {
    VoiceRecognitionLanguageValues v;
    v.inputLanguageMode = c.mode;
    v.isBusy = c.busy;
    v.nativeASRIsWorking = c.working;
    v.nativeASRSelection = c.engine;
    EXPECT_EQ(Model::isEnabled(v), c.enabled);
    EXPECT_EQ(Model::showsFixedLanguageButton(v), c.fixedButton);
    EXPECT_EQ(Model::showsPreferencesSection(v), c.preferencesSection);
    EXPECT_EQ(Model::showsUseWhisperButton(v), c.useWhisper);
  }
  EXPECT_EQ(VoiceRecognitionLanguagePickerIdentifiers::row(option("ja-JP")), "voice.recognition.language.ja-JP");
}

}  // namespace
}  // namespace kiv
