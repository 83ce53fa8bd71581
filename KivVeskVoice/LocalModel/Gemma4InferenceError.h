#pragma once
#include <string>

namespace kiv {

// Failures of the local model engine. `cancelled` stands for the caller's task being
// cancelled: it is not a fault, and callers treat it as a quiet stop.
enum class Gemma4InferenceError {
  modelUnavailable,
  modelLoadFailed,
  contextCreationFailed,
  inputTooLong,
  tokenizationFailed,
  decodeFailed,
  samplingFailed,
  emptyResponse,
  cancelled,
};

// The user-facing sentence of each case, through the "Localizable" table.
std::string localizedDescription(Gemma4InferenceError error);

}  // namespace kiv
