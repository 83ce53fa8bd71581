#pragma once
// Why no song was identified. The sentences are shown as they stand, never looked up in a
// translation table; the time-out sentence names 10 seconds whatever time-out was used.
#include <string>

namespace kiv {

enum class SongRecognitionError {
  microphoneDenied,
  timedOut,
  noMatch,
  invalidMatch,
  shazamServiceUnavailable,
};

std::string errorDescription(SongRecognitionError error);

}  // namespace kiv
