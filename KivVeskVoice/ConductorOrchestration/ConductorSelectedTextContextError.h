#pragma once
// What reading the selected text for a Context Routine can fail with. Each case has one
// user-facing sentence, which is also its localization key.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct ConductorSelectedTextContextError {
  // The accessibility service's result code; two failures are equal when their codes are.
  struct AccessibilityFailure {
    std::int32_t code = 0;
    friend bool operator==(const AccessibilityFailure&, const AccessibilityFailure&) = default;
  };
#define KIV_SELECTED_TEXT_ERROR_CASE(Name) \
  struct Name {                            \
    friend bool operator==(const Name&, const Name&) = default; \
  }
  KIV_SELECTED_TEXT_ERROR_CASE(AccessibilityPermissionRequired);
  KIV_SELECTED_TEXT_ERROR_CASE(NoSelection);
  KIV_SELECTED_TEXT_ERROR_CASE(TargetChanged);
  KIV_SELECTED_TEXT_ERROR_CASE(ProtectedContent);
  KIV_SELECTED_TEXT_ERROR_CASE(TextTooLarge);
  KIV_SELECTED_TEXT_ERROR_CASE(UnsupportedTarget);
#undef KIV_SELECTED_TEXT_ERROR_CASE

  using Case = std::variant<AccessibilityFailure, AccessibilityPermissionRequired, NoSelection, TargetChanged,
                            ProtectedContent, TextTooLarge, UnsupportedTarget>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  ConductorSelectedTextContextError(C value) : value(std::move(value)) {}  // NOLINT: a case converts

  template <class C>
  bool is() const {
    return std::holds_alternative<C>(value);
  }

  std::string errorDescription() const;

  Case value;

  friend bool operator==(const ConductorSelectedTextContextError&, const ConductorSelectedTextContextError&) = default;
};

}  // namespace kiv
