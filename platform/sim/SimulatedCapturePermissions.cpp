#include "platform/sim/SimulatedCapturePermissions.h"

namespace kiv {

void SimulatedCapturePermissions::requestMicrophoneAccess(Answer answer) {
  if (microphone_ == Status::notDetermined) {
    ++microphonePrompts_;
    microphone_ = microphoneAnswer_ ? Status::authorized : Status::denied;
  }
  answer(microphone_ == Status::authorized);
}

void SimulatedCapturePermissions::requestSpeechRecognitionAuthorization(StatusAnswer answer) {
  if (speech_ == Status::notDetermined) {
    ++speechPrompts_;
    speech_ = speechAnswer_;
  }
  answer(speech_);
}

}  // namespace kiv
