#include "KivVeskVoice/Session/VoiceDictationSettings.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

namespace K = VoiceSettingsKeys;
namespace P = VoiceSettingsPersistence;

std::string repeated(std::string_view scalar, std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += scalar;
  return s;
}

VoiceDictationSettings loadFrom(InMemoryPreferencesStore& store) { return P::load(store, "en-US"); }

TEST(VoiceDictationSettingsTest, EmptyStoreGivesEveryDefault) {
  InMemoryPreferencesStore store;
  auto s = loadFrom(store);
  VoiceDictationSettings expected;
  expected.preferredInputLanguages = {"ja-JP", "en-US"};
  expected.selectedLanguageIdentifier = "en-US";
  EXPECT_EQ(s, expected);
  // Loading writes only the shortcut record and the migration marker.
  auto written = store.dictionaryRepresentation();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(*written.at(std::string(K::pushToTalkShortcut)).get<PreferenceData>(),
            (PreferenceData{0x01, 0x36, 0x08, 0x9A}));
  EXPECT_EQ(*written.at(std::string(K::rightCommandDefaultMigration)).get<bool>(), true);
}

TEST(VoiceDictationSettingsTest, StoredValuesAreReadAndUnusableOnesFallBack) {
  struct Case {
    std::string_view key;
    PreferenceValue stored;
    std::function<bool(const VoiceDictationSettings&)> check;
  };
  const std::vector<Case> cases = {
      {K::languageMode, "preferred", [](auto& s) { return s.inputLanguageMode == VoiceInputLanguageMode::preferred; }},
      {K::languageMode, "Automatic", [](auto& s) { return s.inputLanguageMode == VoiceInputLanguageMode::fixed; }},
      {K::languageMode, std::int64_t{1}, [](auto& s) { return s.inputLanguageMode == VoiceInputLanguageMode::fixed; }},
      {K::preferredLanguages, std::int64_t{3},
       [](auto& s) { return s.preferredInputLanguages == std::vector<std::string>{"ja-JP", "en-US"}; }},
      {K::preferredLanguages, "de-DE",
       [](auto& s) { return s.preferredInputLanguages == std::vector<std::string>{"ja-JP", "en-US"}; }},
      {K::language, "ja-JP", [](auto& s) { return s.selectedLanguageIdentifier == "ja-JP"; }},
      {K::language, "xx-YY", [](auto& s) { return s.selectedLanguageIdentifier == "en-US"; }},
      {K::language, "ja_JP", [](auto& s) { return s.selectedLanguageIdentifier == "en-US"; }},
      {K::onDeviceOnly, false, [](auto& s) { return !s.onDeviceOnly; }},
      {K::routeGuard, false, [](auto& s) { return !s.routeGuardEnabled; }},
      {K::translationTarget, "de-DE", [](auto& s) { return s.translationTarget == VoiceTranslationTarget::german; }},
      {K::translationTarget, "de", [](auto& s) { return s.translationTarget == VoiceTranslationTarget::none; }},
      {K::messageStyle, "business", [](auto& s) { return s.messageStyle == VoiceMessageStyle::business; }},
      {K::messageStyle, "Chat", [](auto& s) { return s.messageStyle == VoiceMessageStyle::unchanged; }},
      {K::messageStyleLineOnly, false, [](auto& s) { return !s.messageStyleLineOnly; }},
      {K::emojiCommands, true, [](auto& s) { return s.emojiCommandsEnabled; }},
      {K::dictionary, std::int64_t{7}, [](auto& s) { return s.personalDictionaryText.empty(); }},
  };
  for (const auto& c : cases) {
    InMemoryPreferencesStore store;
    store.set(c.key, c.stored);
    EXPECT_TRUE(c.check(loadFrom(store))) << c.key;
  }
}

