#pragma once
#include "platform/AccessibilityAnnouncer.h"

#include <functional>
#include <vector>

namespace kiv {

// Keeps every announcement in order; `onAnnounce`, when set, hears each one as it is made.
class SimulatedAccessibilityAnnouncer : public AccessibilityAnnouncer {
 public:
  struct Announcement {
    std::string message;
    AnnouncementPriority priority;
    friend bool operator==(const Announcement&, const Announcement&) = default;
  };

  void announce(const std::string& message, AnnouncementPriority priority) override {
    announcements.push_back({message, priority});
    if (onAnnounce) onAnnounce(announcements.back());
  }

  std::vector<Announcement> announcements;
  std::function<void(const Announcement&)> onAnnounce;
};

}  // namespace kiv
