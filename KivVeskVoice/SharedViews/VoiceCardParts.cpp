#include "KivVeskVoice/SharedViews/VoiceCardParts.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::optional<VoiceCardHeader> voiceCardHeader(const std::optional<std::string>& title,
                                               const std::optional<std::string>& systemImage) {
  if (!title || !systemImage) return std::nullopt;
  return VoiceCardHeader{*title, *systemImage};
}

PermissionRowAppearance permissionRowAppearance(VoicePermissionState state) {
  if (state == VoicePermissionState::authorized) return {"checkmark.circle.fill", VoiceColor::green, false};
  // Not determined and denied look alike; the caller picks the hint and the operation.
  return {"circle.dashed", VoiceColor::orange, true};
}

bool shortcutStatusIsReady(bool isRegistered, const VoiceDesktopKey& key) {
  switch (key.delivery) {
    case VoiceKeyDelivery::ownRegistration:
    case VoiceKeyDelivery::portalBound:
    case VoiceKeyDelivery::bindingsDelivered: return isRegistered;
    case VoiceKeyDelivery::desktopBindings:
    case VoiceKeyDelivery::keyNotSet: return false;
  }
  return false;
}

std::string shortcutDisplayName(const VoiceDesktopKey& key, const std::string& ownName, bool conductor) {
  if (key.delivery == VoiceKeyDelivery::ownRegistration) return ownName;
  if (!key.keyName.empty()) return key.keyName;
  return VoiceL10n::format(conductor ? "your Conductor shortcut" : "your dictation shortcut");
}

std::string desktopKeyNotSetHint() {
  return VoiceL10n::format(
      "The desktop has no key for it yet: set one in System Settings \u2192 Shortcuts \u2192 KivVoice.");
}

std::string desktopKeyPlaceNote(VoiceKeyBindingPlace place) {
  switch (place) {
    case VoiceKeyBindingPlace::plasmaShortcuts:
      return VoiceL10n::format(
          "The desktop binds these keys, not KivVoice: change them in System Settings \u2192 Shortcuts \u2192 "
          "KivVoice.");
    case VoiceKeyBindingPlace::gnomeCustomShortcuts:
      return VoiceL10n::format(
          "The desktop binds these keys, not KivVoice: change them in Settings \u2192 Keyboard \u2192 View and "
          "Customize Shortcuts \u2192 Custom Shortcuts.");
    case VoiceKeyBindingPlace::swayConfiguration:
      return VoiceL10n::format(
          "The desktop binds these keys, not KivVoice: change the bindsym lines in ~/.config/sway/config, then "
          "reload sway.");
    case VoiceKeyBindingPlace::desktopSettings:
      break;
  }
  return VoiceL10n::format("The desktop binds these keys, not KivVoice: change them in its keyboard settings.");
}

std::string gnomeCustomShortcutHint(const std::string& keySender) {
  return VoiceL10n::format(
      "On GNOME, add it under Settings \u2192 Keyboard \u2192 View and Customize Shortcuts \u2192 Custom Shortcuts "
      "\u2192 +: name \u201CKivVoice dictation\u201D, command \u201C%@ --dictation toggle\u201D, shortcut Super+D "
      "(or a key of your choice). Hold it to talk. KivVoice changes none of these settings itself.",
      keySender);
}

VoiceLabelModel shortcutStatusLabel(bool isRegistered, const VoiceDesktopKey& key) {
  constexpr auto warning = "exclamationmark.triangle.fill";
  switch (key.delivery) {
    case VoiceKeyDelivery::desktopBindings:
      // A binding found in the desktop's settings is not yet known to reach the program.
      if (!key.keyName.empty())
        return {VoiceL10n::format("Bound in the desktop's settings; press it once to check"), warning,
                VoiceColor::orange};
      return {VoiceL10n::format("Needs a desktop key binding"), warning, VoiceColor::orange};
    case VoiceKeyDelivery::keyNotSet:
      return {VoiceL10n::format("Key not set: System Settings \u2192 Shortcuts \u2192 KivVoice"), warning,
              VoiceColor::orange};
    case VoiceKeyDelivery::portalBound:
    case VoiceKeyDelivery::bindingsDelivered:
    case VoiceKeyDelivery::ownRegistration: break;
  }
  if (!isRegistered) return {VoiceL10n::format("Shortcut unavailable"), warning, VoiceColor::orange};
  if (key.delivery != VoiceKeyDelivery::ownRegistration)
    return {VoiceL10n::format("Shortcut ready (bound by the desktop)"), "checkmark.circle.fill", VoiceColor::green};
  return {VoiceL10n::format("Shortcut ready"), "checkmark.circle.fill", VoiceColor::green};
}

VoiceShortcutControlAppearance shortcutControlAppearance(const VoiceShortcutControlValues& values) {
  VoiceShortcutControlAppearance a;
  a.readinessSymbol = values.isReady ? "checkmark.circle.fill" : "exclamationmark.triangle.fill";
  a.readinessColor = values.isReady ? VoiceColor::green : VoiceColor::orange;
  a.buttonTint = values.isActive ? VoiceColor::red : VoiceColor::accent;
  a.borderColor = values.isActive ? VoiceColor::red : VoiceColor::primary;
  a.borderOpacity = values.isActive ? 0.35 : 0.06;
  return a;
}

}  // namespace kiv
