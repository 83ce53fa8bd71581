#pragma once
// System-wide key combinations ("hot keys"): a combination is registered exclusively under an
// identity (a four-character signature and a number), and each press or release of it is
// offered, as an event carrying that identity, to the installed handlers, newest first, until
// one of them handles it. Key codes are virtual key codes; modifiers are the hot-key mask below.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

namespace kiv {

class HotKeyCenter {
 public:
  // Modifier mask of a registration.
  static constexpr std::uint32_t commandKey = 0x0100;
  static constexpr std::uint32_t shiftKey = 0x0200;
  static constexpr std::uint32_t optionKey = 0x0800;
  static constexpr std::uint32_t controlKey = 0x1000;

  // Statuses.
  static constexpr std::int32_t noErr = 0;
  // A handler that does not handle an event answers this, so the next handler sees it.
  static constexpr std::int32_t eventNotHandledErr = -9874;
  // The combination is already registered exclusively, by this or another application.
  static constexpr std::int32_t hotKeyExistsErr = -9878;
  // An event parameter could not be read.
  static constexpr std::int32_t eventParameterNotFoundErr = -9870;

  // Event class 'keyb' and the two hot-key kinds.
  static constexpr std::uint32_t keyboardEventClass = 0x6B657962;
  static constexpr std::uint32_t hotKeyPressedKind = 5;
  static constexpr std::uint32_t hotKeyReleasedKind = 6;

  struct Identity {
    std::uint32_t signature = 0;
    std::uint32_t identifier = 0;
    friend constexpr bool operator==(const Identity&, const Identity&) = default;
  };

  struct Event {
    std::uint32_t eventClass = keyboardEventClass;
    std::uint32_t kind = hotKeyPressedKind;
    // Absent when the event carries no readable identity.
    std::optional<Identity> identity;
    friend constexpr bool operator==(const Event&, const Event&) = default;
  };

  // Returns a status: noErr when handled, eventNotHandledErr to pass the event on.
  using Handler = std::function<std::int32_t(const Event&)>;
  // Opaque handles; 0 is never issued.
  using HandlerID = std::uint64_t;
  using HotKeyID = std::uint64_t;

  virtual ~HotKeyCenter() = default;

  // Handlers are called on the executor the center was made with, never on another thread.
  virtual std::expected<HandlerID, std::int32_t> installEventHandler(Handler handler) = 0;
  virtual void removeEventHandler(HandlerID handler) = 0;

  // Exclusive: fails with hotKeyExistsErr when the combination is taken.
  virtual std::expected<HotKeyID, std::int32_t> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                               Identity identity) = 0;
  virtual void unregisterHotKey(HotKeyID hotKey) = 0;
};

}  // namespace kiv
