#include "KivVeskVoice/LocalModel/VoiceConversation.h"

#include "RepeatedText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kiv {
namespace {

Uuid id(std::uint8_t n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = 0xAB;
  bytes[15] = n;
  return Uuid(bytes);
}

using testing::repeated;

VoiceConversationTurn turn(std::uint8_t n, std::string question = "q", std::string answer = "a") {
  return {id(n), VoiceConversationClock::fromUnixSeconds(1700000000 + n), std::move(question), std::move(answer)};
}

VoiceConversation conversation(std::uint8_t n, std::vector<VoiceConversationTurn> turns = {}) {
  return {id(n), VoiceConversationClock::fromUnixSeconds(1700000000), "", std::move(turns)};
}

VoiceConversationArchive archiveWith(std::size_t conversations) {
  VoiceConversationArchive archive;
  for (std::size_t i = 0; i < conversations; ++i)
    archive.conversations.push_back(conversation(static_cast<std::uint8_t>(i)));
  return archive;
}

TEST(VoiceConversationArchive, ValidateAcceptsEachLimitAndRefusesOnePast) {
  const std::string decomposedE = "e\xCC\x81";  // two scalars, one character
  struct Case {
    const char* name;
    std::function<void(VoiceConversationArchive&)> change;
    bool valid;
  };
  auto withTurns = [](std::size_t n) {
    return [n](VoiceConversationArchive& a) {
      for (std::size_t i = 0; i < n; ++i) {
        auto t = turn(0);
        t.id = Uuid::random();
        a.conversations[0].turns.push_back(t);
      }
    };
  };
  auto firstTurn = [](std::function<void(VoiceConversationTurn&)> f) {
    return [f](VoiceConversationArchive& a) {
      a.conversations[0].turns = {turn(1)};
      f(a.conversations[0].turns[0]);
    };
  };
  const Case cases[] = {
      {"empty", [](auto&) {}, true},
      {"100 conversations", [](auto& a) { a = archiveWith(100); }, true},
      {"101 conversations", [](auto& a) { a = archiveWith(101); }, false},
      {"2000 turns", withTurns(2000), true},
      {"2001 turns", withTurns(2001), false},
      {"notes of 2000 scalars", [&](auto& a) { a.conversations[0].notes = std::string(1998, 'n') + decomposedE; },
       true},
      {"notes of 2001 scalars", [&](auto& a) { a.conversations[0].notes = std::string(1999, 'n') + decomposedE; },
       false},
      {"question of 4000 scalars", firstTurn([](auto& t) { t.question = repeated("日", 4000); }), true},
      {"question of 4001 scalars", firstTurn([](auto& t) { t.question = repeated("日", 4001); }), false},
      {"answer of 16000 scalars", firstTurn([](auto& t) { t.answer = repeated("é", 16000); }), true},
      {"answer of 16001 scalars", firstTurn([](auto& t) { t.answer = repeated("é", 16001); }), false},
      {"version 2", [](auto& a) { a.version = 2; }, false},
      {"version 0", [](auto& a) { a.version = 0; }, false},
      {"two conversations with one id", [](auto& a) { a.conversations[1].id = a.conversations[0].id; }, false},
      {"two turns with one id in a conversation",
       [](auto& a) {
         a.conversations[0].turns = {turn(1), turn(1)};
       },
       false},
      {"one turn id in two conversations",
       [](auto& a) {
         a.conversations[0].turns = {turn(1)};
         a.conversations[1].turns = {turn(1)};
       },
       true},
      {"selection naming no conversation", [](auto& a) { a.selectedID = id(99); }, true},
  };
  for (const auto& c : cases) {
    auto archive = archiveWith(2);
    c.change(archive);
    auto result = archive.validate();
    if (c.valid) {
      EXPECT_TRUE(result) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), VoiceConversationError::storageLimit) << c.name;
    }
  }
}

TEST(VoiceConversationArchive, EncodesCompactlyWithDatesSince2001AndUpperCaseIds) {
  VoiceConversationArchive archive;
  auto c = conversation(1, {turn(2, "Q/\"1\"", "A\n")});
  c.turns[0].date = VoiceConversationClock::fromUnixSeconds(1700000000.5);
  archive.conversations = {c};
  auto encoded = archive.encoded();
  ASSERT_TRUE(encoded);
  // Unix 1700000000 is 721692800 seconds after 2001-01-01; no "selectedID" without a selection.
  EXPECT_EQ(*encoded,
            "{\"conversations\":[{\"createdAt\":721692800,\"id\":\"AB000000-0000-0000-0000-000000000001\","
            "\"notes\":\"\",\"turns\":[{\"answer\":\"A\\n\",\"date\":721692800.5,"
            "\"id\":\"AB000000-0000-0000-0000-000000000002\",\"question\":\"Q/\\\"1\\\"\"}]}],\"version\":1}");

  archive.selectedID = id(1);
  EXPECT_NE(archive.encoded()->find("\"selectedID\":\"AB000000-0000-0000-0000-000000000001\""), std::string::npos);
}

