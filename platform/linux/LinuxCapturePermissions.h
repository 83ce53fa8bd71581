#pragma once
// Linux asks no per-application consent for the microphone or for recognition: access is
// decided by device permissions when the audio is opened, so both report authorized and
// requests never prompt.
#include "platform/CapturePermissions.h"

namespace kiv {

class LinuxCapturePermissions : public CapturePermissions {
 public:
  Status microphoneStatus() const override { return Status::authorized; }
  Status speechRecognitionStatus() const override { return Status::authorized; }
  void requestMicrophoneAccess(Answer answer) override { answer(true); }
  void requestSpeechRecognitionAuthorization(StatusAnswer answer) override { answer(Status::authorized); }
};

}  // namespace kiv
