#include "conductorcore/ConductorActionPlan.h"

#include "common/Sha256.h"
#include "common/TextUnits.h"

#include <cmath>

namespace kiv {
namespace {

// Strings must be UTF-8 and numbers finite for the bytes to be a faithful record of the plan.
bool isEncodable(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return isValidUtf8(value.get_ref<const std::string&>());
    case Json::value_t::number_float:
      return std::isfinite(value.get<double>());
    case Json::value_t::array:
    case Json::value_t::object:
      for (const auto& element : value)
        if (!isEncodable(element)) return false;
      return true;
    default:
      return true;
  }
}

// The eleven fields other than the digest.
Json digestPayload(const ConductorActionPlan& plan) {
  namespace cc = conductor_coding;
  Json j = Json::object({{"schemaVersion", plan.schemaVersion()},
                         {"id", plan.id().string()},
                         {"issuedAt", cc::dateJson(plan.issuedAt())},
                         {"expiresAt", cc::dateJson(plan.expiresAt())},
                         {"catalogVersion", plan.catalogVersion()},
                         {"sourceText", plan.sourceText()},
                         {"source", std::string(rawValue(plan.source()))},
                         {"action", plan.action().toJson()}});
  if (plan.input()) j["input"] = plan.input()->toJson();
  if (plan.calendarEvent()) j["calendarEvent"] = plan.calendarEvent()->toJson();
  if (plan.readQuery()) j["readQuery"] = plan.readQuery()->toJson();
  return j;
}

}  // namespace

ConductorActionPlan::ConductorActionPlan(Uuid id, ConductorDate issuedAt, ConductorDate expiresAt,
                                         std::string catalogVersion, std::string sourceText,
                                         ConductorPlannerSource source, ConductorActionDefinition action,
                                         std::optional<ConductorActionInput> input,
                                         std::optional<ConductorCalendarEventPayload> calendarEvent,
                                         std::optional<ConductorReadQueryPayload> readQuery)
    : id_(id),
      issuedAt_(issuedAt),
      expiresAt_(expiresAt),
      catalogVersion_(std::move(catalogVersion)),
      sourceText_(std::move(sourceText)),
      source_(source),
      action_(std::move(action)),
      input_(std::move(input)),
      calendarEvent_(std::move(calendarEvent)),
      readQuery_(std::move(readQuery)) {
  digest_ = ConductorPlanDigest::compute(*this);
}

bool ConductorActionPlan::hasValidDigest() const { return ConductorPlanDigest::matches(*this); }

bool ConductorActionPlan::isExpired(ConductorDate at) const { return !isStrictlyBefore(at, expiresAt_); }

Json ConductorActionPlan::toJson() const {
  Json j = digestPayload(*this);
  j["digest"] = digest_;
  return j;
}

ConductorDecoded<ConductorActionPlan> ConductorActionPlan::fromJson(const Json& json) {
  namespace cc = conductor_coding;
  auto schema = cc::integer(json, "schemaVersion");
  if (!schema) return std::unexpected(schema.error());
  if (*schema < INT32_MIN || *schema > INT32_MAX) return cc::dataCorrupted("schemaVersion does not fit.");
  auto id = cc::uuid(json, "id");
  if (!id) return std::unexpected(id.error());
  auto issuedAt = cc::date(json, "issuedAt");
  if (!issuedAt) return std::unexpected(issuedAt.error());
  auto expiresAt = cc::date(json, "expiresAt");
  if (!expiresAt) return std::unexpected(expiresAt.error());
  auto catalogVersion = cc::string(json, "catalogVersion");
  if (!catalogVersion) return std::unexpected(catalogVersion.error());
  auto sourceText = cc::string(json, "sourceText");
  if (!sourceText) return std::unexpected(sourceText.error());
  auto rawSource = cc::string(json, "source");
  if (!rawSource) return std::unexpected(rawSource.error());
  auto source = conductorPlannerSourceFromRaw(*rawSource);
  if (!source) return cc::dataCorrupted("Cannot initialize ConductorPlannerSource from invalid value " + *rawSource);
  auto actionJson = cc::member(json, "action");
  if (!actionJson) return std::unexpected(actionJson.error());
  auto action = ConductorActionDefinition::fromJson(**actionJson);
  if (!action) return std::unexpected(action.error());

  std::optional<ConductorActionInput> input;
  if (json.contains("input")) {
    auto decoded = ConductorActionInput::fromJson(json.at("input"));
    if (!decoded) return std::unexpected(decoded.error());
    input = std::move(*decoded);
  }
  std::optional<ConductorCalendarEventPayload> calendarEvent;
  if (json.contains("calendarEvent")) {
    auto decoded = ConductorCalendarEventPayload::fromJson(json.at("calendarEvent"));
    if (!decoded) return std::unexpected(decoded.error());
    calendarEvent = std::move(*decoded);
  }
  std::optional<ConductorReadQueryPayload> readQuery;
  if (json.contains("readQuery")) {
    auto decoded = ConductorReadQueryPayload::fromJson(json.at("readQuery"));
    if (!decoded) return std::unexpected(decoded.error());
    readQuery = std::move(*decoded);
  }
  auto digest = cc::string(json, "digest");
  if (!digest) return std::unexpected(digest.error());

  ConductorActionPlan plan(*id, *issuedAt, *expiresAt, std::move(*catalogVersion), std::move(*sourceText), *source,
                           std::move(*action), std::move(input), std::move(calendarEvent), std::move(readQuery));
  plan.schemaVersion_ = static_cast<int>(*schema);
  plan.digest_ = std::move(*digest);
  return plan;
}

namespace ConductorPlanDigest {

std::string canonicalJson(const ConductorActionPlan& plan) {
  Json payload = digestPayload(plan);
  if (!isEncodable(payload)) return {};
  return kiv::canonicalJson(payload);
}

std::string compute(const ConductorActionPlan& plan) {
  std::string bytes = canonicalJson(plan);
  if (bytes.empty()) return {};
  return sha256Hex(bytes);
}

bool matches(const ConductorActionPlan& plan) {
  std::string recomputed = compute(plan);
  return !recomputed.empty() && recomputed == plan.digest();
}

}  // namespace ConductorPlanDigest
}  // namespace kiv
