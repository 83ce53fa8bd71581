#pragma once
// What the recognition of the selected language can do now; the views read it without
// linking the controller.
namespace kiv {

struct VoiceSpeechAvailability {
  bool isAvailable = false;
  bool supportsOnDeviceRecognition = false;
  friend bool operator==(const VoiceSpeechAvailability&, const VoiceSpeechAvailability&) = default;
};

}  // namespace kiv
