#include "KivVeskVoice/Overlay/Qt/QtAccessibilityAnnouncer.h"

#include <QAccessible>
#include <QAccessibleEvent>

namespace kiv {

void QtAccessibilityAnnouncer::announce(const std::string&, AnnouncementPriority) {
  if (!element_) return;
  QAccessibleEvent event(element_.data(), QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
  ++alerts_;
}

}  // namespace kiv
