#pragma once
// Identifying the song that is playing, one managed listening session at a time. A session is
// made for one request: it prepares (opening the microphone and the catalog), then listens and
// matches until it gives its one result: a match with the catalog's media items, no match, or
// the service's error. cancel() stops listening; it may be called more than once and from any
// thread, and a session that is cancelled may still answer (usually with an error).
#include "platform/PlatformError.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv {

class SongRecognizer {
 public:
  // A song of the music catalog that the media item stands for.
  struct CatalogSong {
    std::string artistName;
    std::optional<std::string> albumTitle;
    friend bool operator==(const CatalogSong&, const CatalogSong&) = default;
  };

  // Links are the texts the service gave; the caller parses them.
  struct MediaItem {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::vector<std::string> genres;
    std::optional<std::string> webURL;
    std::optional<std::string> appleMusicURL;
    std::optional<std::string> artworkURL;
    std::vector<CatalogSong> songs;
    friend bool operator==(const MediaItem&, const MediaItem&) = default;
  };

  struct Match {
    std::vector<MediaItem> mediaItems;
    friend bool operator==(const Match&, const Match&) = default;
  };
  struct NoMatch {
    friend bool operator==(const NoMatch&, const NoMatch&) = default;
  };
  struct Failure {
    PlatformError error;
    friend bool operator==(const Failure&, const Failure&) = default;
  };
  using SessionResult = std::variant<Match, NoMatch, Failure>;

  class Session {
   public:
    virtual ~Session() = default;
    // `done` runs once, on any thread, when the session is ready to listen.
    virtual void prepare(std::function<void()> done) = 0;
    // Listens; `answer` runs once, on any thread, with the session's result.
    virtual void result(std::function<void(SessionResult)> answer) = 0;
    virtual void cancel() = 0;
  };

  virtual ~SongRecognizer() = default;
  virtual std::shared_ptr<Session> makeSession() = 0;
};

}  // namespace kiv
