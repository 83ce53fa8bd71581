#pragma once
// Shared by the insertion service's sources only: most of its steps end the operation with the
// error of the step that failed.
#include "KivVeskVoice/HotKeysInsertion/TextInsertionAccessibility.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceError.h"
#include "platform/AccessibilityClient.h"
#include "platform/SecureEventInput.h"

#include <expected>
#include <string_view>

namespace kiv::insertion_steps {

using Error = TextInsertionServiceError;

inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }
inline std::unexpected<Error> operationFailed(std::string_view operation, std::int32_t code) {
  return TextInsertionAccessibility::operationFailed(operation, code);
}
inline std::unexpected<Error> changed() { return fail(Error::FocusedTargetChanged{}); }
// Secure entry read on: a protected target, or one whose status nobody can tell.
inline std::unexpected<Error> secureInputRefusal(const SecureEventInput& secureInput) {
  if (!secureInput.isKnown()) {
    TextInsertionAccessibility::logger().debug("event=security_unverifiable step=secure_input_unknown");
    return fail(Error::SecurityStatusUnavailable{});
  }
  return fail(Error::SecureOrProtectedField{});
}
// A field that refuses a write as unsupported or not implemented cannot take a verified insertion.
inline bool writeIsUnsupported(std::int32_t code) {
  return code == AccessibilityResult::attributeUnsupported || code == AccessibilityResult::notImplemented;
}

}  // namespace kiv::insertion_steps

// Ends the calling operation with the step's error when the step failed.
#define KIV_STEP(result)                                                  \
  do {                                                                    \
    if (auto&& kivStepResult = (result); !kivStepResult) {                \
      return std::unexpected(std::move(kivStepResult).error());           \
    }                                                                     \
  } while (false)
