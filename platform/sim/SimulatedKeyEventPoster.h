#pragma once
// Records every posted key event with the virtual time it was posted at; creation of the n-th
// event can be made to fail.
#include "common/Executor.h"
#include "platform/KeyEventPoster.h"

#include <functional>
#include <optional>
#include <vector>

namespace kiv {

class SimulatedKeyEventPoster final : public KeyEventPoster {
 public:
  struct Posted {
    KeyEvent event;
    Executor::TimePoint at;
  };

  explicit SimulatedKeyEventPoster(const Executor& clock) : clock_(clock) {}

  // Creation number `index` (counted from 0 over the poster's life) fails; none: all succeed.
  void failCreation(std::optional<int> index) { failingCreation_ = index; }
  // Runs after each event is recorded, as the focused application would receive it.
  std::function<void(const KeyEvent&)> onPost;

  const std::vector<Posted>& posted() const { return posted_; }
  int creations() const { return creations_; }

  std::optional<KeyEvent> makeKeyEvent(std::uint16_t virtualKeyCode, bool keyDown, std::uint64_t flags) override {
    const int index = creations_++;
    if (failingCreation_ == index) return std::nullopt;
    return KeyEvent{virtualKeyCode, keyDown, flags};
  }
  void post(const KeyEvent& event) override {
    posted_.push_back({event, clock_.now()});
    if (onPost) onPost(event);
  }

 private:
  const Executor& clock_;
  std::optional<int> failingCreation_;
  int creations_ = 0;
  std::vector<Posted> posted_;
};

}  // namespace kiv
