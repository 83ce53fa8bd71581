// The song matcher: turning a session result into an output (errors, the first media item, the
// text bounds, genres, links), and the race between the session and the time-out on the main
// executor's virtual clock, with the session cancelled after it and on the caller's cancellation.
#include "KivVeskVoice/ConductorBackends/ShazamManagedSongMatcher.h"
#include "KivVeskVoice/ConductorBackends/tests/BackendOutcome.h"
#include "common/ManualExecutor.h"
#include "platform/sim/ScriptedSongRecognizer.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace kiv {
namespace {

using testing_support::describe;
using testing_support::sentence;
using SongE = SongRecognitionError;
using R = SongRecognizer;
using MatchResult = ConductorAsyncResult<SongRecognitionOutput, ConductorBackendError>;
using Strings = std::vector<std::string>;

std::string repeatedUnit(std::string_view unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

R::MediaItem item(std::optional<std::string> title = "Blue Monday") {
  R::MediaItem item;
  item.title = std::move(title);
  item.artist = "New Order";
  item.genres = {"Electronic"};
  item.webURL = "https://shazam.example/track/1";
  item.appleMusicURL = "https://music.example/album/2";
  item.artworkURL = "https://art.example/3.jpg";
  item.songs = {{"New Order", "Power, Corruption & Lies"}};
  return item;
}

R::SessionResult matchOf(R::MediaItem first) { return R::Match{{std::move(first), item("Second")}}; }

std::string outcome(const R::SessionResult& result) {
  auto output = ShazamManagedSongMatcher::output(result);
  return output ? "title " + output->title : sentence(output.error());
}

TEST(ShazamSongOutput, SessionResultsWithoutAUsableFirstItemAreTheirErrors) {
  R::MediaItem spaced = item("  Blue Monday \n");
  struct Case {
    const char* name;
    R::SessionResult result;
    std::string expected;
  };
  const Case cases[] = {
      {"no match", R::NoMatch{}, sentence(SongE::noMatch)},
      {"session error", R::Failure{{"com.apple.ShazamKit", 202, "Offline."}}, sentence(SongE::shazamServiceUnavailable)},
      {"no media item", R::Match{}, sentence(SongE::invalidMatch)},
      {"no title", matchOf(item(std::nullopt)), sentence(SongE::invalidMatch)},
      {"blank title", matchOf(item("   ")), sentence(SongE::invalidMatch)},
      {"title of 241 scalars", matchOf(item(repeatedUnit("é", 241))), sentence(SongE::invalidMatch)},
      {"title with a control character", matchOf(item("Blue\u0007Monday")), sentence(SongE::invalidMatch)},
      {"title of 240 scalars", matchOf(item(repeatedUnit("é", 240))), "title " + repeatedUnit("é", 240)},
      {"title trimmed", matchOf(spaced), "title Blue Monday"},
      {"only the first item counts", R::Match{{item(std::nullopt), item("Second")}}, sentence(SongE::invalidMatch)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.result), c.expected);
  }
}

TEST(ShazamSongOutput, ArtistAndAlbumComeFromTheItemOrItsFirstSongWithinBounds) {
  struct Case {
    const char* name;
    std::optional<std::string> itemArtist;
    std::vector<R::CatalogSong> songs;
    std::optional<std::string> artist;
    std::optional<std::string> album;
  };
  const std::string long241 = repeatedUnit("a", 241);
  const Case cases[] = {
      {"the item's artist, trimmed", " Kraftwerk ", {{"Other", " Radio-Activity "}}, "Kraftwerk", "Radio-Activity"},
      {"empty item artist: no fallback", "", {{"Song Artist", "Album"}}, std::nullopt, "Album"},
      {"over-long item artist: none", long241, {{"Song Artist", "Album"}}, std::nullopt, "Album"},
      {"no item artist: the song's", std::nullopt, {{"Song Artist", std::nullopt}}, "Song Artist", std::nullopt},
      {"no item artist, refused song artist", std::nullopt, {{"\t", "Album"}}, std::nullopt, "Album"},
      {"first song only", std::nullopt, {{"First", std::nullopt}, {"Second", "Second Album"}}, "First", std::nullopt},
      {"no song", std::nullopt, {}, std::nullopt, std::nullopt},
      {"album of 241 scalars", "A", {{"B", long241}}, "A", std::nullopt},
      {"album of 240 scalars", "A", {{"B", repeatedUnit("b", 240)}}, "A", repeatedUnit("b", 240)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    R::MediaItem first = item();
    first.artist = c.itemArtist;
    first.songs = c.songs;
    auto output = ShazamManagedSongMatcher::output(matchOf(first));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->artist, c.artist);
    EXPECT_EQ(output->albumTitle, c.album);
  }
}

TEST(ShazamSongOutput, GenresAreTheUsableOnesAmongTheFirstEight) {
  struct Case {
    const char* name;
    Strings genres;
    Strings expected;
  };
  const Case cases[] = {
      {"ten, the first blank", {" ", "g2", "g3", "g4", "g5", "g6", "g7", "g8", "g9", "g10"},
       {"g2", "g3", "g4", "g5", "g6", "g7", "g8"}},
      {"trimmed, duplicates kept", {" Pop ", "Pop", "\nRock"}, {"Pop", "Pop", "Rock"}},
      {"80 and 81 scalars", {repeatedUnit("x", 80), repeatedUnit("y", 81)}, {repeatedUnit("x", 80)}},
      {"a tab inside is refused", {"Hip\tHop", "Jazz"}, {"Jazz"}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    R::MediaItem first = item();
    first.genres = c.genres;
    auto output = ShazamManagedSongMatcher::output(matchOf(first));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->genres, c.expected);
  }
}

TEST(ShazamSongOutput, OnlyHTTPSLinksStayEachOnItsOwn) {
  R::MediaItem first = item();
  first.webURL = "https://shazam.example/track/1";
  first.appleMusicURL = "HTTPS://music.example/album/2";
  first.artworkURL = "http://art.example/3.jpg";
  auto output = ShazamManagedSongMatcher::output(matchOf(first));
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->shazamURL);
  EXPECT_EQ(output->shazamURL->absoluteString(), "https://shazam.example/track/1");
  ASSERT_TRUE(output->appleMusicURL);
  EXPECT_EQ(output->appleMusicURL->absoluteString(), "HTTPS://music.example/album/2");
  EXPECT_FALSE(output->artworkURL);

