#pragma once
// The immutable description of exactly one action about to run, bound by a SHA-256 digest over
// a canonical JSON form of every other field. Review, authorization and execution each
// recompute the digest to prove the plan unchanged. Plans live in memory only.
#include "common/Uuid.h"
#include "conductorcore/ConductorActionDefinition.h"
#include "conductorcore/ConductorActionInput.h"
#include "conductorcore/ConductorActionPlanError.h"
#include "conductorcore/ConductorCalendarEventPayload.h"
#include "conductorcore/ConductorReadQueryPayload.h"

#include <optional>
#include <string>

namespace kiv {

class ConductorActionPlan {
 public:
  static constexpr int currentSchemaVersion = 4;

  int schemaVersion() const { return schemaVersion_; }
  const Uuid& id() const { return id_; }
  ConductorDate issuedAt() const { return issuedAt_; }
  ConductorDate expiresAt() const { return expiresAt_; }
  const std::string& catalogVersion() const { return catalogVersion_; }
  const std::string& sourceText() const { return sourceText_; }
  ConductorPlannerSource source() const { return source_; }
  const ConductorActionDefinition& action() const { return action_; }
  const std::optional<ConductorActionInput>& input() const { return input_; }
  const std::optional<ConductorCalendarEventPayload>& calendarEvent() const { return calendarEvent_; }
  const std::optional<ConductorReadQueryPayload>& readQuery() const { return readQuery_; }
  const std::string& digest() const { return digest_; }

  // The stored digest equals the one recomputed from the other fields (and one could be computed).
  bool hasValidDigest() const;
  // True at and after `expiresAt`: a plan is valid only strictly before it.
  bool isExpired(ConductorDate at) const;

  // The encoded form of all twelve fields (absent payloads left out). Nothing in the system
  // stores or sends plans; decoding checks types only, so a decoded plan proves nothing until
  // it passes the digest and the policies like any other.
  Json toJson() const;
  static ConductorDecoded<ConductorActionPlan> fromJson(const Json& json);

  friend bool operator==(const ConductorActionPlan&, const ConductorActionPlan&) = default;

 private:
  friend struct ConductorActionPolicy;
  ConductorActionPlan(Uuid id, ConductorDate issuedAt, ConductorDate expiresAt, std::string catalogVersion,
                      std::string sourceText, ConductorPlannerSource source, ConductorActionDefinition action,
                      std::optional<ConductorActionInput> input,
                      std::optional<ConductorCalendarEventPayload> calendarEvent,
                      std::optional<ConductorReadQueryPayload> readQuery);

  int schemaVersion_ = currentSchemaVersion;
  Uuid id_;
  ConductorDate issuedAt_;
  ConductorDate expiresAt_;
  std::string catalogVersion_;
  std::string sourceText_;
  ConductorPlannerSource source_;
  ConductorActionDefinition action_;
  std::optional<ConductorActionInput> input_;
  std::optional<ConductorCalendarEventPayload> calendarEvent_;
  std::optional<ConductorReadQueryPayload> readQuery_;
  std::string digest_;
};

namespace ConductorPlanDigest {

// The canonical bytes of the eleven fields other than `digest`: keys sorted by byte, no white
// space, "/" unescaped, instants as milliseconds since 1970, the UUID in upper case. Empty when
// the plan cannot be encoded (a text that is not UTF-8, an instant that is not finite).
std::string canonicalJson(const ConductorActionPlan& plan);
// 64 lowercase hexadecimal digits of SHA-256 over canonicalJson; empty when that is empty.
std::string compute(const ConductorActionPlan& plan);
// What every receiver checks: a digest could be computed and equals the plan's own.
bool matches(const ConductorActionPlan& plan);

}  // namespace ConductorPlanDigest
}  // namespace kiv