TEST(VoiceDictationSettingsTest, PreferredLanguagesAreSanitized) {
  InMemoryPreferencesStore store;
  store.set(K::preferredLanguages,
            std::vector<std::string>{"en_US", "ja-JP", "en-US", "xx", "de_DE", "fr-FR", "es-ES", "ko-KR", "zh-CN",
                                     "it-IT", "pt-BR", "nl-NL"});
  auto s = loadFrom(store);
  EXPECT_EQ(s.preferredInputLanguages.size(), 8u);
  EXPECT_EQ(s.preferredInputLanguages.front(), "en-US");
  EXPECT_EQ(s.preferredInputLanguages[1], "ja-JP");
  EXPECT_EQ(s.preferredInputLanguages[2], "de-DE");
  // The stored list itself stays as it was until the user changes it.
  EXPECT_EQ(store.stringListValue(K::preferredLanguages)->size(), 12u);
}

TEST(VoiceDictationSettingsTest, TextsAreCutInScalarsOnLoadOnly) {
  InMemoryPreferencesStore store;
  store.set(K::dictionary, repeated("é", 9000));
  store.set(K::replacementRules, repeated("a", 8192));
  store.set(K::customInstructions, repeated("😀", 2001));
  auto s = loadFrom(store);
  EXPECT_EQ(s.personalDictionaryText, repeated("é", 8192));
  EXPECT_EQ(s.replacementRulesText, repeated("a", 8192));
  EXPECT_EQ(s.customInstructionsText, repeated("😀", 2000));
  EXPECT_EQ(*store.stringValue(K::dictionary), repeated("é", 9000));
  // A cut may split a character made of several scalars.
  EXPECT_EQ(P::cutToScalars("e\xCC\x81x", 1), "e");
}

TEST(VoiceDictationSettingsTest, FidelityChainFirstUsableKeyWins) {
  struct Case {
    std::vector<std::pair<std::string_view, PreferenceValue>> stored;
    VoiceFidelityMode expected;
  };
  const std::vector<Case> cases = {
      {{}, VoiceFidelityMode::clean},
      {{{K::fidelity, "polished"}}, VoiceFidelityMode::polished},
      {{{K::fidelity, "Polished"}, {K::fidelityV3, "polished"}}, VoiceFidelityMode::clean},
      {{{K::fidelity, "Polished"}, {K::fidelityV3, "raw"}}, VoiceFidelityMode::raw},
      {{{K::fidelityV4, "odd"}, {K::fidelityV2, "raw"}}, VoiceFidelityMode::raw},
      {{{K::fidelityV4, "clean"}, {K::fidelityV2, "raw"}}, VoiceFidelityMode::clean},
      {{{K::fidelityV1, "raw"}}, VoiceFidelityMode::raw},
      {{{K::fidelityV1, "whatever"}}, VoiceFidelityMode::clean},
      {{{K::fidelity, std::int64_t{0}}, {K::fidelityV1, "raw"}}, VoiceFidelityMode::raw},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    InMemoryPreferencesStore store;
    for (const auto& [key, value] : cases[i].stored) store.set(key, value);
    EXPECT_EQ(P::loadFidelityMode(store), cases[i].expected) << "case " << i;
  }
}

TEST(VoiceDictationSettingsTest, ShortcutRecordDecoding) {
  struct Case {
    PreferenceData bytes;
    std::optional<VoicePushToTalkShortcut> expected;
  };
  const std::vector<Case> cases = {
      {{0x01, 0x36, 0x08, 0x9A}, VoicePushToTalkShortcut::defaultShortcut},
      {{0x01, 0x31, 0x02, 0x97}, VoicePushToTalkShortcut::legacyOptionSpace},
      {{0x01, 0x36, 0x08, 0x9B}, std::nullopt},        // damaged check byte
      {{0x02, 0x36, 0x08, 0x9A}, std::nullopt},        // unknown version
      {{0x01, 0x36, 0x08, 0x9A, 0x00}, std::nullopt},  // five bytes
      {{}, std::nullopt},
      {{0x01, 0x31, 0x00, 0x95}, std::nullopt},  // Space alone is refused by validation
  };
  for (const auto& c : cases) EXPECT_EQ(P::decodePushToTalkShortcut(c.bytes), c.expected);
  for (auto shortcut : {VoicePushToTalkShortcut::defaultShortcut, VoicePushToTalkShortcut::legacyOptionSpace,
                        VoicePushToTalkShortcut(0, VoiceShortcutModifiers::control)}) {
    EXPECT_EQ(P::decodePushToTalkShortcut(P::encodePushToTalkShortcut(shortcut)), shortcut);
  }
}

