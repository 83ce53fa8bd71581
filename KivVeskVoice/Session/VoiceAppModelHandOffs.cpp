// Where a processed result leaves the capture flows for steps not built yet: Conductor
// planning and the parking of a dictation while a spoken command runs.
// Until those steps exist each hand-off records what it was given and nothing more, so a
// session handed on stays in `processing`. The model steps record what they were given too.
#include "KivVeskVoice/Session/VoiceAppModel.h"

namespace kiv {

void VoiceAppModel::recordHandOff(HandOff handOff) {
  // Only the latest few are kept: the record must not grow with every session.
  constexpr std::size_t kRecordedHandOffs = 8;
  if (handOffs_.size() == kRecordedHandOffs) handOffs_.erase(handOffs_.begin());
  handOffs_.push_back(std::move(handOff));
}

void VoiceAppModel::beginConductorPlanning(std::string transcript, std::string localeIdentifier) {
  recordHandOff(ConductorPlanningHandOff{std::move(transcript), std::move(localeIdentifier)});
}

// Nothing is parked yet, so a spoken command may always start and nothing comes back.
bool VoiceAppModel::suspendPendingDictationForConductorIfNeeded() { return true; }
bool VoiceAppModel::restoreSuspendedDictationResult(const std::string&) { return false; }

void VoiceAppModel::completeActionReviewDismissal() { ++actionReviewDismissals_; }

}  // namespace kiv
