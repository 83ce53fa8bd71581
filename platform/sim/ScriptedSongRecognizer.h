#pragma once
// A song recognizer whose sessions follow the test's script: preparation finishes at once or
// when the test says so, and the result comes at once when scripted before listening starts,
// or whenever the test delivers it. The recognizer counts sessions and every cancel(), so a
// test can see that no session was made or that each one was stopped.
#include "platform/SongRecognizer.h"

#include <mutex>

namespace kiv {

class ScriptedSongRecognizer final : public SongRecognizer {
 public:
  ScriptedSongRecognizer();
  ~ScriptedSongRecognizer() override;

  // The result each new session gives as soon as it listens; none leaves it listening.
  void setResult(std::optional<SessionResult> result);
  void setHoldsPreparation(bool holds);

  // Finishes the held preparation of the latest session; false when none is held.
  bool finishPreparation();
  // Gives the latest session's result now; false when it is not listening.
  bool deliverResult(SessionResult result);

  int sessionCount() const;
  int prepareCount() const;
  int listenCount() const;
  // cancel() calls over all sessions; the latest session's own count.
  int cancelCount() const;
  int latestSessionCancelCount() const;

  std::shared_ptr<Session> makeSession() override;

 private:
  class ScriptedSession;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kiv
