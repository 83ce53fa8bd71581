#pragma once
// Announcements for screen readers. Qt 6.4 has no request to speak a message, so an
// announcement raises an accessibility alert on the overlay's element, whose name and value
// already say what changed. The message itself is never logged.
#include "platform/AccessibilityAnnouncer.h"

#include <QPointer>
#include <QObject>

namespace kiv {

class QtAccessibilityAnnouncer final : public AccessibilityAnnouncer {
 public:
  // The element alerts are raised on; until there is one, announcements are dropped.
  void setElement(QObject* element) { element_ = element; }
  void announce(const std::string& message, AnnouncementPriority priority) override;
  int alertsRaised() const { return alerts_; }

 private:
  QPointer<QObject> element_;
  int alerts_ = 0;
};

}  // namespace kiv