  first.webURL = std::nullopt;
  first.appleMusicURL = "not a link";
  first.artworkURL = "https://art.example/3.jpg";
  output = ShazamManagedSongMatcher::output(matchOf(first));
  ASSERT_TRUE(output);
  EXPECT_FALSE(output->shazamURL);
  EXPECT_FALSE(output->appleMusicURL);
  EXPECT_TRUE(output->artworkURL);
}

TEST(ShazamSongOutput, SecureURLKeepsAnyHTTPSLinkUnchangedWhateverItsHost) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false},
      {"https://music.example/a", true},
      {"HtTpS://music.example/a", true},
      {"https:///no-host", true},  // the host is the result check's business
      {"http://music.example/a", false},
      {"ftp://music.example/a", false},
      {"httpss://music.example/a", false},
  };
  for (const auto& [text, kept] : cases) {
    SCOPED_TRACE(text.value_or("(none)"));
    std::optional<ConductorURL> url = text ? ConductorURL::parse(*text) : std::nullopt;
    if (text) {
      ASSERT_TRUE(url);
    }
    auto secured = ShazamManagedSongMatcher::secureURL(url);
    EXPECT_EQ(secured.has_value(), kept);
    if (kept) {
      EXPECT_EQ(secured, url);
    }
  }
}

class ShazamManagedSongMatcherTest : public ::testing::Test {
 protected:
  ConductorCancellationHandle start(std::uint64_t timeoutSeconds = 10) {
    return matcher.match(timeoutSeconds, [this](MatchResult r) {
      ++answers;
      result = std::move(r);
    });
  }
  std::string got() const {
    return describe(result, [](const SongRecognitionOutput& output) { return "title " + output.title; });
  }

  ManualExecutor main;
  std::shared_ptr<ScriptedSongRecognizer> recognizer = std::make_shared<ScriptedSongRecognizer>();
  ShazamManagedSongMatcher matcher{main, recognizer};
  std::optional<MatchResult> result;
  int answers = 0;
};

TEST_F(ShazamManagedSongMatcherTest, AResultBeforeTheTimeOutWinsAndTheSessionIsCancelledAfterTheRace) {
  start();
  main.runUntilIdle();
  EXPECT_EQ(recognizer->listenCount(), 1);
  main.advance(std::chrono::milliseconds(9999));
  EXPECT_EQ(answers, 0);
  ASSERT_TRUE(recognizer->deliverResult(matchOf(item())));
  main.runUntilIdle();
  EXPECT_EQ(got(), "title Blue Monday");
  EXPECT_EQ(recognizer->latestSessionCancelCount(), 1);
  EXPECT_EQ(main.pendingCount(), 0u);  // the time-out is gone
  main.advance(std::chrono::seconds(5));
  EXPECT_EQ(answers, 1);
}

