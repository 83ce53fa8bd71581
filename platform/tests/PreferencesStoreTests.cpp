#include "common/Logger.h"
#include "common/tests/TempFolder.h"
#include "platform/linux/JsonFilePreferencesStore.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using kiv::testing::TempFolder;

std::string contentOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogCapture {
 public:
  LogCapture() {
    Logger::setSink([this](const LogRecord& r) { records.push_back(r); });
  }
  ~LogCapture() { Logger::setSink({}); }
  std::vector<LogRecord> records;
};

// One of every kind of value, nested, with the awkward cases a JSON file must keep apart.
PreferenceDictionary everyKind() {
  return {
      {"voice.onDeviceOnly.v1", false},
      {"voice.count.v1", std::int64_t{-9007199254740993}},
      {"voice.seconds.v1", 0.1},
      {"voice.whole.v1", 2.0},
      {"voice.nan.v1", std::numeric_limits<double>::quiet_NaN()},
      {"voice.language.v1", "ja-JP"},
      {"voice.pushToTalk.shortcut.v2", PreferenceData{0x01, 0x36, 0x08, 0x9A}},
      {"voice.empty.v1", PreferenceData{}},
      {"voice.preferredLanguages.v1", std::vector<std::string>{"ja-JP", "en-US"}},
      {"voice.nested.v1", PreferenceDictionary{{"inner", PreferenceDictionary{{"x", "y"}}}, {"n", 1}}},
  };
}

void expectSameValues(const PreferenceDictionary& got, const PreferenceDictionary& want) {
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [key, value] : want) {
    auto it = got.find(key);
    ASSERT_NE(it, got.end()) << key;
    if (auto* d = value.get<double>(); d && std::isnan(*d)) {
      ASSERT_TRUE(it->second.get<double>()) << key;
      EXPECT_TRUE(std::isnan(*it->second.get<double>()));
    } else {
      EXPECT_EQ(it->second, value) << key;
    }
  }
}

TEST(PreferencesStore, TypedReadingsConvertScalarsAndRefuseOtherKinds) {
  InMemoryPreferencesStore store({
      {"bool", true},
      {"int", 7},
      {"zero", 0},
      {"double", 2.75},
      {"yes", "YES"},
      {"numeric", " 42 "},
      {"word", "polished"},
      {"data", PreferenceData{1, 2}},
      {"list", std::vector<std::string>{"a"}},
  });
  struct Case {
    const char* key;
    bool asBool;
    std::int64_t asInteger;
    double asDouble;
    std::optional<std::string> asString;
  };
  const Case cases[] = {
      {"bool", true, 1, 1.0, "1"},
      {"int", true, 7, 7.0, "7"},
      {"zero", false, 0, 0.0, "0"},
      {"double", true, 2, 2.75, "2.75"},
      {"yes", true, 0, 0.0, "YES"},
      {"numeric", true, 42, 42.0, " 42 "},
      {"word", false, 0, 0.0, "polished"},
      {"data", false, 0, 0.0, std::nullopt},
      {"list", false, 0, 0.0, std::nullopt},
      {"absent", false, 0, 0.0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.boolValue(c.key), c.asBool) << c.key;
    EXPECT_EQ(store.integerValue(c.key), c.asInteger) << c.key;
    EXPECT_EQ(store.doubleValue(c.key), c.asDouble) << c.key;
    EXPECT_EQ(store.stringValue(c.key), c.asString) << c.key;
  }
  EXPECT_EQ(store.dataValue("data"), (PreferenceData{1, 2}));
  EXPECT_FALSE(store.dataValue("word"));
  EXPECT_EQ(store.stringListValue("list"), std::vector<std::string>{"a"});
  EXPECT_FALSE(store.stringListValue("word"));
  EXPECT_TRUE(store.contains("zero"));
  EXPECT_FALSE(store.contains("absent"));
}

