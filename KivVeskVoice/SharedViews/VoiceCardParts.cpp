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

bool shortcutStatusIsReady(bool isRegistered, VoiceKeyDelivery delivery) {
  return isRegistered && delivery != VoiceKeyDelivery::desktopBindings;
}

std::string gnomeCustomShortcutHint(const std::string& keySender) {
  return VoiceL10n::format(
      "On GNOME, add it under Settings \u2192 Keyboard \u2192 View and Customize Shortcuts \u2192 Custom Shortcuts "
      "\u2192 +: name \u201CKivVoice dictation\u201D, command \u201C%@ --dictation toggle\u201D, shortcut Super+D "
      "(or a key of your choice). Hold it to talk. KivVoice changes none of these settings itself.",
      keySender);
}

VoiceLabelModel shortcutStatusLabel(bool isRegistered, VoiceKeyDelivery delivery) {
  constexpr auto warning = "exclamationmark.triangle.fill";
  if (delivery == VoiceKeyDelivery::desktopBindings)
    return {VoiceL10n::format("Needs a desktop key binding"), warning, VoiceColor::orange};
  if (!isRegistered) return {VoiceL10n::format("Shortcut unavailable"), warning, VoiceColor::orange};
  if (delivery == VoiceKeyDelivery::portalBound || delivery == VoiceKeyDelivery::bindingsDelivered)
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
