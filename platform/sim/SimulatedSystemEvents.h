#pragma once
// System notifications that a test posts itself; it can count the observers of each.
#include "platform/SystemEvents.h"

namespace kiv {

class SimulatedSystemEvents final : public SystemEventCenter {
 public:
  Connection observe(Notification notification, std::function<void()> handler) override {
    ++observeCalls;
    return SystemEventCenter::observe(notification, std::move(handler));
  }
  // Every observation ever asked for, ended or not.
  int observeCalls = 0;
};

}  // namespace kiv
