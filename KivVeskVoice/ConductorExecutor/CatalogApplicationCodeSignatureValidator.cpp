#include "KivVeskVoice/ConductorExecutor/CatalogApplicationCodeSignatureValidator.h"

#include "KivVeskVoice/ConductorExecutor/ConductorFileURL.h"

namespace kiv::CatalogApplicationCodeSignatureValidator {

bool validate(std::string_view applicationURL, std::string_view requirementText, const StaticCodeSigning& codeSigning) {
  const auto path = ConductorFileURL::path(applicationURL);
  if (!path) return false;
  const auto code = codeSigning.createStaticCode(*path);
  if (!code) return false;
  const auto requirement = codeSigning.createRequirement(requirementText);
  if (!requirement) return false;
  return codeSigning.checkValidity(*code, validityFlags, *requirement);
}

}  // namespace kiv::CatalogApplicationCodeSignatureValidator
