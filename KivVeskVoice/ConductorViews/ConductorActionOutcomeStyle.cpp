#include "KivVeskVoice/ConductorViews/ConductorActionOutcomeStyle.h"

namespace kiv {

ConductorActionOutcomeStyle ConductorActionOutcomeStyle::of(ConductorActionOutcome outcome) {
  switch (outcome) {
    case ConductorActionOutcome::launched:
    case ConductorActionOutcome::completed:
      return {"checkmark.circle.fill", VoiceColor::green};
    case ConductorActionOutcome::handedOff:
      return {"arrow.up.forward.circle.fill", VoiceColor::green};
    case ConductorActionOutcome::failed:
      return {"xmark.circle.fill", VoiceColor::red};
    case ConductorActionOutcome::timedOut:
      return {"clock.badge.exclamationmark.fill", VoiceColor::orange};
    case ConductorActionOutcome::blocked:
      return {"hand.raised.circle.fill", VoiceColor::orange};
    case ConductorActionOutcome::cancelled:
      break;
  }
  return {"minus.circle.fill", VoiceColor::secondary};
}

}  // namespace kiv
