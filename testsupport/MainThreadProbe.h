#pragma once
// Measures how soon the main thread answers while a test makes it talk to a peer that does not
// answer: a thread of its own posts a small task to the main executor every 10 ms and notes, for
// each, how long it waited to run. A machine that is busy elsewhere delays the probe's own
// thread as much as the main thread, so each task's allowance grows by how late the probe itself
// woke meanwhile; a main thread that waits on another program delays only its tasks.
#include "common/Executor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv::testing {

class MainThreadProbe {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds period{10};

  explicit MainThreadProbe(Executor& main) : state_(std::make_shared<State>()) {
    thread_ = std::thread([this, &main, state = state_] {
      auto wake = Clock::now();
      while (!stopping_) {
        const auto posted = Clock::now();
        {
          std::lock_guard lock(state->mutex);
          state->lateness.push_back({posted, posted - wake});
        }
        main.post([state, posted] {
          std::lock_guard lock(state->mutex);
          state->answers.push_back({posted, Clock::now()});
        });
        wake = posted + period;
        std::this_thread::sleep_until(wake);
      }
    });
  }
  ~MainThreadProbe() { stop(); }
  MainThreadProbe(const MainThreadProbe&) = delete;
  MainThreadProbe& operator=(const MainThreadProbe&) = delete;

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // How many tasks ran.
  std::size_t answered() const {
    std::lock_guard lock(state_->mutex);
    return state_->answers.size();
  }

  // The longest wait of a task beyond the machine's own delay of the probe while it waited;
  // tasks still waiting count up to now.
  Clock::duration worstDelay() const {
    std::lock_guard lock(state_->mutex);
    Clock::duration worst{};
    auto lateBetween = [&](Clock::time_point from, Clock::time_point to) {
      Clock::duration late{};
      for (const auto& [at, by] : state_->lateness)
        if (at >= from && at <= to) late = std::max(late, by);
      return late;
    };
    for (const auto& [posted, ran] : state_->answers)
      worst = std::max(worst, (ran - posted) - lateBetween(posted, ran));
    // A task posted but never run: the main thread is still held.
    const auto now = Clock::now();
    for (const auto& [at, by] : state_->lateness) {
      const bool ran = std::ranges::any_of(state_->answers, [&](const auto& answer) { return answer.first == at; });
      if (!ran && now - at > period * 5) worst = std::max(worst, (now - at) - lateBetween(at, now));
    }
    return worst;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> answers;    // posted, ran
    std::vector<std::pair<Clock::time_point, Clock::duration>> lateness;    // posted, how late the probe woke
  };
  std::shared_ptr<State> state_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace kiv::testing