TEST(PreferencesStore, ChangesAreAnnouncedAfterTheyTakeEffectAndTextIsKeptValid) {
  InMemoryPreferencesStore store;
  std::vector<std::string> seen;
  auto c = store.changed.connect([&](const std::string& key) {
    seen.push_back(key + "=" + store.stringValue(key).value_or("<none>"));
  });
  store.set("voice.dictionary.v1", std::string("caf\xC3"));
  store.remove("voice.dictionary.v1");
  EXPECT_EQ(seen, (std::vector<std::string>{"voice.dictionary.v1=caf\xEF\xBF\xBD", "voice.dictionary.v1=<none>"}));

  // Other domains are separate from the store's own values, and the own domain reads back.
  store.setPersistentDomain("com.kivvesk.voice", {{"voice.routeGuard.v1", false}});
  store.set("voice.fidelity.v5", "clean");
  EXPECT_EQ(store.persistentDomain("com.kivvesk.voice")->size(), 1u);
  EXPECT_FALSE(store.persistentDomain("dev.kivvesk.voice.preview"));
  EXPECT_EQ(store.persistentDomain(PreferencesStore::kApplicationDomain), store.dictionaryRepresentation());
  EXPECT_FALSE(store.contains("voice.routeGuard.v1"));
}

TEST(JsonFilePreferencesStore, ValuesSurviveARestartOfTheProcess) {
  TempFolder tmp;
  auto folder = tmp / "config" / "KivVoice";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // an earlier run of the program
    JsonFilePreferencesStore store(folder);
    for (const auto& [key, value] : everyKind()) store.set(key, value);
    store.set("voice.removed.v1", true);
    store.remove("voice.removed.v1");
    ::_exit(store.isWritable() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  JsonFilePreferencesStore store(folder);
  expectSameValues(store.dictionaryRepresentation(), everyKind());
  EXPECT_EQ(store.file(), folder / "com.kivvoice.app.json");
  struct stat st {};
  ASSERT_EQ(::stat(store.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A damaged file costs only what is damaged: every value that still reads is kept (and written
// back in place), the file as it was is set aside byte for byte under a name no later damage
// replaces, and the store reports it once.
TEST(JsonFilePreferencesStore, ADamagedFileKeepsEveryValueThatStillReadsAndIsSetAsideAsItWas) {
  const PreferenceDictionary sound = {
      {"voice.fidelity.v5", "clean"},
      {"voice.language.v1", "ja-JP"},
      {"voice.onboarding.completed.v1", true},
      {"voice.routeGuard.v1", false},
      {"voice.usage.v1", std::int64_t{42}},
  };
  const std::string whole = JsonFilePreferencesStore::encode(sound);
  const auto withValue = [&](const std::string& key, const std::string& tagged) {
    std::string text = whole;
    const std::string entry = "\"" + key + "\": ";
    const auto at = text.find(entry) + entry.size();
    text.replace(at, text.find('}', at) + 1 - at, tagged);
    return text;
  };
  const auto without = [&](std::initializer_list<std::string> keys) {
    PreferenceDictionary kept = sound;
    for (const auto& key : keys) kept.erase(key);
    return kept;
  };
  PreferenceDictionary repaired = sound;
  repaired.insert_or_assign("voice.language.v1", "ja-\xEF\xBF\xBDP");
  struct Case {
    const char* name;
    std::string text;
    PreferenceDictionary kept;
  };
  const Case cases[] = {
      {"cut short inside the fourth value", whole.substr(0, whole.find("\"voice.routeGuard.v1\"") + 28),
       without({"voice.routeGuard.v1", "voice.usage.v1"})},
      {"cut short inside the first value", whole.substr(0, whole.find("clean")), {}},
      {"cut short before the values", whole.substr(0, 5), {}},
      {"one value with bad UTF-8", withValue("voice.language.v1", "{\"string\": \"ja-\xFFP\"}"), repaired},
      {"a wrong type in one value", withValue("voice.routeGuard.v1", "{\"bool\": \"no\"}"),
       without({"voice.routeGuard.v1"})},
      {"an unknown tag", withValue("voice.usage.v1", "{\"colour\": 42}"), without({"voice.usage.v1"})},
      {"an untagged value", withValue("voice.fidelity.v5", "\"clean\""), without({"voice.fidelity.v5"})},
      {"a future format", "{\"version\":2,\"values\":{\"voice.language.v1\":{\"string\":\"ja-JP\"}}}", {}},
      {"not JSON at all", std::string("\x00\x01\xFE settings", 12), {}},
  };
  TempFolder tmp;
  const auto file = tmp / "com.kivvoice.app.json";
  LogCapture log;
  std::vector<std::pair<fs::path, std::string>> setAside;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file, std::ios::binary) << c.text;
    const fs::path aside = tmp / (setAside.empty() ? std::string("com.kivvoice.app.json.damaged")
                                                   : "com.kivvoice.app.json.damaged-" +
                                                         std::to_string(setAside.size() + 1));
    setAside.emplace_back(aside, c.text);
    {
      JsonFilePreferencesStore store(tmp.path());
      expectSameValues(store.dictionaryRepresentation(), c.kept);
      EXPECT_EQ(store.damage(), (JsonFilePreferencesStore::Damage{aside, c.kept.size()}));
      EXPECT_EQ(contentOf(aside), c.text);
    }
    // What was kept is in place for the next start, which finds nothing damaged.
    JsonFilePreferencesStore next(tmp.path());
    expectSameValues(next.dictionaryRepresentation(), c.kept);
    EXPECT_EQ(next.damage(), std::nullopt);
    fs::remove(file);
  }
  // No damaged copy replaced another.
  for (const auto& [aside, text] : setAside) EXPECT_EQ(contentOf(aside), text) << aside;
  ASSERT_EQ(log.records.size(), std::size(cases));
  for (const auto& r : log.records) {
    EXPECT_EQ(r.category, "Preferences");
    EXPECT_EQ(r.message.rfind("preferences_damaged domain=com.kivvoice.app moved_to=", 0), 0u) << r.message;
  }
}

TEST(JsonFilePreferencesStore, UnreadableFileKeepsChangesInMemoryOnly) {
  TempFolder tmp;
  fs::create_directory(tmp / "com.kivvoice.app.json");  // in the way, and not a file
  LogCapture log;
  JsonFilePreferencesStore store(tmp.path());
  EXPECT_FALSE(store.isWritable());
  store.set("a", 1);
  store.set("b", 2);
  EXPECT_EQ(store.integerValue("b"), 2);
  EXPECT_TRUE(fs::is_directory(tmp / "com.kivvoice.app.json"));
  ASSERT_EQ(log.records.size(), 2u);  // the read failure, then one report of unsaved changes
  EXPECT_EQ(log.records[1].message, "preferences_not_saved domain=com.kivvoice.app reason=file_kept_unreadable");
}

TEST(JsonFilePreferencesStore, NamedDomainsAreFilesBesideTheStoresOwn) {
  TempFolder tmp;
  JsonFilePreferencesStore store(tmp.path());
  store.setPersistentDomain("com.kivvesk.voice", everyKind());
  EXPECT_TRUE(fs::exists(tmp / "com.kivvesk.voice.json"));
  expectSameValues(store.persistentDomain("com.kivvesk.voice").value(), everyKind());
  EXPECT_FALSE(store.persistentDomain("dev.kivvesk.voice.preview"));
  for (const char* bad : {"../escape", ".hidden", "", "a/b"}) {
    EXPECT_FALSE(JsonFilePreferencesStore::isValidDomainName(bad)) << bad;
    EXPECT_FALSE(store.persistentDomain(bad)) << bad;
  }
  EXPECT_THROW(JsonFilePreferencesStore(tmp.path(), "../x"), std::invalid_argument);
  EXPECT_TRUE(store.dictionaryRepresentation().empty());
}

// Other domains belong to other programs (earlier builds): reading one must not move its file.
TEST(JsonFilePreferencesStore, ADamagedNamedDomainReadsAsAbsentAndStaysWhereItIs) {
  TempFolder tmp;
  LogCapture log;
  JsonFilePreferencesStore store(tmp.path());
  const fs::path file = tmp / "com.kivvesk.voice.json";
  std::ofstream(file) << "{\"version\":1,\"values\":";
  EXPECT_FALSE(store.persistentDomain("com.kivvesk.voice"));
  EXPECT_FALSE(store.persistentDomain("com.kivvesk.voice"));
  EXPECT_EQ(contentOf(file), "{\"version\":1,\"values\":");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(log.records.empty());
}

}  // namespace
}  // namespace kiv
