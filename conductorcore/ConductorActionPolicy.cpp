#include "conductorcore/ConductorActionPolicy.h"

#include "common/TextUnits.h"
#include "conductorcore/ConductorValidation.h"

namespace kiv {
namespace {

using Error = ConductorActionPlanError;
using Case = ConductorActionKind::Case;

// Which of the three optional payloads the kind requires; every other one it forbids.
std::optional<Error> checkPayloads(const ConductorActionKind& kind, bool hasInput, bool hasEvent, bool hasQuery) {
  switch (kind.kindCase()) {
    case Case::openApplication:
    case Case::openHTTPSURL:
    case Case::runShortcut:
    case Case::systemAudio:
      if (hasInput || hasEvent || hasQuery) return Error::unexpectedInput;
      return std::nullopt;
    case Case::runShortcutWithSelectedText:
      if (!hasInput || hasEvent || hasQuery) return Error::missingRequiredInput;
      return std::nullopt;
    case Case::createCalendarEvent:
      if (hasInput || !hasEvent || hasQuery) return Error::missingRequiredInput;
      return std::nullopt;
    case Case::searchLocalFiles:
    case Case::queryWeather:
    case Case::identifySong:
    case Case::searchWeb:
      if (hasInput || hasEvent || !hasQuery) return Error::missingRequiredInput;
      return std::nullopt;
  }
  return Error::unexpectedInput;
}

bool hasAcceptableTiming(const ConductorCalendarEventPayload& event, ConductorDate now) {
  using P = ConductorActionPolicy;
  double duration = secondsBetween(event.startDate(), event.endDate());
  return event.startDate() >= addingSeconds(now, -P::calendarStartGraceSeconds) &&
         event.startDate() <= addingSeconds(now, P::calendarStartHorizonSeconds) &&
         duration >= P::minimumEventSeconds && duration <= P::maximumEventSeconds;
}

bool fitsKind(const ConductorReadQueryPayload& query, const ConductorActionKind& kind) {
  return query.isValid() && query.actionKind() == kind;
}

}  // namespace

std::expected<ConductorActionPlan, ConductorActionPlanError> ConductorActionPolicy::makePlan(
    const ConductorActionCandidate& candidate, std::span<const ConductorActionDefinition> catalog,
    std::string_view catalogVersion, std::string_view sourceText, std::optional<ConductorActionInput> input,
    std::optional<ConductorCalendarEventPayload> calendarEvent, std::optional<ConductorReadQueryPayload> readQuery,
    Uuid id, ConductorDate now, double lifetime) {
  if (!ConductorValidation::isIdentifier(catalogVersion, maximumCatalogVersionScalars))
    return std::unexpected(Error::invalidCatalogVersion);
  if (!isValidUtf8(sourceText) || scalarCount(sourceText) > maximumSourceTextScalars)
    return std::unexpected(Error::invalidSourceText);
  if (!ConductorValidation::isSafeDisplayText(sourceText, maximumSourceTextScalars))
    return std::unexpected(Error::invalidSourceText);

  const ConductorActionDefinition* found = uniqueDefinition(catalog, candidate.actionID);
  if (!found) return std::unexpected(Error::unknownOrDuplicateAction);

  // A NaN lifetime fails both comparisons. An instant that is not finite cannot bound a plan's
  // life either: its expiry could never be compared, and its digest could not be written.
  if (!(lifetime >= minimumLifetimeSeconds && lifetime <= maximumLifetimeSeconds) || !isFinite(now))
    return std::unexpected(Error::invalidLifetime);

  const ConductorActionKind& kind = found->kind();
  if (auto error = checkPayloads(kind, input.has_value(), calendarEvent.has_value(), readQuery.has_value()))
    return std::unexpected(*error);
  if (kind.kindCase() == Case::createCalendarEvent && !hasAcceptableTiming(*calendarEvent, now))
    return std::unexpected(Error::invalidCalendarEvent);
  if (kind.isReadQuery() && !fitsKind(*readQuery, kind)) return std::unexpected(Error::invalidReadQuery);

  return ConductorActionPlan(id, now, addingSeconds(now, lifetime), std::string(catalogVersion),
                             std::string(ConductorValidation::trimmed(sourceText)), candidate.source, *found,
                             std::move(input), std::move(calendarEvent), std::move(readQuery));
}

bool ConductorActionPolicy::hasValidReadQueryContract(const ConductorActionPlan& plan) {
  const ConductorActionKind& kind = plan.action().kind();
  if (!kind.isReadQuery()) return !plan.readQuery().has_value();
  return plan.readQuery().has_value() && fitsKind(*plan.readQuery(), kind);
}

}  // namespace kiv
