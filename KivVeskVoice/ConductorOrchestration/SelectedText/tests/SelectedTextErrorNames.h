#pragma once
// One word per error case, so that a table of outcomes reads as text.
#include "KivVeskVoice/ConductorOrchestration/ConductorSelectedTextContextError.h"
#include "common/Overloaded.h"

#include <string>
#include <variant>

namespace kiv {

inline std::string describe(const ConductorSelectedTextContextError& error) {
  using Error = ConductorSelectedTextContextError;
  return std::visit(Overloaded{
                        [](const Error::AccessibilityFailure& e) { return "accessibilityFailure(" + std::to_string(e.code) + ")"; },
                        [](const Error::AccessibilityPermissionRequired&) { return std::string("permissionRequired"); },
                        [](const Error::NoSelection&) { return std::string("noSelection"); },
                        [](const Error::TargetChanged&) { return std::string("targetChanged"); },
                        [](const Error::ProtectedContent&) { return std::string("protectedContent"); },
                        [](const Error::TextTooLarge&) { return std::string("textTooLarge"); },
                        [](const Error::UnsupportedTarget&) { return std::string("unsupportedTarget"); },
                    },
                    error.value);
}

}  // namespace kiv
