#pragma once
// What the receipt card shows for one ended action: the outcome's symbol, colour and title,
// the action, target, connector and time as the receipt stores them, the query result when
// the action produced one, and the footer on what is kept in memory.
#include "KivVeskVoice/ConductorViews/ConductorActionOutcomeStyle.h"
#include "KivVeskVoice/ConductorViews/ConductorQueryResultModel.h"
#include "conductorcore/ConductorActionReceipt.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct ConductorReceiptModel {
  ConductorActionOutcomeStyle outcome;  // the header symbol; its colour also draws the border
  std::string title;                    // "Action Receipt"
  std::string outcomeTitle;             // the outcome's short title

  // Action, Target, Connector, Time, in this order. The labels are localized; the values are
  // the receipt's own texts, never looked up (an empty target gives an empty value). The time
  // is the abbreviated date with hours, minutes and seconds.
  std::vector<ConductorLabeledValue> rows;

  std::optional<ConductorQueryResultModel> queryResult;  // under a divider, when present
  VoiceLabelModel footer;  // "memorychip"; its sentence names the result only when one is shown

  // `localeIdentifier` and `timeZoneIdentifier` are the user's: they write the time and the
  // result's dates.
  static ConductorReceiptModel make(const ConductorActionReceipt& receipt,
                                    const std::optional<ConductorQueryResult>& queryResult,
                                    std::string_view localeIdentifier, std::string_view timeZoneIdentifier);

  friend bool operator==(const ConductorReceiptModel&, const ConductorReceiptModel&) = default;
};

}  // namespace kiv
