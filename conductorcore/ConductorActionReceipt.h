#pragma once
// What became of one plan: which plan and action, which connector ran it (or which lock
// stopped it), how it ended and when. In memory only; the application gives it its texts.
#include "conductorcore/ConductorActionPlan.h"

namespace kiv {

enum class ConductorActionOutcome { launched, handedOff, completed, failed, timedOut, blocked, cancelled };
std::string_view rawValue(ConductorActionOutcome outcome);
// Exactly the seven case names, letter case included.
std::optional<ConductorActionOutcome> conductorActionOutcomeFromRaw(std::string_view raw);

class ConductorActionReceipt {
 public:
  // Copies the plan's identifier and its action's identifier, title and target; checks nothing.
  ConductorActionReceipt(Uuid id, const ConductorActionPlan& plan, std::string connector,
                         ConductorActionOutcome outcome, ConductorDate executedAt);

  const Uuid& id() const { return id_; }
  const Uuid& planID() const { return planID_; }
  const std::string& actionID() const { return actionID_; }
  const std::string& actionTitle() const { return actionTitle_; }
  const std::string& target() const { return target_; }
  const std::string& connector() const { return connector_; }
  ConductorActionOutcome outcome() const { return outcome_; }
  ConductorDate executedAt() const { return executedAt_; }

  Json toJson() const;
  static ConductorDecoded<ConductorActionReceipt> fromJson(const Json& json);

  friend bool operator==(const ConductorActionReceipt&, const ConductorActionReceipt&) = default;

 private:
  ConductorActionReceipt() = default;
  Uuid id_;
  Uuid planID_;
  std::string actionID_;
  std::string actionTitle_;
  std::string target_;
  std::string connector_;
  ConductorActionOutcome outcome_ = ConductorActionOutcome::blocked;
  ConductorDate executedAt_;
};

}  // namespace kiv
