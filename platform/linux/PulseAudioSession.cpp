#include "platform/linux/PulseAudioSession.h"

#include "platform/linux/PulseAudioIntrospection.h"

namespace kiv {

PlatformError pulseAudioError(int code, const std::string& what) {
  return PlatformError{PulseAudioIntrospection::errorDomain, code, what + ": " + pa_strerror(code)};
}

}  // namespace kiv
