#include "conductorcore/ConductorActionDefinition.h"

#include "conductorcore/ConductorIntentNormalizer.h"
#include "conductorcore/ConductorValidation.h"

namespace kiv {
namespace {

constexpr std::array<std::string_view, 4> sourceRawValues = {"deterministic", "gemma4", "appleFoundationModels",
                                                             "onDeviceModel"};

using Risk = ConductorActionRisk;
using ValidationError = ConductorActionValidationError;

// The kind's own payload check, then the lowest risk it may be declared with.
std::optional<ValidationError> checkKind(const ConductorActionKind& kind, Risk risk) {
  using K = ConductorActionKind;
  bool atLeastMedium = risk == Risk::medium || risk == Risk::high;
  return std::visit(
      [&](const auto& c) -> std::optional<ValidationError> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, K::OpenApplication>) {
          if (!ConductorValidation::isBundleIdentifier(c.bundleIdentifier))
            return ValidationError::invalidBundleIdentifier;
        } else if constexpr (std::is_same_v<T, K::OpenHTTPSURL>) {
          if (!ConductorValidation::validatedHTTPSURL(c.address)) return ValidationError::invalidHTTPSURL;
          if (!atLeastMedium) return ValidationError::insufficientRiskDisclosure;
        } else if constexpr (std::is_same_v<T, K::RunShortcut> || std::is_same_v<T, K::RunShortcutWithSelectedText>) {
          if (!ConductorValidation::isSafeDisplayText(c.name, ConductorActionDefinition::maximumDisplayScalars))
            return ValidationError::invalidShortcutName;
          if (risk != Risk::high) return ValidationError::insufficientRiskDisclosure;
        } else if constexpr (std::is_same_v<T, K::CreateCalendarEvent>) {
          if (!atLeastMedium) return ValidationError::insufficientRiskDisclosure;
        }
        return std::nullopt;
      },
      kind.value);
}

}  // namespace

std::string_view rawValue(ConductorPlannerSource source) { return sourceRawValues[static_cast<std::size_t>(source)]; }

std::optional<ConductorPlannerSource> conductorPlannerSourceFromRaw(std::string_view raw) {
  return conductor_coding::caseFromRaw<ConductorPlannerSource>(sourceRawValues, raw);
}

std::expected<ConductorActionDefinition, ConductorActionValidationError> ConductorActionDefinition::make(
    std::string id, std::string_view title, std::string_view target, std::vector<std::string> aliases,
    ConductorActionRisk risk, ConductorActionKind kind) {
  using namespace ConductorValidation;
  if (!isIdentifier(id, maximumIdentifierScalars)) return std::unexpected(ValidationError::invalidIdentifier);
  if (!isSafeDisplayText(title, maximumDisplayScalars) || !isSafeDisplayText(target, maximumDisplayScalars))
    return std::unexpected(ValidationError::invalidDisplayText);
  if (aliases.empty() || aliases.size() > maximumAliasCount) return std::unexpected(ValidationError::invalidAliases);
  for (const auto& alias : aliases) {
    if (!isSafeDisplayText(alias, maximumAliasScalars) || ConductorIntentNormalizer::normalize(alias).empty())
      return std::unexpected(ValidationError::invalidAliases);
  }
  if (auto error = checkKind(kind, risk)) return std::unexpected(*error);
  return ConductorActionDefinition(std::move(id), std::string(trimmed(title)), std::string(trimmed(target)),
                                   std::move(aliases), risk, std::move(kind));
}

Json ConductorActionDefinition::toJson() const {
  return Json::object({{"id", id_},
                       {"title", title_},
                       {"target", target_},
                       {"aliases", aliases_},
                       {"risk", rawValue(risk_)},
                       {"kind", kind_.toJson()}});
}

ConductorDecoded<ConductorActionDefinition> ConductorActionDefinition::fromJson(const Json& json) {
  namespace cc = conductor_coding;
  auto id = cc::string(json, "id");
  if (!id) return std::unexpected(id.error());
  auto title = cc::string(json, "title");
  if (!title) return std::unexpected(title.error());
  auto target = cc::string(json, "target");
  if (!target) return std::unexpected(target.error());
  auto aliasesJson = cc::member(json, "aliases");
  if (!aliasesJson) return std::unexpected(aliasesJson.error());
  if (!(*aliasesJson)->is_array()) return cc::typeMismatch("Expected an array for \"aliases\".");
  std::vector<std::string> aliases;
  for (const auto& a : **aliasesJson) {
    if (!a.is_string()) return cc::typeMismatch("Expected a string in \"aliases\".");
    aliases.push_back(a.get<std::string>());
  }
  auto rawRisk = cc::integer(json, "risk");
  if (!rawRisk) return std::unexpected(rawRisk.error());
  auto risk = conductorActionRiskFromRaw(*rawRisk);
  if (!risk)
    return cc::dataCorrupted("Cannot initialize ConductorActionRisk from invalid value " + std::to_string(*rawRisk));
  auto kindJson = cc::member(json, "kind");
  if (!kindJson) return std::unexpected(kindJson.error());
  auto kind = ConductorActionKind::fromJson(**kindJson);
  if (!kind) return std::unexpected(kind.error());
  return ConductorActionDefinition(std::move(*id), std::move(*title), std::move(*target), std::move(aliases), *risk,
                                   std::move(*kind));
}

const ConductorActionDefinition* uniqueDefinition(std::span<const ConductorActionDefinition> catalog,
                                                  std::string_view id) {
  const ConductorActionDefinition* found = nullptr;
  for (const auto& definition : catalog) {
    if (definition.id() != id) continue;
    if (found) return nullptr;  // a duplicate identifier names no action
    found = &definition;
  }
  return found;
}

Json ConductorActionCandidate::toJson() const {
  return Json::object({{"actionID", actionID}, {"source", std::string(rawValue(source))}});
}

ConductorDecoded<ConductorActionCandidate> ConductorActionCandidate::fromJson(const Json& json) {
  namespace cc = conductor_coding;
  auto id = cc::string(json, "actionID");
  if (!id) return std::unexpected(id.error());
  auto rawSource = cc::string(json, "source");
  if (!rawSource) return std::unexpected(rawSource.error());
  auto source = conductorPlannerSourceFromRaw(*rawSource);
  if (!source) return cc::dataCorrupted("Cannot initialize ConductorPlannerSource from invalid value " + *rawSource);
  return ConductorActionCandidate{std::move(*id), *source};
}

}  // namespace kiv
