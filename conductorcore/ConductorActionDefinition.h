#pragma once
// One action of the closed catalog, and a planner's claim that names one.
#include "conductorcore/ConductorActionKind.h"

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kiv {

enum class ConductorPlannerSource { deterministic, gemma4, appleFoundationModels, onDeviceModel };
std::string_view rawValue(ConductorPlannerSource source);
std::optional<ConductorPlannerSource> conductorPlannerSourceFromRaw(std::string_view raw);

// Carries no text: whoever builds definitions decides what to tell the user.
enum class ConductorActionValidationError {
  invalidIdentifier,
  invalidDisplayText,
  invalidAliases,
  invalidBundleIdentifier,
  invalidHTTPSURL,
  invalidShortcutName,
  insufficientRiskDisclosure
};

class ConductorActionDefinition {
 public:
  static constexpr std::size_t maximumIdentifierScalars = 128;
  static constexpr std::size_t maximumDisplayScalars = 128;
  static constexpr std::size_t maximumAliasScalars = 160;
  static constexpr std::size_t maximumAliasCount = 64;

  // The validating initializer: all checks in a fixed order, the first failure is reported.
  static std::expected<ConductorActionDefinition, ConductorActionValidationError> make(
      std::string id, std::string_view title, std::string_view target, std::vector<std::string> aliases,
      ConductorActionRisk risk, ConductorActionKind kind);

  const std::string& id() const { return id_; }
  const std::string& title() const { return title_; }
  const std::string& target() const { return target_; }
  const std::vector<std::string>& aliases() const { return aliases_; }
  ConductorActionRisk risk() const { return risk_; }
  const ConductorActionKind& kind() const { return kind_; }

  Json toJson() const;
  // Builds field by field without validation: a decoded definition is not a validated one.
  static ConductorDecoded<ConductorActionDefinition> fromJson(const Json& json);

  friend bool operator==(const ConductorActionDefinition&, const ConductorActionDefinition&) = default;

 private:
  ConductorActionDefinition(std::string id, std::string title, std::string target, std::vector<std::string> aliases,
                            ConductorActionRisk risk, ConductorActionKind kind)
      : id_(std::move(id)),
        title_(std::move(title)),
        target_(std::move(target)),
        aliases_(std::move(aliases)),
        risk_(risk),
        kind_(std::move(kind)) {}

  std::string id_;
  std::string title_;
  std::string target_;
  std::vector<std::string> aliases_;
  ConductorActionRisk risk_;
  ConductorActionKind kind_;
};

// The one definition of `catalog` with this identifier; null when there is none or more than one.
const ConductorActionDefinition* uniqueDefinition(std::span<const ConductorActionDefinition> catalog,
                                                  std::string_view id);

// A planner's proposal: unchecked until the action policy looks it up in the catalog.
struct ConductorActionCandidate {
  std::string actionID;
  ConductorPlannerSource source;

  Json toJson() const;
  static ConductorDecoded<ConductorActionCandidate> fromJson(const Json& json);
  friend bool operator==(const ConductorActionCandidate&, const ConductorActionCandidate&) = default;
};

}  // namespace kiv
