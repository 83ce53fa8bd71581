#pragma once
// Asks assistive technologies (a screen reader) to speak a message on the application's
// behalf.
#include <string>

namespace kiv {

enum class AnnouncementPriority { low = 10, medium = 50, high = 90 };

class AccessibilityAnnouncer {
 public:
  virtual ~AccessibilityAnnouncer() = default;
  virtual void announce(const std::string& message, AnnouncementPriority priority) = 0;
};

}  // namespace kiv
