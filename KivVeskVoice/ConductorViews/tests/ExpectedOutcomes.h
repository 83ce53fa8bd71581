#pragma once
// The one outcome table as the receipt card and the main window's Conductor card must both draw
// it: each outcome's symbol, colour and title, written out once for both cards' tests.
#include "KivVeskVoice/ConductorViews/ConductorActionOutcomeStyle.h"

#include <array>

namespace kiv::testing {

struct ExpectedOutcome {
  ConductorActionOutcome outcome;
  const char* symbol;
  VoiceColor color;
  const char* title;
};

inline constexpr std::array<ExpectedOutcome, 7> expectedOutcomes = {{
    {ConductorActionOutcome::launched, "checkmark.circle.fill", VoiceColor::green, "Application launched"},
    {ConductorActionOutcome::handedOff, "arrow.up.forward.circle.fill", VoiceColor::green,
     "Handed to system connector"},
    {ConductorActionOutcome::completed, "checkmark.circle.fill", VoiceColor::green, "Shortcut command completed"},
    {ConductorActionOutcome::failed, "xmark.circle.fill", VoiceColor::red, "Action failed"},
    {ConductorActionOutcome::timedOut, "clock.badge.exclamationmark.fill", VoiceColor::orange,
     "Completion not confirmed"},
    {ConductorActionOutcome::blocked, "hand.raised.circle.fill", VoiceColor::orange, "Action blocked"},
    {ConductorActionOutcome::cancelled, "minus.circle.fill", VoiceColor::secondary, "Action cancelled"},
}};

}  // namespace kiv::testing
