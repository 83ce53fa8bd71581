#include "KivVeskVoice/ConductorBackends/CalendarEventCreationError.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string localizedDescription(CalendarEventCreationError error) {
  using E = CalendarEventCreationError;
  switch (error) {
    case E::permissionDenied: return VoiceL10n::format("Calendar access was not allowed. No event was created.");
    case E::permissionRestricted:
      return VoiceL10n::format("Calendar access is restricted on this Mac. No event was created.");
    case E::noWritableDefaultCalendar:
      return VoiceL10n::format("No writable default calendar is available. No event was created.");
    case E::invalidTimeZone: return VoiceL10n::format("The reviewed time zone is invalid. No event was created.");
  }
  return {};
}

}  // namespace kiv
