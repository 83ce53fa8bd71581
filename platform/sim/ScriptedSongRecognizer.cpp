#include "platform/sim/ScriptedSongRecognizer.h"

namespace kiv {

struct ScriptedSongRecognizer::State {
  std::mutex mutex;
  std::optional<SessionResult> result;
  bool holdsPreparation = false;
  int sessions = 0;
  int prepares = 0;
  int listens = 0;
  int cancels = 0;
  int latestCancels = 0;
  std::function<void()> heldPreparation;
  std::function<void(SessionResult)> listening;
};

class ScriptedSongRecognizer::ScriptedSession final : public Session {
 public:
  ScriptedSession(std::shared_ptr<State> state, int number) : state_(std::move(state)), number_(number) {}

  void prepare(std::function<void()> done) override {
    {
      std::lock_guard lock(state_->mutex);
      ++state_->prepares;
      if (state_->holdsPreparation) {
        state_->heldPreparation = std::move(done);
        return;
      }
    }
    done();
  }

  void result(std::function<void(SessionResult)> answer) override {
    std::optional<SessionResult> now;
    {
      std::lock_guard lock(state_->mutex);
      ++state_->listens;
      now = state_->result;
      if (!now) {
        state_->listening = std::move(answer);
        return;
      }
    }
    answer(std::move(*now));
  }

  void cancel() override {
    std::lock_guard lock(state_->mutex);
    ++state_->cancels;
    if (number_ == state_->sessions) ++state_->latestCancels;
  }

 private:
  std::shared_ptr<State> state_;
  int number_;
};

ScriptedSongRecognizer::ScriptedSongRecognizer() : state_(std::make_shared<State>()) {}
ScriptedSongRecognizer::~ScriptedSongRecognizer() = default;

void ScriptedSongRecognizer::setResult(std::optional<SessionResult> result) {
  std::lock_guard lock(state_->mutex);
  state_->result = std::move(result);
}

void ScriptedSongRecognizer::setHoldsPreparation(bool holds) {
  std::lock_guard lock(state_->mutex);
  state_->holdsPreparation = holds;
}

bool ScriptedSongRecognizer::finishPreparation() {
  std::function<void()> done;
  {
    std::lock_guard lock(state_->mutex);
    done = std::move(state_->heldPreparation);
    state_->heldPreparation = nullptr;
  }
  if (!done) return false;
  done();
  return true;
}

bool ScriptedSongRecognizer::deliverResult(SessionResult result) {
  std::function<void(SessionResult)> answer;
  {
    std::lock_guard lock(state_->mutex);
    answer = std::move(state_->listening);
    state_->listening = nullptr;
  }
  if (!answer) return false;
  answer(std::move(result));
  return true;
}

int ScriptedSongRecognizer::sessionCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->sessions;
}

int ScriptedSongRecognizer::prepareCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->prepares;
}

int ScriptedSongRecognizer::listenCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->listens;
}

int ScriptedSongRecognizer::cancelCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancels;
}

int ScriptedSongRecognizer::latestSessionCancelCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->latestCancels;
}

std::shared_ptr<SongRecognizer::Session> ScriptedSongRecognizer::makeSession() {
  std::lock_guard lock(state_->mutex);
  ++state_->sessions;
  state_->latestCancels = 0;
  state_->heldPreparation = nullptr;
  state_->listening = nullptr;
  return std::make_shared<ScriptedSession>(state_, state_->sessions);
}

}  // namespace kiv
