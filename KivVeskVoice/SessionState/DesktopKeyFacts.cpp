#include "KivVeskVoice/SessionState/DesktopKeyFacts.h"

namespace kiv {

std::string portalKeyName(const std::string& triggerDescription) {
  constexpr std::string_view press = "Press ";
  if (triggerDescription.starts_with(press) && triggerDescription.size() > press.size())
    return triggerDescription.substr(press.size());
  return triggerDescription;
}

VoiceDesktopKey desktopKeyFor(const DesktopKeyFacts& facts) {
  if (facts.portalTrigger && facts.desktopRecord) {
    DesktopKeyFacts recorded = facts;
    recorded.portalTrigger = *facts.desktopRecord;
    recorded.desktopRecord.reset();
    return desktopKeyFor(recorded);
  }
  if (facts.portalTrigger && !facts.portalTrigger->empty())
    return {VoiceKeyDelivery::portalBound, portalKeyName(*facts.portalTrigger)};
  if (facts.desktopBinding)
    return {facts.delivered ? VoiceKeyDelivery::bindingsDelivered : VoiceKeyDelivery::desktopBindings,
            *facts.desktopBinding};
  if (facts.portalTrigger)
    return {facts.delivered ? VoiceKeyDelivery::bindingsDelivered : VoiceKeyDelivery::keyNotSet, ""};
  return {facts.delivered ? VoiceKeyDelivery::bindingsDelivered : VoiceKeyDelivery::desktopBindings, ""};
}

}  // namespace kiv
