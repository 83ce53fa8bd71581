#include "KivVeskVoice/Usage/VoiceUsageMetricsStore.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

void PrintTo(const VoiceUsageSnapshot& s, std::ostream* os) { *os << s.encoded(); }

namespace {

constexpr std::string_view kKey = VoiceUsageMetricsStore::kPreferenceKey;
constexpr std::int64_t kCap = VoiceUsageSnapshot::kMaximumCount;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

PreferenceData bytes(std::string_view text) { return PreferenceData(text.begin(), text.end()); }

std::string text(const PreferenceData& data) { return std::string(data.begin(), data.end()); }

// A stored document with members given as raw JSON text, in the given order; a member whose
// text is nullopt is left out.
using Members = std::vector<std::pair<std::string, std::optional<std::string>>>;

Members validMembers() {
  return {{"version", "1"},
          {"completedDictations", "3"},
          {"totalWords", "40"},
          {"totalCharacters", "200"},
          {"estimatedSavedSeconds", "12.5"},
          {"totalWorkflowSeconds", "30.25"}};
}
const VoiceUsageSnapshot kValid{1, 3, 40, 200, 12.5, 30.25};

std::string document(const Members& members) {
  std::string json = "{";
  for (const auto& [name, value] : members) {
    if (!value) continue;
    if (json.size() > 1) json += ",";
    json += "\"" + name + "\":" + *value;
  }
  return json + "}";
}

std::string withMember(const std::string& name, std::optional<std::string> value) {
  auto members = validMembers();
  for (auto& m : members)
    if (m.first == name) m.second = std::move(value);
  return document(members);
}

std::string paddedTo(std::size_t size) {
  std::string json = document(validMembers());
  json.insert(json.size() - 1, std::string(size - json.size(), ' '));
  return json;
}

TEST(VoiceUsageMetricsStoreLoad, ReadsValidDocumentsAndZeroesEverythingElseWithoutTouchingTheStoredValue) {
  const VoiceUsageSnapshot zero{};
  struct Case {
    std::string name;
    std::optional<PreferenceValue> stored;
    VoiceUsageSnapshot expected;
  };
  Members reordered = validMembers();
  std::reverse(reordered.begin(), reordered.end());
  reordered.insert(reordered.begin() + 2, {"note", R"({"nested":[1,2,"x"]})"});
  const VoiceUsageSnapshot atLimits{1, kCap, kCap, kCap, 1e12, 1e12};
  Members limits = {{"version", "1"},
                    {"completedDictations", "9000000000000000"},
                    {"totalWords", "9000000000000000"},
                    {"totalCharacters", "9000000000000000"},
                    {"estimatedSavedSeconds", "1e12"},
                    {"totalWorkflowSeconds", "1000000000000"}};

  std::vector<Case> cases = {
      {"missing key", std::nullopt, zero},
      {"valid", bytes(document(validMembers())), kValid},
      {"the same JSON as a string, not data", PreferenceValue(document(validMembers())), zero},
      {"an integer, not data", PreferenceValue(std::int64_t{1}), zero},
      {"exactly 4096 bytes", bytes(paddedTo(4096)), kValid},
      {"4097 bytes", bytes(paddedTo(4097)), zero},
      {"empty data", bytes(""), zero},
      {"malformed", bytes("{\"version\":1,"), zero},
      {"an array", bytes("[1,3,40,200,12.5,30.25]"), zero},
      {"null", bytes("null"), zero},
      {"invalid UTF-8 inside", bytes(withMember("version", "1,\"x\":\"\xff\"")), zero},
      {"extra members in another order", bytes(document(reordered)), kValid},
      {"every member at its limit", bytes(document(limits)), atLimits},
      {"seconds written as integers", bytes(withMember("estimatedSavedSeconds", "12")),
       VoiceUsageSnapshot{1, 3, 40, 200, 12, 30.25}},
  };
  for (const auto& member : validMembers()) {
    const auto& name = member.first;
    const bool isCount = name != "estimatedSavedSeconds" && name != "totalWorkflowSeconds";
    cases.push_back({name + " missing", bytes(withMember(name, std::nullopt)), zero});
    cases.push_back({name + " as a string", bytes(withMember(name, "\"1\"")), zero});
    cases.push_back({name + " as a Boolean", bytes(withMember(name, "true")), zero});
    cases.push_back({name + " as null", bytes(withMember(name, "null")), zero});
    cases.push_back({name + " negative", bytes(withMember(name, "-1")), zero});
    if (isCount) {
      // Integers only: nlohmann would otherwise convert these silently.
      cases.push_back({name + " as a fraction", bytes(withMember(name, "1.5")), zero});
      cases.push_back({name + " as 1.0", bytes(withMember(name, "1.0")), zero});
      cases.push_back({name + " in exponent form", bytes(withMember(name, "1e3")), zero});
      cases.push_back({name + " beyond int64", bytes(withMember(name, "18446744073709551615")), zero});
      cases.push_back({name + " beyond 64 bits", bytes(withMember(name, "99999999999999999999")), zero});
    }
  }
  cases.push_back({"version 2", bytes(withMember("version", "2")), zero});
  cases.push_back({"version 0", bytes(withMember("version", "0")), zero});
  for (const char* count : {"completedDictations", "totalWords", "totalCharacters"})
    cases.push_back({std::string(count) + " one over the cap", bytes(withMember(count, "9000000000000001")), zero});
  for (const char* seconds : {"estimatedSavedSeconds", "totalWorkflowSeconds"}) {
    cases.push_back({std::string(seconds) + " 1e12 + 1", bytes(withMember(seconds, "1000000000001")), zero});
    cases.push_back({std::string(seconds) + " overflowing", bytes(withMember(seconds, "1e400")), zero});
    cases.push_back({std::string(seconds) + " just below 0", bytes(withMember(seconds, "-0.001")), zero});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InMemoryPreferencesStore defaults;
    if (c.stored) defaults.set(kKey, *c.stored);
    const auto before = defaults.dictionaryRepresentation();
    int writes = 0;
    auto connection = defaults.changed.connect([&](const std::string&) { ++writes; });

    EXPECT_EQ(VoiceUsageMetricsStore::load(defaults), c.expected);
    VoiceUsageMetricsStore store(defaults);
    EXPECT_EQ(store.snapshot(), c.expected);

    EXPECT_EQ(writes, 0);
    EXPECT_EQ(defaults.dictionaryRepresentation(), before);
  }
}

// A store over preferences that already hold `snapshot`.
struct Fixture {
  explicit Fixture(std::optional<VoiceUsageSnapshot> stored = std::nullopt) {
    if (stored) defaults.set(kKey, bytes(stored->encoded()));
    store.emplace(defaults);
    connection = store->changed.connect([this] { ++emissions; });
  }
  InMemoryPreferencesStore defaults;
  std::optional<VoiceUsageMetricsStore> store;
  Connection connection;
  int emissions = 0;
};

VoiceUsageSample sample(std::int64_t words, std::int64_t characters, double typing, double workflow,
                        Uuid id = Uuid::random()) {
  return {id, words, characters, typing, workflow};
}

TEST(VoiceUsageMetricsStoreRecord, AddsEachSessionOnceAndAnInvalidSampleUsesUpItsSession) {
  Fixture f;
  const Uuid id = Uuid::random();
  f.store->record(sample(10, 50, 12, 4, id));
  f.store->record(sample(10, 50, 12, 4, id));
  EXPECT_EQ(f.store->snapshot(), (VoiceUsageSnapshot{1, 1, 10, 50, 8, 4}));
  EXPECT_EQ(f.emissions, 1);

  const Uuid spoiled = Uuid::random();
  f.store->record(sample(-1, 50, 12, 4, spoiled));
  f.store->record(sample(10, 50, 12, 4, spoiled));
  EXPECT_EQ(f.store->snapshot(), (VoiceUsageSnapshot{1, 1, 10, 50, 8, 4}));
  EXPECT_EQ(f.emissions, 1);

  // Forgotten with the store: a new one (a restart) starts with no recorded sessions.
  VoiceUsageMetricsStore restarted(f.defaults);
  restarted.record(sample(1, 1, 0, 0, id));
  EXPECT_EQ(restarted.snapshot().completedDictations, 2);
}

TEST(VoiceUsageMetricsStoreRecord, DropsInvalidSamplesAndKeepsTheTotals) {
  const double huge = std::numeric_limits<double>::max();
  const std::vector<std::pair<std::string, VoiceUsageSample>> invalid = {
      {"negative words", sample(-1, 5, 10, 1)},
      {"negative characters", sample(1, -5, 10, 1)},
      {"NaN typing time", sample(1, 5, kNaN, 1)},
      {"infinite typing time", sample(1, 5, kInf, 1)},
      {"NaN workflow time", sample(1, 5, 10, kNaN)},
      {"negative infinite workflow time", sample(1, 5, 10, -kInf)},
      {"a saving too large to compute", sample(1, 5, huge, -huge)},
  };
  for (const auto& [name, s] : invalid) {
    SCOPED_TRACE(name);
    Fixture f(kValid);
    const auto stored = f.defaults.dataValue(kKey);
    f.store->record(s);
    EXPECT_EQ(f.store->snapshot(), kValid);
    EXPECT_EQ(f.defaults.dataValue(kKey), stored);
    EXPECT_EQ(f.emissions, 0);
  }
}

TEST(VoiceUsageMetricsStoreRecord, AddsSavedTimeNeverBelowZeroAndSaturatesAtTheCaps) {
  const std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string name;
    VoiceUsageSnapshot before;
    VoiceUsageSample sample;
    VoiceUsageSnapshot after;
  };
  const std::vector<Case> cases = {
      {"a typical dictation", kValid, sample(5, 20, 9, 3), {1, 4, 45, 220, 18.5, 33.25}},
      // Typing would have been quicker: no saving, but the dictation still counts in full.
      {"nothing saved", kValid, sample(5, 20, 2, 3), {1, 4, 45, 220, 12.5, 33.25}},
      {"an empty sample still counts a dictation", {}, sample(0, 0, 0, 0), {1, 1, 0, 0, 0, 0}},
      {"counts reach the cap exactly", {1, kCap - 1, kCap - 5, kCap - 20, 0, 0}, sample(5, 20, 0, 0),
       {1, kCap, kCap, kCap, 0, 0}},
      {"counts stop at the cap", {1, kCap, kCap - 1, kCap, 0, 0}, sample(5, 20, 0, 0),
       {1, kCap, kCap, kCap, 0, 0}},
      {"an overflowing addition gives the cap", {1, 1, kCap, kCap, 0, 0}, sample(int64Max, int64Max, 0, 0),
       {1, 2, kCap, kCap, 0, 0}},
      {"seconds stop at 1e12", {1, 1, 0, 0, 1e12 - 1, 1e12 - 1}, sample(0, 0, 1e6, 10),
       {1, 2, 0, 0, 1e12, 1e12}},
      {"a huge finite sample is limited", {}, sample(0, 0, 1e300, 1e299), {1, 1, 0, 0, 1e12, 1e12}},
      // A negative workflow time is not refused; its total cannot fall below 0.
      {"negative workflow time", {}, sample(1, 1, 5, -10), {1, 1, 1, 1, 15, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.before);
    ASSERT_EQ(f.store->snapshot(), c.before);
    f.store->record(c.sample);
    EXPECT_EQ(f.store->snapshot(), c.after);
    EXPECT_EQ(f.emissions, 1);
    EXPECT_EQ(VoiceUsageMetricsStore::load(f.defaults), c.after);
  }
}

TEST(VoiceUsageMetricsStoreRecord, StoresTheMembersInDeclarationOrderAndReadsThemBack) {
  Fixture f;
  std::vector<std::string> keysWritten;
  auto watch = f.defaults.changed.connect([&](const std::string& key) { keysWritten.push_back(key); });
  std::optional<VoiceUsageSnapshot> seenBySlot;
  auto observe = f.store->changed.connect([&] { seenBySlot = f.store->snapshot(); });

  f.store->record(sample(2, 10, 3.5, 2));

  const auto stored = f.defaults.object(kKey);
  ASSERT_TRUE(stored && stored->get<PreferenceData>());
  EXPECT_EQ(text(*stored->get<PreferenceData>()),
            R"({"version":1,"completedDictations":1,"totalWords":2,"totalCharacters":10,)"
            R"("estimatedSavedSeconds":1.5,"totalWorkflowSeconds":2.0})");
  EXPECT_EQ(keysWritten, std::vector<std::string>{std::string(kKey)});
  EXPECT_EQ(seenBySlot, f.store->snapshot());
  EXPECT_EQ(VoiceUsageMetricsStore(f.defaults).snapshot(), f.store->snapshot());
}

TEST(VoiceUsageMetricsStoreRecord, ABadStoredValueStaysUntilTheFirstRecordReplacesIt) {
  InMemoryPreferencesStore defaults;
  defaults.set(kKey, bytes(withMember("version", "2")));
  VoiceUsageMetricsStore store(defaults);
  EXPECT_EQ(text(*defaults.dataValue(kKey)), withMember("version", "2"));

  store.record(sample(3, 9, 0, 1));
  EXPECT_EQ(VoiceUsageMetricsStore::load(defaults), (VoiceUsageSnapshot{1, 1, 3, 9, 0, 1}));
}

}  // namespace
}  // namespace kiv
