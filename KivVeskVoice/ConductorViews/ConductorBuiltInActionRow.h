#pragma once
// The small value views of the Conductor settings: a trust pill, a numbered instruction step and
// one row of the action catalog. The pill and the step show texts their owner has already
// localized; the row names an action by its identifier and the kind of thing it does.
#include "KivVeskVoice/ConductorOrchestration/ConductorActionAvailability.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "conductorcore/ConductorActionDefinition.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kiv {

struct ConductorTrustPill {
  std::string title;
  std::string systemImage;
  friend bool operator==(const ConductorTrustPill&, const ConductorTrustPill&) = default;
};

struct ConductorInstructionStep {
  std::int64_t number = 0;
  std::string text;
  // The number as the step shows it (through the table, as "%lld").
  std::string numberText() const;
  friend bool operator==(const ConductorInstructionStep&, const ConductorInstructionStep&) = default;
};

struct ConductorBuiltInActionRow {
  std::string id;
  // Looked up by exact identifier; an identifier the table does not know shows the action's own
  // title as stored.
  std::string localizedTitle;
  std::string kindTitle;
  std::string systemImage;
  VoiceColor tint = VoiceColor::secondary;
  // Why the action cannot run on this desktop; none when it can.
  std::optional<std::string> unavailableReason;
  // Which of the desktop's applications an application action opens here.
  std::optional<std::string> counterpartLine;
  friend bool operator==(const ConductorBuiltInActionRow&, const ConductorBuiltInActionRow&) = default;

  // `availability` is the action's on this desktop now (ConductorActionAvailability::of).
  ConductorBuiltInActionRow(const ConductorActionDefinition& action,
                            const ConductorActionAvailability::Availability& availability);
};

}  // namespace kiv
