#pragma once
// The one way a plan comes into being: a planner's candidate checked against the catalog and
// the payload rules of the chosen action's kind, bound by its digest. Pure: the caller passes
// the plan's identifier and the current instant.
#include "conductorcore/ConductorActionPlan.h"

#include <expected>
#include <optional>
#include <span>

namespace kiv {

struct ConductorActionPolicy {
  static constexpr std::size_t maximumCatalogVersionScalars = 64;
  static constexpr std::size_t maximumSourceTextScalars = 512;
  static constexpr double minimumLifetimeSeconds = 30;
  static constexpr double maximumLifetimeSeconds = 300;
  static constexpr double calendarStartGraceSeconds = 60;
  static constexpr double calendarStartHorizonSeconds = 63'244'800;  // 732 days
  static constexpr double minimumEventSeconds = 300;
  static constexpr double maximumEventSeconds = 86'400;

  static std::expected<ConductorActionPlan, ConductorActionPlanError> makePlan(
      const ConductorActionCandidate& candidate, std::span<const ConductorActionDefinition> catalog,
      std::string_view catalogVersion, std::string_view sourceText, std::optional<ConductorActionInput> input,
      std::optional<ConductorCalendarEventPayload> calendarEvent, std::optional<ConductorReadQueryPayload> readQuery,
      Uuid id, ConductorDate now, double lifetime);

  // For a read-only query kind: a valid read query of that kind is present. For every other
  // kind: no read query is present.
  static bool hasValidReadQueryContract(const ConductorActionPlan& plan);

  ConductorActionPolicy() = delete;
};

}  // namespace kiv
