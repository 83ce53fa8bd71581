#pragma once

namespace kiv {

// The one error of the plan family. It carries no text: callers map each case to their own.
enum class ConductorActionPlanError {
  invalidCatalogVersion,
  invalidSourceText,
  unknownOrDuplicateAction,
  invalidLifetime,
  invalidDigest,
  expired,
  authorizationMismatch,
  directExecutionNotAllowed,
  missingRequiredInput,
  unexpectedInput,
  invalidInput,
  invalidCalendarEvent,
  invalidReadQuery
};

}  // namespace kiv
