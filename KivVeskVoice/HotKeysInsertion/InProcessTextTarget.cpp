#include "KivVeskVoice/HotKeysInsertion/InProcessTextTarget.h"

#include <utility>

namespace kiv {

InProcessTextTargets::InProcessTextTargets() : state_(std::make_shared<Registration::State>()) {}

InProcessTextTargets::Registration InProcessTextTargets::registerTarget(InProcessTextTarget& target) {
  const std::uint64_t identifier = ++state_->lastIdentifier;
  state_->registered = Registered{identifier, &target};
  return Registration(state_, identifier);
}

std::optional<InProcessTextTargets::Registered> InProcessTextTargets::current() const { return state_->registered; }

InProcessTextTarget* InProcessTextTargets::target(std::uint64_t identifier) const {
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
  if (auto state = state_.lock(); state && state->registered && state->registered->identifier == identifier_) {
    state->registered.reset();
  }
  state_.reset();
  identifier_ = 0;
}

bool InProcessTextTargets::Registration::isActive() const {
  auto state = state_.lock();
  return state && state->registered && state->registered->identifier == identifier_;
}

}  // namespace kiv
