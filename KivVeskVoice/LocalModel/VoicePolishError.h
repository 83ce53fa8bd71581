#pragma once
#include <string>

namespace kiv {

// The polish and translation service's own refusals. The local model's and the system model's
// errors keep their own types (see VoicePolishFailure).
enum class VoicePolishError {
  unavailable,
  translationUnavailable,
  inputTooLong,
  emptyResponse,
};

// The user-facing sentence of each case, through the "Localizable" table.
std::string localizedDescription(VoicePolishError error);

}  // namespace kiv
