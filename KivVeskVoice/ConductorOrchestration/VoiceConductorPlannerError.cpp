#include "KivVeskVoice/ConductorOrchestration/VoiceConductorPlannerError.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string localizedDescription(VoiceConductorPlannerError error) {
  using E = VoiceConductorPlannerError;
  switch (error) {
    case E::ambiguous: return VoiceL10n::format("More than one action matched. Say one action more specifically.");
    case E::rejectedInput:
      return VoiceL10n::format("The spoken action was rejected because it was unsafe or too long.");
    case E::noSafeAction: return VoiceL10n::format("No allowed action matched. Nothing was run.");
    case E::onDeviceModelUnavailable:
      return VoiceL10n::format("On-device action planning is unavailable. Nothing was run.");
    case E::invalidModelSelection:
      return VoiceL10n::format("The on-device model selected an unknown action. Nothing was run.");
    case E::calendarDetailsRequired:
      return VoiceL10n::format(
          "Say one event with a title and an unambiguous future date and time, for example: Tomorrow at 3 PM, add "
          "Dentist to my calendar.");
  }
  return {};
}

}  // namespace kiv
