#pragma once
// The microphone permission for song identification: allowed at once when authorized, refused
// without a prompt when restricted or denied, and asked of the user (now, at the first explicit
// request) while undecided.
#include "KivVeskVoice/ConductorBackends/SongRecognitionService.h"
#include "platform/CapturePermissions.h"

#include <memory>

namespace kiv {

class SystemSongCaptureAuthorizer final : public SongCaptureAuthorizing {
 public:
  explicit SystemSongCaptureAuthorizer(std::shared_ptr<CapturePermissions> permissions);
  void requestAccessForExplicitRecognition(Answer answer) override;

 private:
  std::shared_ptr<CapturePermissions> permissions_;
};

}  // namespace kiv
