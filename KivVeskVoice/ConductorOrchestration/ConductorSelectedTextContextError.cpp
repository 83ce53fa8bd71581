#include "KivVeskVoice/ConductorOrchestration/ConductorSelectedTextContextError.h"

#include "common/Overloaded.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {
// The accessibility service's code for a request that was not answered in time.
constexpr std::int32_t kCannotComplete = -25204;
}  // namespace

std::string ConductorSelectedTextContextError::errorDescription() const {
  using E = ConductorSelectedTextContextError;
  return std::visit(
      Overloaded{
          // The code is the service's, for the log; the reader gets what happened.
          [](const E::AccessibilityFailure& e) {
            return VoiceL10n::lookup(e.code == kCannotComplete
                                         ? "The app did not answer in time when KivVoice read the selected text."
                                         : "The app refused KivVoice’s request to read the selected text.");
          },
          [](const E::AccessibilityPermissionRequired&) {
            return VoiceL10n::lookup("Accessibility permission is required for Context Routines.");
          },
          [](const E::NoSelection&) {
            return VoiceL10n::lookup("Select text in the current app before starting this Context Routine.");
          },
          [](const E::TargetChanged&) {
            return VoiceL10n::lookup("The selected text changed before the action plan was locked.");
          },
          [](const E::ProtectedContent&) {
            return VoiceL10n::lookup("Protected or secure text cannot be used by a Context Routine.");
          },
          [](const E::TextTooLarge&) { return VoiceL10n::lookup("Selected text is too large. Select 8 KiB or less."); },
          [](const E::UnsupportedTarget&) {
            return VoiceL10n::lookup("This app does not expose the selected text safely to Accessibility.");
          },
      },
      value);
}

}  // namespace kiv
