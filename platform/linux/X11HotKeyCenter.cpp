#include "platform/linux/X11HotKeyCenter.h"

#include <vector>

#include "platform/X11KeyTable.h"

namespace kiv {

namespace {
constexpr std::int32_t kParamErr = -50;
// The modifiers a hot key is told apart by; Caps Lock and Num Lock do not count.
constexpr std::uint32_t kShortcutModifiers =
    X11KeyTable::shiftMask | X11KeyTable::controlMask | X11KeyTable::mod1Mask | X11KeyTable::mod4Mask;
}  // namespace

X11HotKeyCenter::X11HotKeyCenter(X11InputConnection& connection)
    : connection_(connection),
      listener_(connection.addListener([this](const X11InputConnection::Event& event) { receive(event); })) {}

X11HotKeyCenter::~X11HotKeyCenter() {
  connection_.removeListener(listener_);
  for (const auto& [id, registration] : hotKeys_) connection_.ungrabKey(registration.x11KeyCode, registration.xModifiers);
}

std::uint32_t X11HotKeyCenter::xModifiers(std::uint32_t hotKeyModifiers) {
  std::uint32_t state = 0;
  if (hotKeyModifiers & commandKey) state |= X11KeyTable::controlMask;
  if (hotKeyModifiers & shiftKey) state |= X11KeyTable::shiftMask;
  if (hotKeyModifiers & optionKey) state |= X11KeyTable::mod1Mask;
  if (hotKeyModifiers & controlKey) state |= X11KeyTable::mod4Mask;
  return state;
}

std::expected<HotKeyCenter::HandlerID, std::int32_t> X11HotKeyCenter::installEventHandler(Handler handler) {
  HandlerID id = nextID_++;
  handlers_.emplace(id, std::move(handler));
  return id;
}

void X11HotKeyCenter::removeEventHandler(HandlerID handler) { handlers_.erase(handler); }

std::expected<HotKeyCenter::HotKeyID, std::int32_t> X11HotKeyCenter::registerHotKey(std::uint32_t keyCode,
                                                                                   std::uint32_t modifiers,
                                                                                   Identity identity) {
  auto x11KeyCode = keyCode <= 0xFFFF ? X11KeyTable::x11KeyCode(static_cast<std::uint16_t>(keyCode)) : std::nullopt;
  if (!x11KeyCode) return std::unexpected(kParamErr);
  const std::uint32_t state = xModifiers(modifiers);
  for (const auto& [id, registration] : hotKeys_) {
    if (registration.x11KeyCode == *x11KeyCode && registration.xModifiers == state) {
      return std::unexpected(hotKeyExistsErr);
    }
  }
  if (!connection_.connect()) return std::unexpected(kParamErr);
  if (std::int32_t status = connection_.grabKey(*x11KeyCode, state); status != noErr) return std::unexpected(status);
  HotKeyID id = nextID_++;
  hotKeys_.emplace(id, Registration{*x11KeyCode, state, identity});
  return id;
}

void X11HotKeyCenter::unregisterHotKey(HotKeyID hotKey) {
  auto it = hotKeys_.find(hotKey);
  if (it == hotKeys_.end()) return;
  connection_.ungrabKey(it->second.x11KeyCode, it->second.xModifiers);
  std::erase_if(active_, [hotKey](const auto& entry) { return entry.second == hotKey; });
  hotKeys_.erase(it);
}

void X11HotKeyCenter::receive(const X11InputConnection::Event& event) {
  using Type = X11InputConnection::Event::Type;
  switch (event.type) {
    case Type::keyPress: {
      // A repeat of a held key carries the same key code; it stays with the registration it
      // matched first.
      if (auto held = active_.find(event.detail); held != active_.end()) {
        if (auto it = hotKeys_.find(held->second); it != hotKeys_.end()) dispatch(hotKeyPressedKind, it->second.identity);
        return;
      }
      for (const auto& [id, registration] : hotKeys_) {
        if (registration.x11KeyCode == event.detail && registration.xModifiers == (event.state & kShortcutModifiers)) {
          active_[event.detail] = id;
          dispatch(hotKeyPressedKind, registration.identity);
          return;
        }
      }
      return;
    }
    case Type::keyRelease: {
      auto held = active_.find(event.detail);
      if (held == active_.end()) return;
      auto id = held->second;
      active_.erase(held);
      if (auto it = hotKeys_.find(id); it != hotKeys_.end()) dispatch(hotKeyReleasedKind, it->second.identity);
      return;
    }
    case Type::connectionLost: {
      // The releases of keys held now will never come: end their presses.
      auto held = std::exchange(active_, {});
      for (const auto& [keyCode, id] : held) {
        if (auto it = hotKeys_.find(id); it != hotKeys_.end()) dispatch(hotKeyReleasedKind, it->second.identity);
      }
      return;
    }
    default:
      return;
  }
}

void X11HotKeyCenter::dispatch(std::uint32_t kind, const Identity& identity) {
  // Newest handler first; handlers may install or remove handlers while they run.
  std::vector<Handler> chain;
  for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) chain.push_back(it->second);
  const Event event{.eventClass = keyboardEventClass, .kind = kind, .identity = identity};
  for (const auto& handler : chain) {
    if (handler(event) != eventNotHandledErr) return;
  }
}

}  // namespace kiv
