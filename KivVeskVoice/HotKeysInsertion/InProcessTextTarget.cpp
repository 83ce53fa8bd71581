#include "KivVeskVoice/HotKeysInsertion/InProcessTextTarget.h"

#include <functional>
#include <utility>

namespace kiv {

namespace {

// A registered field as another thread uses it: every call is made on the main thread, and only
// while the registration is still the current one (the field itself may be gone after that).
class MainThreadRelay final : public InProcessTextTarget {
 public:
  MainThreadRelay(std::weak_ptr<InProcessTextTargets::Registration::State> state, std::uint64_t identifier,
                  InProcessTextTarget& field, MainThreadCalls& calls)
      : state_(std::move(state)), identifier_(identifier), field_(field), calls_(calls) {}

  bool hasKeyboardFocus() const override {
    return ask<bool>([&] { return field_.hasKeyboardFocus(); }).value_or(false);
  }
  std::string text() const override { return ask<std::string>([&] { return field_.text(); }).value_or(""); }
  AccessibilityRange selection() const override {
    // An impossible range, which no check accepts, once the field is gone.
    return ask<AccessibilityRange>([&] { return field_.selection(); }).value_or(AccessibilityRange{-1, -1});
  }
  std::optional<std::string> string(AccessibilityRange range) const override {
    return ask<std::optional<std::string>>([&] { return field_.string(range); }).value_or(std::nullopt);
  }
  void select(AccessibilityRange range) override {
    ask<bool>([&] {
      field_.select(range);
      return true;
    });
  }
  void replaceSelection(const std::string& text) override {
    ask<bool>([&] {
      field_.replaceSelection(text);
      return true;
    });
  }

 private:
  template <class T>
  std::optional<T> ask(const std::function<T()>& call) const {
    std::optional<T> answer;
    calls_.run([&] {
      auto state = state_.lock();
      if (!state) return;
      {
        std::lock_guard lock(state->mutex);
        if (!state->registered || state->registered->identifier != identifier_) return;
      }
      answer.emplace(call());
    });
    return answer;
  }

  std::weak_ptr<InProcessTextTargets::Registration::State> state_;
  std::uint64_t identifier_;
  InProcessTextTarget& field_;
  MainThreadCalls& calls_;
};

}  // namespace

InProcessTextTargets::InProcessTextTargets() : state_(std::make_shared<Registration::State>()) {}

void InProcessTextTargets::useFromOtherThreads(MainThreadCalls& calls) {
  std::lock_guard lock(state_->mutex);
  state_->calls = &calls;
}

InProcessTextTargets::Registration InProcessTextTargets::registerTarget(InProcessTextTarget& target) {
  std::lock_guard lock(state_->mutex);
  const std::uint64_t identifier = ++state_->lastIdentifier;
  InProcessTextTarget* handedOut = &target;
  if (state_->calls) {
    state_->relays.push_back(std::make_unique<MainThreadRelay>(state_, identifier, target, *state_->calls));
    handedOut = state_->relays.back().get();
  }
  state_->registered = Registered{identifier, handedOut};
  return Registration(state_, identifier);
}

std::optional<InProcessTextTargets::Registered> InProcessTextTargets::current() const {
  std::lock_guard lock(state_->mutex);
  return state_->registered;
}

InProcessTextTarget* InProcessTextTargets::target(std::uint64_t identifier) const {
  std::lock_guard lock(state_->mutex);
  if (!state_->registered || state_->registered->identifier != identifier) return nullptr;
  return state_->registered->target;
}

InProcessTextTargets::Registration::Registration(Registration&& other) noexcept
    : state_(std::exchange(other.state_, {})), identifier_(std::exchange(other.identifier_, 0)) {}

InProcessTextTargets::Registration& InProcessTextTargets::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::exchange(other.state_, {});
    identifier_ = std::exchange(other.identifier_, 0);
  }
  return *this;
}

void InProcessTextTargets::Registration::reset() {
  if (auto state = state_.lock()) {
    std::lock_guard lock(state->mutex);
    if (state->registered && state->registered->identifier == identifier_) state->registered.reset();
  }
  state_.reset();
  identifier_ = 0;
}

bool InProcessTextTargets::Registration::isActive() const {
  auto state = state_.lock();
  if (!state) return false;
  std::lock_guard lock(state->mutex);
  return state->registered && state->registered->identifier == identifier_;
}

}  // namespace kiv
