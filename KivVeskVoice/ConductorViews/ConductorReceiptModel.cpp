#include "KivVeskVoice/ConductorViews/ConductorReceiptModel.h"

#include "KivVeskVoice/ConductorContracts/ConductorConnector.h"
#include "KivVeskVoice/ConductorPresentation/ConductorActionOutcomeTitle.h"
#include "KivVeskVoice/ConductorViews/ConductorDateText.h"
#include "textcore/VoiceL10n.h"

#include <array>

namespace kiv {

namespace {

// The receipt keeps the connector's fixed name. Where that names a service of another system,
// the "Localizable" table names this desktop's counterpart, and the Intent Lock is worded as the
// rest of the windows word it; every other name (the online sources) is shown as stored.
std::string connectorName(const std::string& connector) {
  namespace C = ConductorConnector;
  constexpr std::array serviceNames = {C::workspace,  C::coreAudio, C::eventKit,         C::fileSearch,
                                       C::weatherKit, C::shazamKit, C::webSearchHandoff, C::intentLock};
  for (auto name : serviceNames) {
    if (connector == name) return VoiceL10n::lookup(connector);
  }
  return connector;
}

}  // namespace

ConductorReceiptModel ConductorReceiptModel::make(const ConductorActionReceipt& receipt,
                                                  const std::optional<ConductorQueryResult>& queryResult,
                                                  std::string_view localeIdentifier,
                                                  std::string_view timeZoneIdentifier) {
  ConductorReceiptModel model;
  model.outcome = ConductorActionOutcomeStyle::of(receipt.outcome());
  model.title = VoiceL10n::lookup("Action Receipt");
  model.outcomeTitle = localizedTitle(receipt.outcome());
  model.rows = {
      {VoiceL10n::lookup("Action"), receipt.actionTitle()},
      {VoiceL10n::lookup("Target"), localizedTarget(receipt.target())},
      {VoiceL10n::lookup("Connector"), connectorName(receipt.connector())},
      {VoiceL10n::lookup("Time"),
       ConductorDateText::format(receipt.executedAt(), ConductorDateStyle::medium, ConductorDateStyle::medium,
                                 localeIdentifier, timeZoneIdentifier)},
  };
  if (queryResult) model.queryResult = ConductorQueryResultModel::make(*queryResult, localeIdentifier, timeZoneIdentifier);
  model.footer = {queryResult
                      ? VoiceL10n::lookup("The redacted receipt and this temporary result are kept only in memory.")
                      : VoiceL10n::lookup("Only this latest redacted receipt is kept in memory."),
                  "memorychip", VoiceColor::secondary};
  return model;
}

}  // namespace kiv
