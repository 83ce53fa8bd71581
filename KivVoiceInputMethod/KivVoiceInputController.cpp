#include "KivVoiceInputMethod/KivVoiceInputController.h"

namespace kiv {

InputMethodServer::ControllerFactory KivVoiceInputController::factory(KivVoiceInputMethodInsertionEndpoint& endpoint) {
  return [&endpoint](std::weak_ptr<InputSessionClient> client) -> std::shared_ptr<InputMethodController> {
    return std::make_shared<KivVoiceInputController>(std::move(client), endpoint);
  };
}

void KivVoiceInputController::activateServer() {
  InputMethodController::activateServer();
  endpoint_.activate(shared_from_this());
}

void KivVoiceInputController::deactivateServer() {
  endpoint_.endSessionOf(*this);
  InputMethodController::deactivateServer();
}

void KivVoiceInputController::inputControllerWillClose() {
  endpoint_.endSessionOf(*this);
  InputMethodController::inputControllerWillClose();
}

}  // namespace kiv
