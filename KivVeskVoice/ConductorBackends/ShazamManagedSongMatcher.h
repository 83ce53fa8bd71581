#pragma once
// One listening session per match, raced against the time-out on the main executor's clock:
// preparation is not timed; after it, whichever of the session's result and the time-out comes
// first decides, and the session is cancelled either way. A caller's cancellation cancels the
// session at once.
#include "KivVeskVoice/ConductorBackends/SongRecognitionError.h"
#include "KivVeskVoice/ConductorBackends/SongRecognitionService.h"
#include "common/Executor.h"
#include "platform/SongRecognizer.h"

#include <expected>
#include <memory>
#include <optional>

namespace kiv {

class ShazamManagedSongMatcher final : public ManagedSongMatching {
 public:
  static constexpr std::int64_t maximumTextScalars = 240;
  static constexpr std::int64_t maximumGenreScalars = 80;
  static constexpr std::size_t consideredGenres = 8;

  // `main` must outlive every match in flight.
  ShazamManagedSongMatcher(Executor& main, std::shared_ptr<SongRecognizer> recognizer);

  // A session result that comes before the time-out is turned into the answer; the time-out
  // gives `timedOut`. A time-out is held to at most a hundred years, so the clock cannot overflow.
  ConductorCancellationHandle match(std::uint64_t timeoutSeconds, Completion completion) override;

  // No match is `noMatch`; the session's error is `shazamServiceUnavailable` (its own error
  // dropped). Of a match only the first media item counts: none, or no usable title, is
  // `invalidMatch`. Texts are bounded (240 scalars; a genre 80, of the first 8 only) and links
  // kept only when HTTPS.
  static std::expected<SongRecognitionOutput, SongRecognitionError> output(const SongRecognizer::SessionResult& result);

  // The link when its scheme is "https" in any letter case, else none. The host is not looked at.
  static std::optional<ConductorURL> secureURL(const std::optional<ConductorURL>& url);

 private:
  Executor& main_;
  std::shared_ptr<SongRecognizer> recognizer_;
};

}  // namespace kiv
