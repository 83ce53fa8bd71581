#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceError.h"

#include "common/Overloaded.h"
#include "platform/AccessibilityClient.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

std::string TextInsertionServiceError::errorDescription() const {
  using E = TextInsertionServiceError;
  return std::visit(
      Overloaded{
          // The service's code says nothing to a reader; it goes to the log where the error is made.
          [](const E::AccessibilityOperationFailed& e) {
            return VoiceL10n::lookup(e.code == AccessibilityResult::cannotComplete
                                         ? "The application did not answer KivVoice’s accessibility request in time."
                                         : "The application refused KivVoice’s accessibility request.");
          },
          [](const E::AccessibilityPermissionRequired&) {
            return VoiceL10n::lookup("Accessibility permission is required to insert dictated text.");
          },
          [](const E::NoFocusedElement&) { return VoiceL10n::lookup("No focused text field is available."); },
          [](const E::FocusedTargetChanged&) {
            return VoiceL10n::lookup("The focused application or text field changed, so no text was inserted.");
          },
          [](const E::SecureOrProtectedField&) {
            return VoiceL10n::lookup("Voice input is disabled for password and protected fields.");
          },
          [](const E::SecurityStatusUnavailable&) {
            return VoiceL10n::lookup("The target\u2019s security status could not be verified, so no text was inserted.");
          },
          [](const E::SelectedTextInsertionUnsupported&) {
            return VoiceL10n::lookup("This text field does not support a verified KivVoice insertion path.");
          },
          [](const E::InvalidText&) { return VoiceL10n::lookup("There is no finalized text to insert."); },
          [](const E::TextTooLarge&) {
            return VoiceL10n::lookup("The finalized text is too large for a single safe insertion.");
          },
          [](const E::ClipboardWriteFailed&) {
            return VoiceL10n::lookup("The text could not be copied to the clipboard.");
          },
          [](const E::NoSafeUndoAvailable&) {
            return VoiceL10n::lookup("The last insertion can no longer be undone safely.");
          },
          [](const E::PasteKeystrokeNotGranted&) {
            return VoiceL10n::lookup(
                "The desktop lets only an installed KivVoice send the paste keystroke, so no text was inserted.");
          },
          [](const E::PasteTakenTwice&) {
            return VoiceL10n::lookup(
                "LibreOffice with its KDE look takes every paste twice on this desktop, so no text was inserted.");
          },
          [](const E::InputMethodHelperNotEnabled&) {
            return VoiceL10n::lookup(
                "Enable the input-method helper in Settings to dictate into terminals and browsers.");
          },
          [](const E::ClipboardSaveFailed&) {
            return VoiceL10n::lookup(
                "The clipboard could not be saved, so nothing was pasted. The text is ready in KivVoice.");
          },
      },
      value);
}

std::string TextInsertionServiceError::undoFailureDescription() const {
  using E = TextInsertionServiceError;
  // The insertion's sentences that end "so no text was inserted" are false of an undo.
  if (is<E::FocusedTargetChanged>())
    return VoiceL10n::lookup("The focused application or text field changed, so nothing was undone.");
  if (is<E::SecurityStatusUnavailable>())
    return VoiceL10n::lookup("The target’s security status could not be verified, so nothing was undone.");
  return errorDescription();
}

}  // namespace kiv