TEST(VoiceConversationArchive, RoundTripsEveryFieldExactly) {
  VoiceConversationArchive archive;
  auto first = conversation(1, {turn(2, "Où est la gare ? 🚉", "À gauche.\tTab"), turn(3, "日本語", "はい")});
  first.notes = "Keep it short.\nNo emoji.";
  first.createdAt = VoiceConversationClock::fromSecondsSinceReferenceDate(721692800.123456789);
  first.turns[1].date = VoiceConversationClock::fromSecondsSinceReferenceDate(-1.0e-7);  // before 2001
  archive.conversations = {first, conversation(4), VoiceConversation{}};
  archive.selectedID = id(4);
  auto encoded = archive.encoded();
  ASSERT_TRUE(encoded);
  auto decoded = VoiceConversationArchive::decoded(*encoded);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, archive);
}

TEST(VoiceConversationArchive, DecodingRequiresEveryKeyButTheSelection) {
  const std::string turnJson =
      R"({"id":"ab000000-0000-0000-0000-000000000002","date":1.5,"question":"q","answer":"a"})";
  auto document = [&](std::string archiveKeys, std::string turn) {
    return "{" + archiveKeys +
           R"("conversations":[{"id":"AB000000-0000-0000-0000-000000000001",)"
           R"("createdAt":0,"notes":"","turns":[)" +
           turn + "]}]}";
  };
  struct Case {
    const char* name;
    std::string json;
    bool decodes;
  };
  const Case cases[] = {
      {"complete, lower-case ids, unknown key", document(R"("version":1,"extra":[1],)", turnJson), true},
      {"version 2 still decodes", document(R"("version":2,)", turnJson), true},
      {"no version", document("", turnJson), false},
      {"version as text", document(R"("version":"1",)", turnJson), false},
      {"version not whole", document(R"("version":1.5,)", turnJson), false},
      {"turn without answer",
       document(R"("version":1,)", R"({"id":"ab000000-0000-0000-0000-000000000002","date":1,"question":"q"})"), false},
      {"date as text",
       document(R"("version":1,)",
                R"({"id":"ab000000-0000-0000-0000-000000000002","date":"1","question":"q","answer":"a"})"),
       false},
      {"malformed id", document(R"("version":1,)", R"({"id":"not-a-uuid","date":1,"question":"q","answer":"a"})"),
       false},
      {"bad selection", document(R"("version":1,"selectedID":"x",)", turnJson), false},
      {"not JSON", "{\"version\":1,", false},
      {"not an object", "[]", false},
  };
  for (const auto& c : cases) {
    auto decoded = VoiceConversationArchive::decoded(c.json);
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
    if (!decoded) {
      EXPECT_EQ(decoded.error(), VoiceConversationError::storageUnavailable) << c.name;
    }
  }

  auto plain = VoiceConversationArchive::decoded(document(R"("version":1,)", turnJson));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->selectedID, std::nullopt);
  EXPECT_EQ(plain->conversations.at(0).turns.at(0).id.string(), "AB000000-0000-0000-0000-000000000002");
  EXPECT_EQ(VoiceConversationClock::secondsSinceReferenceDate(plain->conversations[0].turns[0].date), 1.5);
}

TEST(VoiceConversationArchive, ADateWithoutAJsonNumberIsNotWritten) {
  VoiceConversationArchive archive;
  archive.conversations = {conversation(1)};
  archive.conversations[0].createdAt = VoiceConversationClock::fromSecondsSinceReferenceDate(NAN);
  auto encoded = archive.encoded();
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error(), VoiceConversationError::storageUnavailable);
}

TEST(VoiceConversation, TitleIsTheFirst48CharactersOfTheFirstQuestion) {
  const std::string family = "👨‍👩‍👧‍👦";  // seven scalars, one character
  struct Case {
    std::vector<VoiceConversationTurn> turns;
    std::string title;
  };
  const Case cases[] = {
      {{}, "New conversation"},
      {{turn(1, std::string(60, 'x')), turn(2, "later")}, std::string(48, 'x')},
      {{turn(1, family + std::string(50, 'y'))}, family + std::string(47, 'y')},
      {{turn(1, " Two\nlines ")}, " Two\nlines "},
  };
  for (const auto& c : cases) EXPECT_EQ(conversation(1, c.turns).title(), c.title);
}

TEST(VoiceConversation, NewValuesGetFreshIdsAndTheCurrentTime) {
  auto before = VoiceConversationClock::now();
  VoiceConversation a, b;
  EXPECT_NE(a.id, b.id);
  EXPECT_GE(a.createdAt, before);
  EXPECT_TRUE(a.notes.empty() && a.turns.empty());
  EXPECT_NE(VoiceConversationTurn{}.id, VoiceConversationTurn{}.id);
}

TEST(VoiceConversationError, EachCaseHasItsSentence) {
  EXPECT_EQ(localizedDescription(VoiceConversationError::storageLimit),
            "Conversation storage is full or unsupported. Delete an old conversation before continuing.");
  EXPECT_EQ(localizedDescription(VoiceConversationError::storageUnavailable),
            "Conversation history could not be opened or saved. Existing history has not been replaced.");
  EXPECT_EQ(localizedDescription(VoiceConversationError::inputTooLong),
            "Send up to 4,000 characters at a time. Split longer text into several messages.");
}

}  // namespace
}  // namespace kiv
