#include "platform/sim/SimulatedHotKeyCenter.h"

namespace kiv {

std::expected<HotKeyCenter::HandlerID, std::int32_t> SimulatedHotKeyCenter::installEventHandler(Handler handler) {
  if (auto status = std::exchange(handlerFailure_, std::nullopt)) {
    if (*status == noErr) return HandlerID{0};
    return std::unexpected(*status);
  }
  HandlerID id = nextID_++;
  handlers_.emplace(id, std::move(handler));
  return id;
}

void SimulatedHotKeyCenter::removeEventHandler(HandlerID handler) { handlers_.erase(handler); }

std::expected<HotKeyCenter::HotKeyID, std::int32_t> SimulatedHotKeyCenter::registerHotKey(std::uint32_t keyCode,
                                                                                         std::uint32_t modifiers,
                                                                                         Identity identity) {
  if (auto status = std::exchange(registrationFailure_, std::nullopt)) {
    if (*status == noErr) return HotKeyID{0};
    return std::unexpected(*status);
  }
  Combination combination{keyCode, modifiers};
  if (heldElsewhere_.contains(combination) || isRegistered(keyCode, modifiers)) {
    return std::unexpected(hotKeyExistsErr);
  }
  HotKeyID id = nextID_++;
  hotKeys_.emplace(id, std::make_pair(combination, identity));
  return id;
}

void SimulatedHotKeyCenter::unregisterHotKey(HotKeyID hotKey) { hotKeys_.erase(hotKey); }

bool SimulatedHotKeyCenter::isRegistered(std::uint32_t keyCode, std::uint32_t modifiers) const {
  for (const auto& [id, entry] : hotKeys_) {
    if (entry.first == Combination{keyCode, modifiers}) return true;
  }
  return false;
}

std::vector<std::int32_t> SimulatedHotKeyCenter::deliver(const Event& event) {
  // Handlers may install or remove handlers while they run; the chain is the one at delivery.
  std::vector<Handler> chain;
  for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) chain.push_back(it->second);
  std::vector<std::int32_t> answers;
  for (const auto& handler : chain) {
    answers.push_back(handler(event));
    if (answers.back() != eventNotHandledErr) break;
  }
  return answers;
}

std::vector<std::int32_t> SimulatedHotKeyCenter::deliverFor(std::uint32_t keyCode, std::uint32_t modifiers,
                                                            std::uint32_t kind) {
  for (const auto& [id, entry] : hotKeys_) {
    if (entry.first == Combination{keyCode, modifiers}) {
      return deliver(Event{.eventClass = keyboardEventClass, .kind = kind, .identity = entry.second});
    }
  }
  return {};
}

std::vector<std::int32_t> SimulatedHotKeyCenter::press(std::uint32_t keyCode, std::uint32_t modifiers) {
  return deliverFor(keyCode, modifiers, hotKeyPressedKind);
}

std::vector<std::int32_t> SimulatedHotKeyCenter::release(std::uint32_t keyCode, std::uint32_t modifiers) {
  return deliverFor(keyCode, modifiers, hotKeyReleasedKind);
}

}  // namespace kiv
