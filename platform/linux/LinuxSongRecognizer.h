#pragma once
// Linux has no song catalog to match against. A session prepares without opening the
// microphone and ends at once with this layer's "unavailable" error.
#include "platform/SongRecognizer.h"

namespace kiv {

class LinuxSongRecognizer final : public SongRecognizer {
 public:
  static PlatformError unavailableError() {
    return PlatformError{"KivVoice.LinuxSongRecognizer", 1, "No song recognition service is available."};
  }
  std::shared_ptr<Session> makeSession() override { return std::make_shared<UnavailableSession>(); }

 private:
  class UnavailableSession final : public Session {
   public:
    void prepare(std::function<void()> done) override { done(); }
    void result(std::function<void(SessionResult)> answer) override { answer(Failure{unavailableError()}); }
    void cancel() override {}
  };
};

}  // namespace kiv
