#include "KivVeskVoice/SessionState/DesktopKeyFacts.h"

#include "textcore/VoiceL10n.h"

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

std::string holdKeysPermissionDescription(bool desktopDeliversKeys) {
  return desktopDeliversKeys
             ? VoiceL10n::lookup("On Wayland KivVoice watches no keys: the desktop's own key bindings hand them over, so "
                                 "there is nothing to allow here.")
             : VoiceL10n::lookup("Input Monitoring lets Right Command and fn work while another app is active. KivVoice "
                                 "observes only the configured hold shortcuts and never stores key events.");
}

}  // namespace kiv
