#include "conductorcore/ConductorExecutionPolicy.h"

#include "conductorcore/ConductorActionPolicy.h"
#include "conductorcore/ConductorIntentPlanner.h"
#include "conductorcore/ConductorReadQueryIntentParser.h"

namespace kiv {
namespace {

using Error = ConductorActionPlanError;
using Case = ConductorActionKind::Case;
using Risk = ConductorActionRisk;

// The read query follows from the plan's own words: parsing its source text gives exactly it.
bool sourceTextParsesToReadQuery(const ConductorActionPlan& plan) {
  if (!plan.readQuery()) return false;
  auto result = ConductorReadQueryIntentParser::parse(plan.sourceText());
  const ConductorReadQueryIntent* intent = result.intent();
  return intent && intent->actionKind() == plan.action().kind() && intent->payload() == *plan.readQuery();
}

bool sourceTextPlansToAction(const ConductorActionPlan& plan, std::span<const ConductorActionDefinition> catalog) {
  auto result = ConductorIntentPlanner::plan(plan.sourceText(), catalog);
  auto* candidate = std::get_if<ConductorIntentPlannerResult::Candidate>(&result.value);
  return candidate && candidate->candidate.actionID == plan.action().id() &&
         candidate->candidate.source == ConductorPlannerSource::deterministic;
}

}  // namespace

bool ConductorDirectExecutionPolicy::isEligible(const ConductorActionPlan& plan) {
  if (plan.source() != ConductorPlannerSource::deterministic || plan.input() || plan.calendarEvent()) return false;
  Risk risk = plan.action().risk();
  switch (plan.action().kind().kindCase()) {
    case Case::openApplication:
    case Case::systemAudio:
      return !plan.readQuery() && risk == Risk::low;
    case Case::openHTTPSURL:
      return !plan.readQuery() && risk == Risk::medium;
    case Case::runShortcut:
    case Case::runShortcutWithSelectedText:
    case Case::createCalendarEvent:
      return false;
    case Case::searchLocalFiles:
    case Case::queryWeather:
    case Case::identifySong:
    case Case::searchWeb:
      return risk == Risk::low && ConductorActionPolicy::hasValidReadQueryContract(plan) &&
             sourceTextParsesToReadQuery(plan);
  }
  return false;
}

std::expected<ConductorExecutionAuthorization, ConductorActionPlanError> ConductorDirectExecutionPolicy::authorize(
    const ConductorActionPlan& plan, std::span<const ConductorActionDefinition> catalogSnapshot,
    std::string_view catalogVersion, ConductorDate now, double authorizationLifetime) {
  if (!ConductorPlanDigest::matches(plan)) return std::unexpected(Error::invalidDigest);
  if (!isEligible(plan) || plan.catalogVersion() != catalogVersion)
    return std::unexpected(Error::directExecutionNotAllowed);

  const ConductorActionDefinition* found = uniqueDefinition(catalogSnapshot, plan.action().id());
  if (!found || !(*found == plan.action())) return std::unexpected(Error::unknownOrDuplicateAction);

  bool rederived = false;
  switch (plan.action().kind().kindCase()) {
    case Case::openApplication:
    case Case::openHTTPSURL:
    case Case::systemAudio:
      rederived = sourceTextPlansToAction(plan, catalogSnapshot);
      break;
    case Case::runShortcut:
    case Case::runShortcutWithSelectedText:
    case Case::createCalendarEvent:
      rederived = false;
      break;
    case Case::searchLocalFiles:
    case Case::queryWeather:
    case Case::identifySong:
    case Case::searchWeb:
      rederived = sourceTextParsesToReadQuery(plan);
      break;
  }
  if (!rederived) return std::unexpected(Error::directExecutionNotAllowed);
  if (!isStrictlyBefore(now, plan.expiresAt())) return std::unexpected(Error::expired);
  return ConductorExecutionAuthorization::grant(plan, now, authorizationLifetime);
}

std::expected<void, ConductorActionPlanError> ConductorExecutionPolicy::validate(
    const ConductorActionPlan& plan, const ConductorExecutionAuthorization& authorization,
    std::string_view catalogVersion, ConductorDate now) {
  if (!ConductorPlanDigest::matches(plan)) return std::unexpected(Error::invalidDigest);
  if (!ConductorActionPolicy::hasValidReadQueryContract(plan)) return std::unexpected(Error::invalidReadQuery);
  if (plan.catalogVersion() != catalogVersion || plan.id() != authorization.planID() ||
      authorization.planDigest() != plan.digest())
    return std::unexpected(Error::authorizationMismatch);
  if (!isStrictlyBefore(now, plan.expiresAt()) || !isStrictlyBefore(now, authorization.expiresAt()))
    return std::unexpected(Error::expired);
  return {};
}

}  // namespace kiv
