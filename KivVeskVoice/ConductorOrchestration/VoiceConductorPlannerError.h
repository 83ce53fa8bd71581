#pragma once
#include <string>

namespace kiv {

// Why a spoken command got no action. Every sentence tells the user that nothing was run (or,
// for a calendar command, what to say instead).
enum class VoiceConductorPlannerError {
  ambiguous,
  rejectedInput,
  noSafeAction,
  onDeviceModelUnavailable,
  invalidModelSelection,
  calendarDetailsRequired,
};

// The user-facing sentence of each case, through the "Localizable" table.
std::string localizedDescription(VoiceConductorPlannerError error);

}  // namespace kiv
