#pragma once
// An input-method server and text clients that a test drives: it connects clients, activates,
// deactivates and closes their controllers, and inspects what was inserted. Main thread only.
#include "platform/InputMethodServer.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

class SimulatedInputSessionClient : public InputSessionClient {
 public:
  struct Insertion {
    std::string text;
    InputTextRange replacementRange;
    friend bool operator==(const Insertion&, const Insertion&) = default;
  };

  bool supportsUnicode() const override {
    if (onQuery) onQuery();
    return unicode;
  }
  InputTextRange markedRange() const override {
    if (onQuery) onQuery();
    return marked;
  }
  void insertText(const std::string& text, InputTextRange replacementRange) override {
    insertions.push_back({text, replacementRange});
    if (onInsert) onInsert(text);
  }

  bool isSecureField() const override { return secure; }

  bool unicode = true;
  bool secure = false;
  InputTextRange marked;  // nothing marked
  std::vector<Insertion> insertions;
  // Runs at every query of the client, before the answer is taken.
  std::function<void()> onQuery;
  std::function<void(const std::string&)> onInsert;
};

class SimulatedInputMethodServer : public InputMethodServer {
 public:
  using InputMethodServer::InputMethodServer;

  // A text client starts using the input source: the server makes its controller and keeps it
  // until close().
  std::shared_ptr<InputMethodController> connect(const std::shared_ptr<InputSessionClient>& client) {
    auto controller = factory()(client);
    controllers_.push_back(controller);
    return controller;
  }
  void activate(InputMethodController& controller) { controller.activateServer(); }

  // Insertion sessions are ready at once, unless the test holds them: then it calls
  // readySession() itself, after changing what it likes.
  void beginInsertionSession(std::function<void()> ready) override {
    events.push_back("begin");
    if (holdSessions)
      heldReady_ = std::move(ready);
    else
      ready();
  }
  void endInsertionSession() override { events.push_back("end"); }
  void readySession() {
    auto ready = std::move(heldReady_);
    heldReady_ = nullptr;
    if (ready) ready();
  }
  bool holdSessions = false;
  // "begin" and "end" of each session, in order; a test may add its own entries.
  std::vector<std::string> events;
  void deactivate(InputMethodController& controller) { controller.deactivateServer(); }
  // The client goes away: its controller is told, then released by the server.
  void close(const std::shared_ptr<InputMethodController>& controller) {
    controller->inputControllerWillClose();
    std::erase(controllers_, controller);
  }

 private:
  std::vector<std::shared_ptr<InputMethodController>> controllers_;
  std::function<void()> heldReady_;
};

}  // namespace kiv
