#pragma once
// Checks an application bundle against a code requirement with the platform's static code
// services: every architecture, strict validation. Any failure along the way answers no.
#include "platform/StaticCodeSigning.h"

#include <string_view>

namespace kiv::CatalogApplicationCodeSignatureValidator {

inline constexpr std::uint32_t validityFlags =
    StaticCodeSigning::checkAllArchitectures | StaticCodeSigning::strictValidate;

// `applicationURL` is a file URL. True only when a code object is made for it, the requirement
// compiles and the code is valid under it.
bool validate(std::string_view applicationURL, std::string_view requirementText, const StaticCodeSigning& codeSigning);

}  // namespace kiv::CatalogApplicationCodeSignatureValidator
