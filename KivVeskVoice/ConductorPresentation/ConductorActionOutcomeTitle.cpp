#include "KivVeskVoice/ConductorPresentation/ConductorActionOutcomeTitle.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string localizedTitle(ConductorActionOutcome outcome) {
  switch (outcome) {
    case ConductorActionOutcome::launched:
      return VoiceL10n::format("Application launched");
    case ConductorActionOutcome::handedOff:
      return VoiceL10n::format("Handed to system connector");
    case ConductorActionOutcome::completed:
      // Every kind of action that completes is reported as a Shortcut command.
      return VoiceL10n::format("Shortcut command completed");
    case ConductorActionOutcome::failed:
      return VoiceL10n::format("Action failed");
    case ConductorActionOutcome::timedOut:
      return VoiceL10n::format("Completion not confirmed");
    case ConductorActionOutcome::blocked:
      return VoiceL10n::format("Action blocked");
    case ConductorActionOutcome::cancelled:
      return VoiceL10n::format("Action cancelled");
  }
  return {};
}

std::string localizedTarget(std::string_view target) { return VoiceL10n::lookup(target); }

}  // namespace kiv