TEST(VoiceDictationSettingsTest, ExactIntegerAcceptsOnlyStoredIntegersInRange) {
  EXPECT_EQ(P::exactInteger(PreferenceValue(std::int64_t{49}), 0, 65535), 49);
  EXPECT_EQ(P::exactInteger(PreferenceValue(std::int64_t{255}), 0, 255), 255);
  EXPECT_EQ(P::exactInteger(PreferenceValue(std::int64_t{256}), 0, 255), std::nullopt);
  EXPECT_EQ(P::exactInteger(PreferenceValue(std::int64_t{-1}), 0, 255), std::nullopt);
  EXPECT_EQ(P::exactInteger(PreferenceValue(49.0), 0, 65535), std::nullopt);
  EXPECT_EQ(P::exactInteger(PreferenceValue("49"), 0, 65535), std::nullopt);
  EXPECT_EQ(P::exactInteger(PreferenceValue(true), 0, 65535), std::nullopt);
  EXPECT_EQ(P::exactInteger(std::nullopt, 0, 65535), std::nullopt);
}

// Every branch of the shortcut loader: what it returns and what the store holds afterwards.
TEST(VoiceDictationSettingsTest, ShortcutLoaderMigrations) {
  const PreferenceData rightCommand{0x01, 0x36, 0x08, 0x9A};
  const PreferenceData optionSpace{0x01, 0x31, 0x02, 0x97};
  const auto controlA = VoicePushToTalkShortcut(0, VoiceShortcutModifiers::control);
  const PreferenceData controlARecord = P::encodePushToTalkShortcut(controlA);
  using Stored = std::vector<std::pair<std::string_view, PreferenceValue>>;
  struct Case {
    const char* name;
    Stored stored;
    VoicePushToTalkShortcut expected;
    PreferenceDictionary after;
  };
  auto dict = [](Stored entries) {
    PreferenceDictionary d;
    for (auto& [k, v] : entries) d[std::string(k)] = v;
    return d;
  };
  const std::int64_t space = 49, option = 2, ctrl = 1;
  const std::vector<Case> cases = {
      {"v2 kept with marker", {{K::pushToTalkShortcut, optionSpace}, {K::rightCommandDefaultMigration, false}},
       VoicePushToTalkShortcut::legacyOptionSpace,
       dict({{K::pushToTalkShortcut, optionSpace}, {K::rightCommandDefaultMigration, false}})},
      {"v2 earlier default migrated", {{K::pushToTalkShortcut, optionSpace}},
       VoicePushToTalkShortcut::defaultShortcut,
       dict({{K::pushToTalkShortcut, rightCommand}, {K::rightCommandDefaultMigration, true}})},
      {"v2 other kept, marker set", {{K::pushToTalkShortcut, controlARecord}, {K::legacyPushToTalkKeyCode, space}},
       controlA,
       dict({{K::pushToTalkShortcut, controlARecord}, {K::legacyPushToTalkKeyCode, space},
             {K::rightCommandDefaultMigration, true}})},
      {"v2 damaged with marker",
       {{K::pushToTalkShortcut, PreferenceData{1, 2, 3}}, {K::legacyPushToTalkKeyCode, space},
        {K::rightCommandDefaultMigration, true}},
       VoicePushToTalkShortcut::defaultShortcut,
       dict({{K::pushToTalkShortcut, rightCommand}, {K::rightCommandDefaultMigration, true}})},
      {"v2 not data", {{K::pushToTalkShortcut, "x"}}, VoicePushToTalkShortcut::defaultShortcut,
       dict({{K::pushToTalkShortcut, rightCommand}, {K::rightCommandDefaultMigration, true}})},
      {"legacy earlier default", {{K::legacyPushToTalkKeyCode, space}, {K::legacyPushToTalkModifiers, option}},
       VoicePushToTalkShortcut::defaultShortcut,
       dict({{K::pushToTalkShortcut, rightCommand}, {K::rightCommandDefaultMigration, true}})},
      {"legacy earlier default with marker",
       {{K::legacyPushToTalkKeyCode, space}, {K::legacyPushToTalkModifiers, option},
        {K::rightCommandDefaultMigration, true}},
       VoicePushToTalkShortcut::legacyOptionSpace,
       dict({{K::pushToTalkShortcut, optionSpace}, {K::rightCommandDefaultMigration, true}})},
      {"legacy other", {{K::legacyPushToTalkKeyCode, std::int64_t{0}}, {K::legacyPushToTalkModifiers, ctrl}}, controlA,
       dict({{K::pushToTalkShortcut, controlARecord}, {K::rightCommandDefaultMigration, true}})},
      {"legacy key code as text", {{K::legacyPushToTalkKeyCode, "49"}, {K::legacyPushToTalkModifiers, option}},
       VoicePushToTalkShortcut::defaultShortcut,
       dict({{K::pushToTalkShortcut, rightCommand}, {K::rightCommandDefaultMigration, true}})},
      {"legacy key code as float", {{K::legacyPushToTalkKeyCode, 49.0}, {K::legacyPushToTalkModifiers, option}},
       VoicePushToTalkShortcut::defaultShortcut,
       dict({{K::pushToTalkShortcut, rightCommand}, {K::rightCommandDefaultMigration, true}})},
      {"legacy modifiers out of range",
       {{K::legacyPushToTalkKeyCode, space}, {K::legacyPushToTalkModifiers, std::int64_t{256}},
        {K::rightCommandDefaultMigration, true}},
       VoicePushToTalkShortcut::defaultShortcut,
       dict({{K::pushToTalkShortcut, rightCommand}, {K::rightCommandDefaultMigration, true}})},
      {"legacy modifiers only", {{K::legacyPushToTalkModifiers, option}}, VoicePushToTalkShortcut::defaultShortcut,
       dict({{K::pushToTalkShortcut, rightCommand}, {K::rightCommandDefaultMigration, true}})},
      {"legacy invalid shortcut", {{K::legacyPushToTalkKeyCode, space}, {K::legacyPushToTalkModifiers, std::int64_t{0}}},
       VoicePushToTalkShortcut::defaultShortcut,
       dict({{K::pushToTalkShortcut, rightCommand}, {K::rightCommandDefaultMigration, true}})},
      {"nothing stored, marker present", {{K::rightCommandDefaultMigration, "yes"}},
       VoicePushToTalkShortcut::defaultShortcut,
       dict({{K::pushToTalkShortcut, rightCommand}, {K::rightCommandDefaultMigration, "yes"}})},
  };
  for (const auto& c : cases) {
    InMemoryPreferencesStore store;
    for (const auto& [key, value] : c.stored) store.set(key, value);
    EXPECT_EQ(P::loadPushToTalkShortcut(store), c.expected) << c.name;
    EXPECT_EQ(store.dictionaryRepresentation(), c.after) << c.name;
  }
}

TEST(VoiceDictationSettingsTest, SecondLoadKeepsAShortcutChosenAfterTheMigration) {
  InMemoryPreferencesStore store;
  EXPECT_EQ(P::loadPushToTalkShortcut(store), VoicePushToTalkShortcut::defaultShortcut);
  P::persistPushToTalkShortcut(VoicePushToTalkShortcut::legacyOptionSpace, store);
  EXPECT_EQ(P::loadPushToTalkShortcut(store), VoicePushToTalkShortcut::legacyOptionSpace);
}

}  // namespace
}  // namespace kiv
