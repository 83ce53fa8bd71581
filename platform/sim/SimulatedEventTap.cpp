#include "platform/sim/SimulatedEventTap.h"

#include <algorithm>
#include <utility>

namespace kiv {

class SimulatedEventTapFactory::Tap final : public EventTap {
 public:
  Tap(SimulatedEventTapFactory& owner, std::uint64_t mask, Callback callback)
      : owner_(owner), mask_(mask), callback_(std::move(callback)) {
    owner_.taps_.push_back(this);
  }
  ~Tap() override { std::erase(owner_.taps_, this); }

  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool isEnabled() const override { return enabled_; }
  void setHeldKeys(const std::set<std::uint16_t>& virtualKeyCodes) override { heldKeys_ = virtualKeyCodes; }
  const std::set<std::uint16_t>& heldKeys() const { return heldKeys_; }

  bool accept(const Event& event) {
    if (!enabled_) return false;
    if (event.type >= 0 && event.type < 64 && !(mask_ & (std::uint64_t{1} << event.type))) return false;
    callback_(event);
    return true;
  }
  void disable(std::int32_t notice) {
    enabled_ = false;
    callback_(Event{.type = notice});
  }

 private:
  SimulatedEventTapFactory& owner_;
  std::uint64_t mask_;
  Callback callback_;
  bool enabled_ = false;
  std::set<std::uint16_t> heldKeys_;
};

SimulatedEventTapFactory::SimulatedEventTapFactory() = default;
SimulatedEventTapFactory::~SimulatedEventTapFactory() = default;

std::unique_ptr<EventTap> SimulatedEventTapFactory::createListenOnlyTap(std::uint64_t eventMask,
                                                                        EventTap::Callback callback) {
  if (std::exchange(failNext_, false)) return nullptr;
  ++created_;
  lastMask_ = eventMask;
  return std::make_unique<Tap>(*this, eventMask, std::move(callback));
}

std::set<std::uint16_t> SimulatedEventTapFactory::heldKeys() const {
  return taps_.empty() ? std::set<std::uint16_t>{} : taps_.back()->heldKeys();
}

int SimulatedEventTapFactory::send(const EventTap::Event& event) {
  int delivered = 0;
  // A callback may destroy a tap (its last subscriber left), so each is looked up again.
  for (Tap* tap : std::vector<Tap*>(taps_)) {
    if (std::find(taps_.begin(), taps_.end(), tap) != taps_.end() && tap->accept(event)) ++delivered;
  }
  return delivered;
}

void SimulatedEventTapFactory::disableTaps(std::int32_t notice) {
  for (Tap* tap : std::vector<Tap*>(taps_)) {
    if (std::find(taps_.begin(), taps_.end(), tap) != taps_.end()) tap->disable(notice);
  }
}

bool SimulatedEventTapFactory::isLiveTapEnabled() const {
  return std::any_of(taps_.begin(), taps_.end(), [](Tap* t) { return t->isEnabled(); });
}

}  // namespace kiv
