#include "conductorcore/ConductorActionReceipt.h"

namespace kiv {
namespace {

constexpr std::array<std::string_view, 7> outcomeRawValues = {"launched", "handedOff", "completed", "failed",
                                                              "timedOut", "blocked",   "cancelled"};

}  // namespace

std::string_view rawValue(ConductorActionOutcome outcome) {
  return outcomeRawValues[static_cast<std::size_t>(outcome)];
}

std::optional<ConductorActionOutcome> conductorActionOutcomeFromRaw(std::string_view raw) {
  return conductor_coding::caseFromRaw<ConductorActionOutcome>(outcomeRawValues, raw);
}

ConductorActionReceipt::ConductorActionReceipt(Uuid id, const ConductorActionPlan& plan, std::string connector,
                                               ConductorActionOutcome outcome, ConductorDate executedAt)
    : id_(id),
      planID_(plan.id()),
      actionID_(plan.action().id()),
      actionTitle_(plan.action().title()),
      target_(plan.action().target()),
      connector_(std::move(connector)),
      outcome_(outcome),
      executedAt_(executedAt) {}

Json ConductorActionReceipt::toJson() const {
  return Json::object({{"id", id_.string()},
                       {"planID", planID_.string()},
                       {"actionID", actionID_},
                       {"actionTitle", actionTitle_},
                       {"target", target_},
                       {"connector", connector_},
                       {"outcome", std::string(rawValue(outcome_))},
                       {"executedAt", conductor_coding::dateJson(executedAt_)}});
}

ConductorDecoded<ConductorActionReceipt> ConductorActionReceipt::fromJson(const Json& json) {
  namespace cc = conductor_coding;
  ConductorActionReceipt receipt;
  for (auto [key, field] : {std::pair{"id", &receipt.id_}, std::pair{"planID", &receipt.planID_}}) {
    auto value = cc::uuid(json, key);
    if (!value) return std::unexpected(value.error());
    *field = *value;
  }
  for (auto [key, field] : {std::pair{"actionID", &receipt.actionID_}, std::pair{"actionTitle", &receipt.actionTitle_},
                            std::pair{"target", &receipt.target_}, std::pair{"connector", &receipt.connector_}}) {
    auto value = cc::string(json, key);
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  auto rawOutcome = cc::string(json, "outcome");
  if (!rawOutcome) return std::unexpected(rawOutcome.error());
  auto outcome = conductorActionOutcomeFromRaw(*rawOutcome);
  if (!outcome) return cc::dataCorrupted("Cannot initialize ConductorActionOutcome from invalid value " + *rawOutcome);
  receipt.outcome_ = *outcome;
  auto executedAt = cc::date(json, "executedAt");
  if (!executedAt) return std::unexpected(executedAt.error());
  receipt.executedAt_ = *executedAt;
  return receipt;
}

}  // namespace kiv
