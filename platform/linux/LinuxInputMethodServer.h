#pragma once
// This system's desktops have no input-method service that would load our program, so the
// server never sees a text client: it makes no controller and activates none. Every request
// the helper receives then finds no active input session and is refused, and the application
// falls back to its other routes.
#include "platform/InputMethodServer.h"

namespace kiv {

class LinuxInputMethodServer : public InputMethodServer {
 public:
  using InputMethodServer::InputMethodServer;
};

}  // namespace kiv
