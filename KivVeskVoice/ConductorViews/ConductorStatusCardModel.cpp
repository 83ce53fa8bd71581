#include "KivVeskVoice/ConductorViews/ConductorStatusCardModel.h"

#include "KivVeskVoice/ConductorPresentation/ConductorActionOutcomeTitle.h"
#include "KivVeskVoice/ConductorViews/ConductorActionOutcomeStyle.h"
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

ConductorStatusCardModel ConductorStatusCardModel::make(const std::optional<ConductorActionPlan>& pendingPlan,
                                                   const std::optional<ConductorActionReceipt>& latestReceipt,
                                                   const std::optional<ConductorQueryResult>& latestQueryResult) {
  if (pendingPlan) {
    const auto& action = pendingPlan->action();
    return {ConductorStatusCardPending{
        {VoiceL10n::lookup("Conductor"), "wand.and.stars"},
        {VoiceL10n::lookup("Action ready \u2014 review required"), "checkmark.shield", VoiceColor::primary},
        action.title() + " \u00B7 " + localizedTarget(action.target()),
        VoiceL10n::lookup("Review Action"),
        VoiceL10n::lookup("Cancel"),
    }};
  }
  if (latestReceipt) {
    const auto style = ConductorActionOutcomeStyle::of(latestReceipt->outcome());
    return {ConductorStatusCardReceipt{
        {VoiceL10n::lookup("Latest Action Receipt"), style.systemImage},
        {localizedTitle(latestReceipt->outcome()), style.systemImage, style.color},
        latestReceipt->actionTitle(),
        latestQueryResult ? latestQueryResult->localizedSummary() : localizedTarget(latestReceipt->target()),
        VoiceL10n::lookup("View Receipt"),
    }};
  }
  return {};
}

ConductorStatusCardModel ConductorStatusCardModel::make(const VoiceAppControlling& model) {
  return make(model.conductorPendingPlan(), model.conductorLatestReceipt(), model.conductorLatestQueryResult());
}

}  // namespace kiv
