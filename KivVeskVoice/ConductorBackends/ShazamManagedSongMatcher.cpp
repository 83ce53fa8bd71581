#include "KivVeskVoice/ConductorBackends/ShazamManagedSongMatcher.h"

#include "KivVeskVoice/ConductorContracts/ConductorQueryInput.h"

#include <algorithm>
#include <chrono>

namespace kiv {
namespace {

using SongMatchCall = ConductorAsyncCall<SongRecognitionOutput, ConductorBackendError>;

// One match: the session and the race between its result and the time-out, decided on the
// main executor only.
struct Race {
  SongMatchCall call;
  std::shared_ptr<SongRecognizer::Session> session;
  bool decided = false;
  TaskHandle timeout;
};

Executor::Duration timeoutDuration(std::uint64_t seconds) {
  constexpr std::uint64_t longest = 100ULL * 365 * 24 * 60 * 60;
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, longest)));
}

std::optional<std::string> bounded(const std::optional<std::string>& text, std::int64_t maximumScalars) {
  return text ? ConductorQueryInput::normalized(*text, maximumScalars) : std::nullopt;
}

std::optional<ConductorURL> parsed(const std::optional<std::string>& text) {
  return text ? ConductorURL::parse(*text) : std::nullopt;
}

// Whichever comes first ends the race; the session is stopped in both cases.
void decide(Race& race, std::optional<SongRecognizer::SessionResult> result) {
  if (race.decided) return;
  race.decided = true;
  race.session->cancel();
  race.timeout.cancel();
  if (!result) {
    race.call.fail(SongRecognitionError::timedOut);
    return;
  }
  auto output = ShazamManagedSongMatcher::output(*result);
  if (output) {
    race.call.succeed(std::move(*output));
  } else {
    race.call.fail(output.error());
  }
}

void startRace(Executor& main, const std::shared_ptr<Race>& race, Executor::Duration timeout) {
  if (race->call.isCancelled()) return;
  race->session->result([&main, race](SongRecognizer::SessionResult result) {
    main.post([race, result = std::move(result)] { decide(*race, result); });
  });
  race->timeout = main.postAfter(timeout, [race] { decide(*race, std::nullopt); });
}

}  // namespace

ShazamManagedSongMatcher::ShazamManagedSongMatcher(Executor& main, std::shared_ptr<SongRecognizer> recognizer)
    : main_(main), recognizer_(std::move(recognizer)) {}

ConductorCancellationHandle ShazamManagedSongMatcher::match(std::uint64_t timeoutSeconds, Completion completion) {
  SongMatchCall call(main_, std::move(completion));
  auto race = std::make_shared<Race>(Race{call, recognizer_->makeSession(), false, {}});
  Executor& main = main_;
  // The caller's cancellation stops the session at once, from the cancelling thread, and ends
  // the race on the main executor so the time-out does not outlive the match. Held weakly: the
  // handle keeps its reactions until it is cancelled, and the race holds the handle.
  call.handle().onCancel([&main, weak = std::weak_ptr<Race>(race)] {
    auto race = weak.lock();
    if (!race) return;
    race->session->cancel();
    main.post([race] {
      race->decided = true;
      race->timeout.cancel();
    });
  });
  const Executor::Duration timeout = timeoutDuration(timeoutSeconds);
  race->session->prepare([&main, race, timeout] { main.post([&main, race, timeout] { startRace(main, race, timeout); }); });
  return call.handle();
}

std::expected<SongRecognitionOutput, SongRecognitionError> ShazamManagedSongMatcher::output(
    const SongRecognizer::SessionResult& result) {
  using E = SongRecognitionError;
  if (std::holds_alternative<SongRecognizer::NoMatch>(result)) return std::unexpected(E::noMatch);
  if (std::holds_alternative<SongRecognizer::Failure>(result)) return std::unexpected(E::shazamServiceUnavailable);
  const auto& items = std::get<SongRecognizer::Match>(result).mediaItems;
  if (items.empty()) return std::unexpected(E::invalidMatch);
  const SongRecognizer::MediaItem& item = items.front();
  auto title = bounded(item.title, maximumTextScalars);
  if (!title) return std::unexpected(E::invalidMatch);

  const SongRecognizer::CatalogSong* song = item.songs.empty() ? nullptr : &item.songs.front();
  SongRecognitionOutput output;
  output.title = std::move(*title);
  // The item's own artist text decides when it has one, even when that text is refused.
  if (item.artist) {
    output.artist = bounded(item.artist, maximumTextScalars);
  } else if (song) {
    output.artist = ConductorQueryInput::normalized(song->artistName, maximumTextScalars);
  }
  if (song) output.albumTitle = bounded(song->albumTitle, maximumTextScalars);
  const std::size_t looked = std::min(item.genres.size(), consideredGenres);
  for (std::size_t i = 0; i < looked; ++i)
    if (auto genre = ConductorQueryInput::normalized(item.genres[i], maximumGenreScalars))
      output.genres.push_back(std::move(*genre));
  output.shazamURL = secureURL(parsed(item.webURL));
  output.appleMusicURL = secureURL(parsed(item.appleMusicURL));
  output.artworkURL = secureURL(parsed(item.artworkURL));
  return output;
}

std::optional<ConductorURL> ShazamManagedSongMatcher::secureURL(const std::optional<ConductorURL>& url) {
  return url && url->hasHTTPSScheme() ? url : std::nullopt;
}

}  // namespace kiv
