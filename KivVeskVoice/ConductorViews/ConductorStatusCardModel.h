#pragma once
// The main window's Conductor card: a plan waiting for review (open the review window, or
// cancel), else the latest receipt's outcome (symbol, colour and title from the one outcome
// table) with its action and the result's summary or the target, else nothing. No expiry:
// the card has no timer.
#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "conductorcore/ConductorActionPlan.h"
#include "conductorcore/ConductorActionReceipt.h"

#include <optional>
#include <string>
#include <variant>

namespace kiv {

class VoiceAppControlling;

struct ConductorStatusCardPending {
  VoiceCardHeader header;   // "Conductor", "wand.and.stars"
  VoiceLabelModel heading;  // "Action ready — review required" with "checkmark.shield"
  std::string detail;       // the action's title · its target
  std::string reviewTitle;  // "Review Action": opens the window directly, no focus remembered
  std::string cancelTitle;  // "Cancel"
  friend bool operator==(const ConductorStatusCardPending&, const ConductorStatusCardPending&) = default;
};

struct ConductorStatusCardReceipt {
  VoiceCardHeader header;   // "Latest Action Receipt" with the outcome's symbol
  VoiceLabelModel outcome;  // the outcome's title, symbol and colour
  std::string actionTitle;  // as the receipt recorded it
  std::string detail;       // the result's summary, else the target; at most two lines
  std::string viewTitle;    // "View Receipt"
  friend bool operator==(const ConductorStatusCardReceipt&, const ConductorStatusCardReceipt&) = default;
};

struct ConductorStatusCardModel {
  // std::monostate: nothing is drawn.
  std::variant<std::monostate, ConductorStatusCardPending, ConductorStatusCardReceipt> state;

  static constexpr int detailLineLimit = 2;

  // In order: a pending plan, else a receipt, else nothing.
  static ConductorStatusCardModel make(const std::optional<ConductorActionPlan>& pendingPlan,
                                       const std::optional<ConductorActionReceipt>& latestReceipt,
                                       const std::optional<ConductorQueryResult>& latestQueryResult);
  static ConductorStatusCardModel make(const VoiceAppControlling& model);

  bool isEmpty() const { return std::holds_alternative<std::monostate>(state); }
  friend bool operator==(const ConductorStatusCardModel&, const ConductorStatusCardModel&) = default;
};

}  // namespace kiv
