#pragma once
// The desktop's input-method service as an input-method program sees it. The server makes one
// controller for each text client that uses the program's input source and tells it, on the
// main thread, when that client's input session becomes active or inactive and when it
// closes. A controller reaches its text client through client().
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace kiv {

// A range in a client's text, in UTF-16 units. A location of notFound means no range.
struct InputTextRange {
  static constexpr std::int64_t notFound = std::numeric_limits<std::int64_t>::max();
  std::int64_t location = notFound;
  std::int64_t length = 0;

  static constexpr InputTextRange none() { return {notFound, notFound}; }
  friend bool operator==(const InputTextRange&, const InputTextRange&) = default;
};

// The text field of one input session.
class InputSessionClient {
 public:
  virtual ~InputSessionClient() = default;
  virtual bool supportsUnicode() const = 0;
  // The text still being composed; location notFound when there is none.
  virtual InputTextRange markedRange() const = 0;
  // Replaces `replacementRange`, or with InputTextRange::none() the selection, or inserts at
  // the caret.
  virtual void insertText(const std::string& text, InputTextRange replacementRange) = 0;
  // Whether the field says it takes a password or a PIN.
  virtual bool isSecureField() const { return false; }
};

// One text client's controller. The server calls these on the main thread; the base class
// does nothing, and a program's controller adds its own behaviour.
class InputMethodController {
 public:
  explicit InputMethodController(std::weak_ptr<InputSessionClient> client) : client_(std::move(client)) {}
  virtual ~InputMethodController() = default;
  InputMethodController(const InputMethodController&) = delete;
  InputMethodController& operator=(const InputMethodController&) = delete;

  virtual void activateServer() {}
  virtual void deactivateServer() {}
  virtual void inputControllerWillClose() {}

  // None once the text client has gone.
  std::shared_ptr<InputSessionClient> client() const { return client_.lock(); }

 private:
  std::weak_ptr<InputSessionClient> client_;
};

class InputMethodServer {
 public:
  // How the server makes the controller of a new text client.
  using ControllerFactory =
      std::function<std::shared_ptr<InputMethodController>(std::weak_ptr<InputSessionClient>)>;

  InputMethodServer(std::string connectionName, std::string bundleIdentifier, ControllerFactory factory)
      : connectionName_(std::move(connectionName)),
        bundleIdentifier_(std::move(bundleIdentifier)),
        factory_(std::move(factory)) {}
  virtual ~InputMethodServer() = default;
  InputMethodServer(const InputMethodServer&) = delete;
  InputMethodServer& operator=(const InputMethodServer&) = delete;

  const std::string& connectionName() const { return connectionName_; }
  const std::string& bundleIdentifier() const { return bundleIdentifier_; }

  // One insertion's input session. A desktop that keeps the program's input source in use has
  // the session ready at once. One whose framework runs one input method at a time (IBus)
  // selects ours in place of the user's, waits a bounded time for a text client to activate a
  // controller, and then calls `ready` on the main thread, whether a client came or not.
  // endInsertionSession() selects the user's own input method again; it follows every begin,
  // whatever happened in between. One session at a time.
  virtual void beginInsertionSession(std::function<void()> ready) { ready(); }
  virtual void endInsertionSession() {}

 protected:
  const ControllerFactory& factory() const { return factory_; }

 private:
  std::string connectionName_;
  std::string bundleIdentifier_;
  ControllerFactory factory_;
};

}  // namespace kiv
