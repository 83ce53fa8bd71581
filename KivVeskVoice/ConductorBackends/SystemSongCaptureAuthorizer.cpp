#include "KivVeskVoice/ConductorBackends/SystemSongCaptureAuthorizer.h"

namespace kiv {

SystemSongCaptureAuthorizer::SystemSongCaptureAuthorizer(std::shared_ptr<CapturePermissions> permissions)
    : permissions_(std::move(permissions)) {}

void SystemSongCaptureAuthorizer::requestAccessForExplicitRecognition(Answer answer) {
  using Status = CapturePermissions::Status;
  switch (permissions_->microphoneStatus()) {
    case Status::authorized: answer(true); return;
    case Status::notDetermined: permissions_->requestMicrophoneAccess(std::move(answer)); return;
    case Status::restricted:
    case Status::denied: answer(false); return;
  }
  answer(false);
}

}  // namespace kiv
