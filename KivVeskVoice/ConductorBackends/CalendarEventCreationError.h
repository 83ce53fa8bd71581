#pragma once
// Why no calendar event was created, before anything was written. Each sentence says so, and is
// looked up in the "Localizable" table with the English text as key and fallback.
#include <string>

namespace kiv {

enum class CalendarEventCreationError {
  permissionDenied,
  permissionRestricted,
  noWritableDefaultCalendar,
  invalidTimeZone,
};

std::string localizedDescription(CalendarEventCreationError error);

}  // namespace kiv
