#include "KivVeskVoice/Settings/VoicePreferencesMigration.h"
#include "common/tests/TempFolder.h"
#include "platform/AppPaths.h"
#include "platform/linux/JsonFilePreferencesStore.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using Migration = VoicePreferencesMigration;
using Domains = Migration::LegacyDomains;

constexpr const char* kPreview = "dev.kivvesk.voice.preview";
constexpr const char* kRelease = "com.kivvesk.voice";
constexpr std::string_view kMarker = Migration::kMarkerKey;

using Keys = std::vector<std::string>;

// Runs the migration and returns the keys written, in order.
std::vector<std::string> migrate(PreferencesStore& store, std::optional<Domains> domains) {
  std::vector<std::string> written;
  auto c = store.changed.connect([&](const std::string& key) { written.push_back(key); });
  Migration::migrateIfNeeded(store, std::move(domains));
  return written;
}

TEST(VoicePreferencesMigration, CopiesTheAllowedKeysOnceGroupByGroupInAscendingOrder) {
  struct Case {
    std::string name;
    PreferenceDictionary before;
    Domains domains;
    std::vector<std::string> written;  // in order; the marker comes last unless nothing is written
    PreferenceDictionary after;
  };
  const PreferenceDictionary legacyValues = {{"voice.routeGuard.v1", true}, {"voice.language.v1", "ja-JP"}};
  const std::vector<Case> cases = {
      {"settled with true", {{std::string(kMarker), true}}, {{kRelease, legacyValues}}, {},
       {{std::string(kMarker), true}}},
      // A stored false is still a marker.
      {"settled with false", {{std::string(kMarker), false}}, {{kRelease, legacyValues}}, {},
       {{std::string(kMarker), false}}},
      {"store already in use", {{"voice.settings.selectedTab.v1", "ai"}}, {{kRelease, legacyValues}},
       Keys({std::string(kMarker)}),
       {{"voice.settings.selectedTab.v1", "ai"}, {std::string(kMarker), true}}},
      // Keys outside "voice." do not make the store count as used.
      {"other keys in the store", {{"NSWindow Frame main", "0 0 10 10"}, {"voiceless", 1}},
       {{kRelease, legacyValues}}, Keys({"voice.language.v1", "voice.routeGuard.v1", std::string(kMarker)}),
       {{"NSWindow Frame main", "0 0 10 10"},
        {"voiceless", 1},
        {"voice.language.v1", "ja-JP"},
        {"voice.routeGuard.v1", true},
        {std::string(kMarker), true}}},
      {"no legacy domain", {}, {}, Keys({std::string(kMarker)}), {{std::string(kMarker), true}}},
      {"a plain key in both domains: the second wins", {},
       {{kPreview, {{"voice.routeGuard.v1", false}, {"voice.dictionary.v1", "alpha"}}},
        {kRelease, {{"voice.routeGuard.v1", true}}}},
       Keys({"voice.dictionary.v1", "voice.routeGuard.v1", std::string(kMarker)}),
       {{"voice.dictionary.v1", "alpha"}, {"voice.routeGuard.v1", true}, {std::string(kMarker), true}}},
      {"a group touched only by the first domain", {},
       {{kPreview, {{"voice.fidelity.v5", "polished"}, {"voice.fidelity.v1", 2}}},
        {kRelease, {{"voice.onDeviceOnly.v1", false}}}},
       Keys({"voice.fidelity.v1", "voice.fidelity.v5", "voice.onDeviceOnly.v1", std::string(kMarker)}),
       {{"voice.fidelity.v1", 2},
        {"voice.fidelity.v5", "polished"},
        {"voice.onDeviceOnly.v1", false},
        {std::string(kMarker), true}}},
      // The whole group comes from the second domain: the first one's newer form is dropped.
      {"a group touched by both domains", {},
       {{kPreview, {{"voice.fidelity.v5", "polished"}, {"voice.fidelity.v4", "raw"}}},
        {kRelease, {{"voice.fidelity.v3", "clean"}}}},
       Keys({"voice.fidelity.v3", std::string(kMarker)}),
       {{"voice.fidelity.v3", "clean"}, {std::string(kMarker), true}}},
      {"push-to-talk: older keys from the first, the newest from the second", {},
       {{kPreview,
         {{"voice.pushToTalk.keyCode.v1", 54},
          {"voice.pushToTalk.modifiers.v1", 1048576},
          {"voice.pushToTalk.rightCommandDefaultMigration.v1", true},
          {"voice.conductor.shortcutNames.v1", "Lights"}}},
        {kRelease, {{"voice.pushToTalk.shortcut.v2", PreferenceData{1, 2, 3}}}}},
       Keys({"voice.conductor.shortcutNames.v1", "voice.pushToTalk.shortcut.v2", std::string(kMarker)}),
       {{"voice.conductor.shortcutNames.v1", "Lights"},
        {"voice.pushToTalk.shortcut.v2", PreferenceData{1, 2, 3}},
        {std::string(kMarker), true}}},
      {"keys that are not allowed", {},
       {{kRelease,
         {{"voice.translationTarget.v1", "en"},
          {"voice.messageStyle.v1", "chat"},
          {"voice.nativeASR.v1", "parakeet"},
          {"voice.onboarding.completed.v1", true},
          {std::string(kMarker), false},
          {"", "empty key"},
          {"com.apple.keyboard", 1},
          {"voice.customInstructions.v1", "Be brief."}}}},
       Keys({"voice.customInstructions.v1", std::string(kMarker)}),
       {{"voice.customInstructions.v1", "Be brief."}, {std::string(kMarker), true}}},
      {"domains with other names", {},
       {{"com.kivvoice.app", {{"voice.language.v1", "de-DE"}}},
        {"dev.kivvesk.voice", {{"voice.language.v1", "fr-FR"}}},
        {"com.kivvesk.voice.json", {{"voice.language.v1", "it-IT"}}}},
       Keys({std::string(kMarker)}), {{std::string(kMarker), true}}},
      // Copied unchanged: the readers apply their own defaults.
      {"values of unexpected types", {},
       {{kRelease,
         {{"voice.dictionary.v1", 42},
          {"voice.usageStats.v1", "not data"},
          {"voice.replacementRules.v1", std::vector<std::string>{"a=b"}},
          {"voice.conductor.voiceRoutines.v2", PreferenceDictionary{{"x", 1.5}}}}}},
       Keys({"voice.conductor.voiceRoutines.v2", "voice.dictionary.v1", "voice.replacementRules.v1",
             "voice.usageStats.v1", std::string(kMarker)}),
       {{"voice.conductor.voiceRoutines.v2", PreferenceDictionary{{"x", 1.5}}},
        {"voice.dictionary.v1", 42},
        {"voice.replacementRules.v1", std::vector<std::string>{"a=b"}},
        {"voice.usageStats.v1", "not data"},
        {std::string(kMarker), true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InMemoryPreferencesStore store(c.before);
    EXPECT_EQ(migrate(store, c.domains), c.written);
    EXPECT_EQ(store.dictionaryRepresentation(), c.after);
    // Settled: a second run reads and writes nothing.
    EXPECT_TRUE(migrate(store, c.domains).empty());
    EXPECT_EQ(store.dictionaryRepresentation(), c.after);
  }
}

TEST(VoicePreferencesMigration, AnAbsentArgumentReadsTheStoresDomainsAndAnEmptyOneMeansNone) {
  const PreferenceDictionary legacy = {{"voice.language.v1", "ja-JP"}};

  InMemoryPreferencesStore reading;
  reading.setPersistentDomain(kRelease, legacy);
  EXPECT_EQ(migrate(reading, std::nullopt), Keys({"voice.language.v1", std::string(kMarker)}));
  EXPECT_EQ(reading.persistentDomain(kRelease), legacy);  // left in place

  InMemoryPreferencesStore injected;
  injected.setPersistentDomain(kRelease, legacy);
  EXPECT_EQ(migrate(injected, Domains{}), Keys({std::string(kMarker)}));
}

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The preferences folder of a user whose XDG_CONFIG_HOME is a fresh temporary folder.
fs::path preferencesFolder(const testing::TempFolder& tmp) {
  AppPathsEnvironment env;
  env.xdgConfigHome = tmp.path().string();
  env.home = tmp.path().string();
  return AppPaths(env).preferencesDirectory();
}

TEST(VoicePreferencesMigrationOnDisk, MigratesTheLegacyFilesOnceAndLeavesThemUntouched) {
  testing::TempFolder tmp;
  const fs::path folder = preferencesFolder(tmp);
  const fs::path preview = folder / "dev.kivvesk.voice.preview.json";
  const fs::path release = folder / "com.kivvesk.voice.json";
  writeFile(preview, JsonFilePreferencesStore::encode({{"voice.fidelity.v5", "polished"},
                                                       {"voice.routeGuard.v1", false},
                                                       {"voice.dictionary.v1", "Kiv\nVesk"}}));
  writeFile(release, JsonFilePreferencesStore::encode({{"voice.routeGuard.v1", true},
                                                       {"voice.pushToTalk.keyCode.v1", 54},
                                                       {"voice.messageStyle.v1", "chat"}}));
  const std::string previewBytes = contentOf(preview), releaseBytes = contentOf(release);
  const PreferenceDictionary migrated = {{"voice.dictionary.v1", "Kiv\nVesk"},
                                         {"voice.fidelity.v5", "polished"},
                                         {"voice.pushToTalk.keyCode.v1", 54},
                                         {"voice.routeGuard.v1", true},
                                         {std::string(kMarker), true}};
  {
    JsonFilePreferencesStore store(folder);
    EXPECT_EQ(migrate(store, std::nullopt).size(), migrated.size());
    EXPECT_EQ(store.dictionaryRepresentation(), migrated);
    const std::string stored = contentOf(store.file());
    EXPECT_TRUE(migrate(store, std::nullopt).empty());
    EXPECT_EQ(contentOf(store.file()), stored);
  }
  // A restart reads the migrated values, integers still integers, and migrates nothing more.
  JsonFilePreferencesStore restarted(folder);
  EXPECT_EQ(restarted.dictionaryRepresentation(), migrated);
  EXPECT_TRUE(migrate(restarted, std::nullopt).empty());
  EXPECT_EQ(contentOf(preview), previewBytes);
  EXPECT_EQ(contentOf(release), releaseBytes);
}

TEST(VoicePreferencesMigrationOnDisk, ADamagedLegacyFileCountsAsAbsentAndStaysWhereItWas) {
  testing::TempFolder tmp;
  const fs::path folder = preferencesFolder(tmp);
  const fs::path preview = folder / "dev.kivvesk.voice.preview.json";
  const fs::path release = folder / "com.kivvesk.voice.json";
  writeFile(preview, JsonFilePreferencesStore::encode({{"voice.language.v1", "ja-JP"}}));
  writeFile(release, "{\"version\":1,\"values\":{\"voice.language.v1\":");

  JsonFilePreferencesStore store(folder);
  Migration::migrateIfNeeded(store);
  EXPECT_EQ(store.stringValue("voice.language.v1"), "ja-JP");
  EXPECT_TRUE(store.boolValue(kMarker));
  EXPECT_EQ(contentOf(release), "{\"version\":1,\"values\":{\"voice.language.v1\":");
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, Keys({"com.kivvesk.voice.json", std::string(PreferencesStore::kApplicationDomain) + ".json",
                         "dev.kivvesk.voice.preview.json"}));
}

}  // namespace
}  // namespace kiv
