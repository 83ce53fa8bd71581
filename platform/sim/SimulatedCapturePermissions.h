#pragma once
// Consent states a test sets directly; a request shows the "prompt" only while undecided,
// counts it, and answers with the scripted choice.
#include "platform/CapturePermissions.h"

namespace kiv {

class SimulatedCapturePermissions : public CapturePermissions {
 public:
  SimulatedCapturePermissions(Status microphone = Status::authorized, Status speech = Status::authorized)
      : microphone_(microphone), speech_(speech) {}

  void setMicrophoneStatus(Status status) { microphone_ = status; }
  void setSpeechRecognitionStatus(Status status) { speech_ = status; }
  // What the user answers when prompted.
  void setPromptAnswers(bool microphone, Status speech) {
    microphoneAnswer_ = microphone;
    speechAnswer_ = speech;
  }
  int microphonePromptCount() const { return microphonePrompts_; }
  int speechPromptCount() const { return speechPrompts_; }

  Status microphoneStatus() const override { return microphone_; }
  Status speechRecognitionStatus() const override { return speech_; }
  void requestMicrophoneAccess(Answer answer) override;
  void requestSpeechRecognitionAuthorization(StatusAnswer answer) override;

 private:
  Status microphone_;
  Status speech_;
  bool microphoneAnswer_ = true;
  Status speechAnswer_ = Status::authorized;
  int microphonePrompts_ = 0;
  int speechPrompts_ = 0;
};

}  // namespace kiv
