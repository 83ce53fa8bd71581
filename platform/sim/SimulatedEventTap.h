#pragma once
// Event taps for tests: the test sends events to the live tap, disables it as the system would,
// and makes creation fail. Delivery is immediate, on the calling thread.
#include <vector>

#include "platform/EventTap.h"
#include "platform/InputMonitoringAccess.h"

namespace kiv {

class SimulatedEventTapFactory final : public EventTapFactory {
 public:
  SimulatedEventTapFactory();
  ~SimulatedEventTapFactory() override;

  std::unique_ptr<EventTap> createListenOnlyTap(std::uint64_t eventMask, EventTap::Callback callback) override;

  void failNextCreation() { failNext_ = true; }
  // Sends one event to every live, enabled tap whose mask has the event's type. Returns how
  // many taps got it.
  int send(const EventTap::Event& event);
  // The system switches the live taps off and tells them so.
  void disableTaps(std::int32_t notice = EventTap::tapDisabledByTimeout);

  std::size_t liveTapCount() const { return taps_.size(); }
  int createdCount() const { return created_; }
  bool isLiveTapEnabled() const;
  std::uint64_t lastEventMask() const { return lastMask_; }
  // The keys the live tap was last told are held; empty without a live tap.
  std::set<std::uint16_t> heldKeys() const;

 private:
  class Tap;
  friend class Tap;
  std::vector<Tap*> taps_;
  bool failNext_ = false;
  int created_ = 0;
  std::uint64_t lastMask_ = 0;
};

class SimulatedInputMonitoringAccess final : public InputMonitoringAccess {
 public:
  explicit SimulatedInputMonitoringAccess(bool granted = true) : granted(granted) {}
  bool isGranted() const override { return granted; }
  Status status() const override { return granted ? Status::granted : asked ? Status::denied : Status::unknown; }
  // The prompt: counted; the user grants when `grantsOnRequest`.
  bool requestAccess() override {
    ++requests;
    asked = true;
    if (grantsOnRequest) granted = true;
    return granted;
  }
  bool granted;
  // Without access: whether the user was ever asked (denied) or not (unknown).
  bool asked = true;
  bool grantsOnRequest = false;
  int requests = 0;
};

}  // namespace kiv
