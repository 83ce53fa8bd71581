#pragma once
// Hot keys as X key grabs on the root window, over the shared X input connection. A key press
// of a grabbed combination becomes the pressed event of its identity and the key's release the
// released event, even when the modifiers were let go first. Registrations are exclusive within
// the process too.
#include <map>

#include "platform/HotKeyCenter.h"
#include "platform/linux/X11InputConnection.h"

namespace kiv {

class X11HotKeyCenter final : public HotKeyCenter {
 public:
  // `connection` must outlive the center; it is connected on the first registration.
  explicit X11HotKeyCenter(X11InputConnection& connection);
  ~X11HotKeyCenter() override;

  std::expected<HandlerID, std::int32_t> installEventHandler(Handler handler) override;
  void removeEventHandler(HandlerID handler) override;
  std::expected<HotKeyID, std::int32_t> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                       Identity identity) override;
  void unregisterHotKey(HotKeyID hotKey) override;

  // The core X modifier state of a hot-key mask.
  static std::uint32_t xModifiers(std::uint32_t hotKeyModifiers);

 private:
  struct Registration {
    std::uint32_t x11KeyCode;
    std::uint32_t xModifiers;
    Identity identity;
  };
  void receive(const X11InputConnection::Event& event);
  void dispatch(std::uint32_t kind, const Identity& identity);

  X11InputConnection& connection_;
  std::uint64_t listener_;
  std::map<HandlerID, Handler> handlers_;
  std::map<HotKeyID, Registration> hotKeys_;
  // X key code held down to the registration its press matched.
  std::map<std::uint32_t, HotKeyID> active_;
  std::uint64_t nextID_ = 1;
};

}  // namespace kiv
