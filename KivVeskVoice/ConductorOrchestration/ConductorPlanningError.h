#pragma once
// Why planning a spoken command ended without a plan, cancellation aside (that is a result of
// its own): the planner's refusal, the selected text that could not be read, or the plan that
// could not be made or held for review. The session controller turns each into its sentence.
#include "KivVeskVoice/ConductorOrchestration/ConductorSelectedTextContextError.h"
#include "KivVeskVoice/ConductorOrchestration/VoiceConductorPlannerError.h"
#include "conductorcore/ConductorActionPlanError.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct ConductorPlanningError {
  using Case = std::variant<VoiceConductorPlannerError, ConductorSelectedTextContextError, ConductorActionPlanError>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  ConductorPlanningError(C value) : value(std::move(value)) {}  // NOLINT: each kind converts

  template <class C>
  bool is() const {
    return std::holds_alternative<C>(value);
  }
  template <class C>
  const C* get() const {
    return std::get_if<C>(&value);
  }

  Case value;

  friend bool operator==(const ConductorPlanningError&, const ConductorPlanningError&) = default;
};

}  // namespace kiv