TEST_F(ShazamManagedSongMatcherTest, AnImmediateSessionErrorIsTheServiceBeingUnavailable) {
  recognizer->setResult(R::Failure{{"com.apple.ShazamKit", 100, "Unavailable."}});
  start();
  main.runUntilIdle();
  EXPECT_EQ(got(), sentence(SongE::shazamServiceUnavailable));
  EXPECT_EQ(recognizer->latestSessionCancelCount(), 1);
}

TEST_F(ShazamManagedSongMatcherTest, TheTimeOutCountsFromTheEndOfPreparationAndCancelsTheSession) {
  recognizer->setHoldsPreparation(true);
  start();
  main.advance(std::chrono::seconds(60));  // preparation is not timed
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(recognizer->listenCount(), 0);
  ASSERT_TRUE(recognizer->finishPreparation());
  main.runUntilIdle();
  EXPECT_EQ(recognizer->listenCount(), 1);
  main.advance(std::chrono::milliseconds(9999));
  EXPECT_EQ(answers, 0);
  main.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(got(), sentence(SongE::timedOut));
  EXPECT_EQ(recognizer->latestSessionCancelCount(), 1);
  // A result after the time-out is dropped.
  recognizer->deliverResult(matchOf(item()));
  main.runUntilIdle();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(got(), sentence(SongE::timedOut));
}

TEST_F(ShazamManagedSongMatcherTest, TheTimeOutSentenceNamesTenSecondsWhateverTheTimeOut) {
  start(3);
  main.advance(std::chrono::seconds(3));
  EXPECT_EQ(got(), "No song was identified within 10 seconds.");
}

TEST_F(ShazamManagedSongMatcherTest, TheCallersCancellationEndsTheMatchAndCancelsTheSessionAtOnce) {
  auto handle = start();
  main.advance(std::chrono::seconds(4));
  handle.cancel();
  EXPECT_EQ(recognizer->latestSessionCancelCount(), 1);  // from the cancelling call itself
  main.runUntilIdle();
  EXPECT_EQ(got(), "cancelled");
  EXPECT_EQ(main.pendingCount(), 0u);
  recognizer->deliverResult(matchOf(item()));
  main.advance(std::chrono::seconds(20));
  EXPECT_EQ(answers, 1);
}

TEST_F(ShazamManagedSongMatcherTest, CancelledDuringPreparationNeverListens) {
  recognizer->setHoldsPreparation(true);
  start().cancel();
  recognizer->finishPreparation();
  main.advance(std::chrono::seconds(20));
  EXPECT_EQ(got(), "cancelled");
  EXPECT_EQ(recognizer->listenCount(), 0);
  EXPECT_EQ(recognizer->latestSessionCancelCount(), 1);
}

TEST_F(ShazamManagedSongMatcherTest, AResultFromAnotherThreadIsDecidedOnTheMainExecutor) {
  start();
  main.runUntilIdle();
  std::thread session([&] { EXPECT_TRUE(recognizer->deliverResult(R::NoMatch{})); });
  session.join();
  EXPECT_EQ(answers, 0);
  main.runUntilIdle();
  EXPECT_EQ(got(), sentence(SongE::noMatch));
}

TEST_F(ShazamManagedSongMatcherTest, ATimeOutTooLongForTheClockStillWaitsForTheSession) {
  start(std::numeric_limits<std::uint64_t>::max());
  main.advance(std::chrono::hours(24 * 365));
  EXPECT_EQ(answers, 0);
  recognizer->deliverResult(matchOf(item()));
  main.runUntilIdle();
  EXPECT_EQ(got(), "title Blue Monday");
}

TEST_F(ShazamManagedSongMatcherTest, EachMatchHasASessionOfItsOwn) {
  recognizer->setResult(R::NoMatch{});
  start();
  start();
  main.runUntilIdle();
  EXPECT_EQ(recognizer->sessionCount(), 2);
  EXPECT_EQ(recognizer->cancelCount(), 2);
  EXPECT_EQ(answers, 2);
}

TEST(SongRecognitionErrorTest, SentencesStandAsTheyAre) {
  EXPECT_EQ(errorDescription(SongE::microphoneDenied), "Microphone access is required only while identifying a song.");
  EXPECT_EQ(errorDescription(SongE::timedOut), "No song was identified within 10 seconds.");
  EXPECT_EQ(errorDescription(SongE::noMatch), "Shazam did not find a matching song.");
  EXPECT_EQ(errorDescription(SongE::invalidMatch), "Shazam returned a match without a title.");
  EXPECT_EQ(errorDescription(SongE::shazamServiceUnavailable),
            "Song recognition is unavailable. Check the ShazamKit App Service.");
}

}  // namespace
}  // namespace kiv
