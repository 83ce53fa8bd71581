#pragma once
// One connection to the X server for global keys: key grabs (for hot keys) and XInput 2 raw key
// and button events of the whole display (for the listen-only tap). Its own thread reads the
// connection and posts every event to the main executor, where the listeners run; grabs and
// selections are requested from the main executor's thread. A lost server is reported once as
// `connectionLost`; connect() reaches it again and restores the grabs and the selection.
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "common/Executor.h"

struct _XDisplay;

namespace kiv {

class X11InputConnection {
 public:
  struct Event {
    enum class Type { keyPress, keyRelease, rawKeyPress, rawKeyRelease, rawButtonPress, connectionLost };
    Type type = Type::keyPress;
    // The X key code or button number.
    std::uint32_t detail = 0;
    // The core modifier state of a grabbed key event (0 for raw events).
    std::uint32_t state = 0;
    friend bool operator==(const Event&, const Event&) = default;
  };
  using Listener = std::function<void(const Event&)>;

  // `display` empty: $DISPLAY. Nothing is connected until connect().
  X11InputConnection(Executor& executor, std::string display = {});
  ~X11InputConnection();
  X11InputConnection(const X11InputConnection&) = delete;
  X11InputConnection& operator=(const X11InputConnection&) = delete;

  // Connects when not connected; true when connected afterwards. A new connection gets the
  // grabs held so far and the raw-event selection again.
  bool connect();
  bool isConnected() const { return display_ != nullptr; }
  // Whether the server offers XInput 2.2 (raw events wherever the focus is).
  bool hasRawEvents() const { return xinputOpcode_ >= 0; }

  // Listeners run on the executor, in the order they were added.
  std::uint64_t addListener(Listener listener);
  void removeListener(std::uint64_t id);

  // Grabs the key with exactly these core modifiers, also with Caps Lock and Num Lock on.
  // Returns 0, the hot-key-exists status when another client holds any of the variants (then
  // none is kept), or another negative status when not connected. Grabs are counted: a
  // combination grabbed twice here stays grabbed until both let it go.
  std::int32_t grabKey(std::uint32_t keyCode, std::uint32_t modifiers);
  void ungrabKey(std::uint32_t keyCode, std::uint32_t modifiers);
  void selectRawEvents(bool selected);

  // The keys down right now, by X key code (empty when not connected).
  std::bitset<256> keysDown();
  bool isCapsLockOn();
  // The key code that types this keysym name ("Menu") in the server's keymap.
  std::optional<std::uint32_t> keyCodeForKeysymName(const std::string& name);
  // Whether the server's modifier mapping binds the key to a modifier (Shift, Control, Mod1 to
  // Mod5, Lock); false when not connected.
  bool isModifierKey(std::uint32_t keyCode);

 private:
  struct ReaderState;
  void startReader();
  void stopReader();
  void readLoop(std::shared_ptr<ReaderState> state);
  void disconnectAfterLoss();
  void releaseDisplay();
  void deliver(const Event& event);
  std::int32_t applyGrab(std::uint32_t keyCode, std::uint32_t modifiers);
  void wakeReader();

  Executor& executor_;
  std::string displayName_;
  _XDisplay* display_ = nullptr;
  int xinputOpcode_ = -1;
  std::uint32_t numLockMask_ = 0;
  // Each combination grabbed here, with how many holders it has.
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> grabs_;
  bool rawSelected_ = false;

  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t nextListener_ = 1;

  std::shared_ptr<ReaderState> reader_;
  std::thread thread_;
  // Posted work reaches the connection only through this.
  std::shared_ptr<X11InputConnection*> self_;
};

}  // namespace kiv
