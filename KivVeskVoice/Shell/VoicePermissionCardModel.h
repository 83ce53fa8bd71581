#pragma once
// The permission card (the local-test-build note, then the four system permissions, each a row
// that asks for its permission while it is missing) and the audio-route card (the guard, the
// route, Refresh, and at most one warning). Pure values from one reading of the controller.
#include "KivVeskVoice/SessionState/VoicePermissionState.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "KivVeskVoice/Shell/VoiceContentModel.h"

#include <array>
#include <optional>
#include <string>

namespace kiv {

struct VoicePermissionCardModel {
  // Which of the controller's requests a row runs.
  enum class Request { microphone, speech, accessibility, inputMonitoring };
  struct Row {
    std::string title;
    std::string detail;
    VoicePermissionState state = VoicePermissionState::notDetermined;
    std::string actionTitle;
    Request request = Request::microphone;
    friend bool operator==(const Row&, const Row&) = default;
  };

  // The rows are separated by dividers indented this far from the leading edge.
  static constexpr int dividerIndent = 42;

  // Only on a local test build, with a divider below it.
  std::optional<VoiceLabelModel> localBuildNote;
  // Microphone, Speech Recognition, Accessibility, Input Monitoring.
  std::array<Row, 4> rows;
  friend bool operator==(const VoicePermissionCardModel&, const VoicePermissionCardModel&) = default;

  static VoicePermissionCardModel make(const VoiceContentInputs& in);
};

struct VoiceRouteCardModel {
  VoiceLabelModel guardStatus;
  std::string summary;
  std::string explanation;
  std::string refreshTitle;
  // At most one of the two: Bluetooth input and output together come first, else a failed
  // inspection's description.
  std::optional<VoiceLabelModel> bluetoothWarning;
  std::string openSoundSettingsTitle;
  std::optional<std::string> inspectionMessage;
  friend bool operator==(const VoiceRouteCardModel&, const VoiceRouteCardModel&) = default;

  static VoiceRouteCardModel make(const VoiceContentInputs& in);
};

}  // namespace kiv
