#include "KivVeskVoice/ConductorOrchestration/ConductorContextRoutine.h"

#include "KivVeskVoice/ConductorContracts/ConductorTextEquivalence.h"

namespace kiv {

Json ConductorContextRoutine::toJson() const {
  return Json::object({{"id", id.string()}, {"spokenPhrase", spokenPhrase}, {"shortcutName", shortcutName}});
}

ConductorDecoded<ConductorContextRoutine> ConductorContextRoutine::fromJson(const Json& json) {
  namespace cc = conductor_coding;
  if (auto ok = cc::requireObject(json); !ok) return std::unexpected(ok.error());
  auto id = cc::uuid(json, "id");
  if (!id) return std::unexpected(id.error());
  auto phrase = cc::string(json, "spokenPhrase");
  if (!phrase) return std::unexpected(phrase.error());
  auto name = cc::string(json, "shortcutName");
  if (!name) return std::unexpected(name.error());
  return ConductorContextRoutine{*id, std::move(*phrase), std::move(*name)};
}

bool operator==(const ConductorContextRoutine& a, const ConductorContextRoutine& b) {
  return a.id == b.id && canonicallyEquivalent(a.spokenPhrase, b.spokenPhrase) &&
         canonicallyEquivalent(a.shortcutName, b.shortcutName);
}

}  // namespace kiv
