#pragma once
// What inserting dictated text into another application can fail with. Each case has one
// user-facing sentence, which is also its localization key.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct TextInsertionServiceError {
  // `operation` names the failing step for callers that inspect the error; it is not shown.
  struct AccessibilityOperationFailed {
    std::string operation;
    std::int32_t code = 0;
    friend bool operator==(const AccessibilityOperationFailed&, const AccessibilityOperationFailed&) = default;
  };
#define KIV_INSERTION_ERROR_CASE(Name) \
  struct Name {                        \
    friend bool operator==(const Name&, const Name&) = default; \
  }
  KIV_INSERTION_ERROR_CASE(AccessibilityPermissionRequired);
  KIV_INSERTION_ERROR_CASE(NoFocusedElement);
  KIV_INSERTION_ERROR_CASE(FocusedTargetChanged);
  KIV_INSERTION_ERROR_CASE(SecureOrProtectedField);
  KIV_INSERTION_ERROR_CASE(SecurityStatusUnavailable);
  KIV_INSERTION_ERROR_CASE(SelectedTextInsertionUnsupported);
  KIV_INSERTION_ERROR_CASE(InvalidText);
  KIV_INSERTION_ERROR_CASE(TextTooLarge);
  KIV_INSERTION_ERROR_CASE(ClipboardWriteFailed);
  KIV_INSERTION_ERROR_CASE(NoSafeUndoAvailable);
  KIV_INSERTION_ERROR_CASE(PasteKeystrokeNotGranted);
  // The target is known to take each paste keystroke twice on this desktop.
  KIV_INSERTION_ERROR_CASE(PasteTakenTwice);
  // Only the input-method helper could reach the field (a terminal or a browser where the desktop
  // lets no program paste), and it is not enabled.
  KIV_INSERTION_ERROR_CASE(InputMethodHelperNotEnabled);
  // A paste could not save the user's clipboard (another program's contents that could not be
  // read whole in time, or more than a paste keeps), so nothing was written or pasted; the same
  // clipboard would refuse the next paste too.
  KIV_INSERTION_ERROR_CASE(ClipboardSaveFailed);
#undef KIV_INSERTION_ERROR_CASE

  using Case = std::variant<AccessibilityOperationFailed, AccessibilityPermissionRequired, NoFocusedElement,
                            FocusedTargetChanged, SecureOrProtectedField, SecurityStatusUnavailable,
                            SelectedTextInsertionUnsupported, InvalidText, TextTooLarge, ClipboardWriteFailed,
                            NoSafeUndoAvailable, PasteKeystrokeNotGranted, PasteTakenTwice,
                            InputMethodHelperNotEnabled, ClipboardSaveFailed>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  TextInsertionServiceError(C value) : value(std::move(value)) {}

  template <class C>
  bool is() const {
    return std::holds_alternative<C>(value);
  }

  std::string errorDescription() const;
  // Why an exact undo left the field as it was.
  std::string undoFailureDescription() const;

  Case value;

  friend bool operator==(const TextInsertionServiceError&, const TextInsertionServiceError&) = default;
};

}  // namespace kiv
