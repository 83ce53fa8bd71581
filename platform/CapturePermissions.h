#pragma once
// The user's consent to microphone capture and to speech recognition. Reading a status never
// asks; only the request operations may show the system's prompt, and only when undecided.
#include <functional>

namespace kiv {

class CapturePermissions {
 public:
  enum class Status { notDetermined, denied, restricted, authorized };
  using Answer = std::function<void(bool granted)>;
  using StatusAnswer = std::function<void(Status)>;

  virtual ~CapturePermissions() = default;
  virtual Status microphoneStatus() const = 0;
  virtual Status speechRecognitionStatus() const = 0;
  // Asks the user; the answer may arrive later and on any thread.
  virtual void requestMicrophoneAccess(Answer answer) = 0;
  virtual void requestSpeechRecognitionAuthorization(StatusAnswer answer) = 0;
};

}  // namespace kiv
