#pragma once
// The controller the input-method server makes for each text client that uses the helper's
// input source. It only tells the insertion endpoint which session is active.
#include "KivVoiceInputMethod/KivVoiceInputMethodInsertionEndpoint.h"
#include "platform/InputMethodServer.h"

#include <memory>

namespace kiv {

class KivVoiceInputController final : public InputMethodController,
                                      public std::enable_shared_from_this<KivVoiceInputController> {
 public:
  // The name under which the helper's bundle names its controller class.
  static constexpr std::string_view className = "KivVoiceInputController";

  // `endpoint` must outlive the controller.
  KivVoiceInputController(std::weak_ptr<InputSessionClient> client, KivVoiceInputMethodInsertionEndpoint& endpoint)
      : InputMethodController(std::move(client)), endpoint_(endpoint) {}

  // What the input-method server calls to make one for a new text client.
  static InputMethodServer::ControllerFactory factory(KivVoiceInputMethodInsertionEndpoint& endpoint);

  void activateServer() override;
  void deactivateServer() override;
  void inputControllerWillClose() override;

 private:
  KivVoiceInputMethodInsertionEndpoint& endpoint_;
};

}  // namespace kiv
