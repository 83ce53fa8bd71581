#pragma once
// The failures of the native speech engine, each with one user-facing sentence, which is also
// its localization key; and what a request to the outside worker can end with.
#include "platform/PlatformError.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiv {

enum class NativeASRError {
  unavailable,   // the worker cannot be started
  busy,          // a request is already in flight
  failed,        // the worker failed, broke the protocol, closed its output or exited
  timeout,       // no reply in time
  invalidModel,  // the engine's model files fail verification
};

std::string errorDescription(NativeASRError error);

// The caller's wait was cancelled, or the request was stopped on the caller's behalf.
struct NativeASRCancelled {
  friend bool operator==(const NativeASRCancelled&, const NativeASRCancelled&) = default;
};

// A request ends with one of the engine's errors, the cancellation, or the error of encoding
// the request (which is never written).
using NativeASRFailure = std::variant<NativeASRError, NativeASRCancelled, PlatformError>;

std::string errorDescription(const NativeASRFailure& failure);

}  // namespace kiv
