#pragma once
// The Getting Started window's two row views: a system permission with its state and, while it
// is not allowed, the request the caller recommends or allows; and the input-method helper with
// the one operation its state needs. Deliberately not the settings panes' tables: the same
// state reads differently here.
#include "KivVeskVoice/HotKeysInsertion/InputMethodCompatibilityService.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingReadiness.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"

#include <array>
#include <optional>
#include <string>

namespace kiv {

// The request a permission row runs.
enum class VoiceOnboardingPermission { microphone, speechRecognition, accessibility, inputMonitoring };

struct VoiceOnboardingPermissionRow {
  VoiceOnboardingPermission permission = VoiceOnboardingPermission::microphone;
  std::string title;
  std::string detail;
  VoicePermissionState state = VoicePermissionState::notDetermined;
  std::string requirement;
  // Only the action pill's look follows it.
  bool isPrimaryAction = false;
  bool isActionEnabled = false;
  std::string actionTitle;
  friend bool operator==(const VoiceOnboardingPermissionRow&, const VoiceOnboardingPermissionRow&) = default;

  static std::string stateTitle(VoicePermissionState state);
  std::string stateTitle() const { return stateTitle(state); }
  VoiceLabelModel statusSymbol() const;
  VoiceColor stateColor() const;
  // Not allowed: the whole row is one button, and shows the action pill.
  bool isPressable() const { return state != VoicePermissionState::authorized; }
  // A pressable row that may not run its request is dimmed.
  double opacity() const { return isPressable() && !isActionEnabled ? 0.45 : 1.0; }

  // The permissions step's four rows, in order: at most one is the primary action, the first
  // missing of microphone, speech, Accessibility and Input Monitoring.
  static std::array<VoiceOnboardingPermissionRow, 4> rows(const VoiceOnboardingReadinessInputs& in);
};

struct VoiceOnboardingCompatibilityRow {
  using State = InputMethodCompatibilityService::State;
  enum class Operation { none, installAndEnable, remove };

  std::string systemImage;
  VoiceColor color = VoiceColor::orange;  // of the symbol and the status title
  std::string heading;
  std::string description;
  // The service's latest sentence, always orange; none while it is empty.
  std::optional<std::string> detail;
  std::string statusTitle;
  std::optional<std::string> actionTitle;
  friend bool operator==(const VoiceOnboardingCompatibilityRow&, const VoiceOnboardingCompatibilityRow&) = default;

  // `servesTerminals`: the helper is the one route into terminals and browsers on this desktop,
  // and the row says so.
  static VoiceOnboardingCompatibilityRow make(State state, const std::string& detailMessage,
                                              bool servesTerminals = false);
  // Decided by the state read at the moment of the press, not by what the row showed.
  static Operation operation(State state);
};

}  // namespace kiv
