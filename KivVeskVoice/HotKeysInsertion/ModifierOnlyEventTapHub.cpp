#include "KivVeskVoice/HotKeysInsertion/ModifierOnlyEventTapHub.h"

#include <set>
#include <vector>

namespace kiv {

std::shared_ptr<ModifierOnlyEventTapHub> ModifierOnlyEventTapHub::make(Executor& executor, EventTapFactory& taps,
                                                                       InputMonitoringAccess& access) {
  return std::shared_ptr<ModifierOnlyEventTapHub>(new ModifierOnlyEventTapHub(executor, taps, access));
}

std::optional<Uuid> ModifierOnlyEventTapHub::subscribe(Handler handler, std::optional<std::uint16_t> heldKey) {
  Uuid id = Uuid::random();
  handlers_.emplace(id, std::move(handler));
  if (heldKey) heldKeys_.emplace(id, *heldKey);
  if (tap_ || installEventTap()) {
    updateHeldKeys();
    return id;
  }
  handlers_.erase(id);
  heldKeys_.erase(id);
  return std::nullopt;
}

void ModifierOnlyEventTapHub::unsubscribe(const Uuid& subscription) {
  handlers_.erase(subscription);
  heldKeys_.erase(subscription);
  if (handlers_.empty()) {
    tearDownEventTap();
  } else {
    updateHeldKeys();
  }
}

void ModifierOnlyEventTapHub::updateHeldKeys() {
  if (!tap_) return;
  std::set<std::uint16_t> keys;
  for (const auto& [id, key] : heldKeys_) keys.insert(key);
  tap_->setHeldKeys(keys);
}

bool ModifierOnlyEventTapHub::installEventTap() {
  if (tap_) return true;
  // The tap only ever calls back on the executor; the hub may be gone by then.
  std::weak_ptr<ModifierOnlyEventTapHub> weak = weak_from_this();
  tap_ = taps_.createListenOnlyTap(eventMask, [weak](const EventTap::Event& event) {
    if (auto hub = weak.lock()) hub->tapCallback(event);
  });
  if (!tap_) return false;
  tap_->setEnabled(true);
  return true;
}

void ModifierOnlyEventTapHub::tearDownEventTap() {
  if (!tap_) return;
  tap_->setEnabled(false);
  tap_.reset();
}

std::optional<ModifierOnlyEventSnapshot> ModifierOnlyEventTapHub::snapshot(const EventTap::Event& event) {
  using Kind = ModifierOnlyEventSnapshot::Kind;
  switch (event.type) {
    case EventTap::tapDisabledByTimeout:
    case EventTap::tapDisabledByUserInput:
      return std::nullopt;
    case EventTap::flagsChanged:
      return ModifierOnlyEventSnapshot{Kind::flagsChanged, event.keyCode, event.flags};
    case EventTap::keyDown:
      return ModifierOnlyEventSnapshot{Kind::keyDown, event.keyCode, event.flags};
    case EventTap::leftMouseDown:
    case EventTap::rightMouseDown:
    case EventTap::otherMouseDown:
      return ModifierOnlyEventSnapshot{Kind::mouseDown, std::nullopt, event.flags};
    default:
      return ModifierOnlyEventSnapshot{Kind::other, std::nullopt, event.flags};
  }
}

void ModifierOnlyEventTapHub::tapCallback(const EventTap::Event& event) {
  if (auto snap = snapshot(event)) {
    enqueue(*snap);
  } else {
    enqueueTapRecovery();
  }
}

void ModifierOnlyEventTapHub::enqueue(const ModifierOnlyEventSnapshot& snapshot) {
  // A handler may subscribe or unsubscribe while it runs.
  std::vector<Handler> handlers;
  handlers.reserve(handlers_.size());
  for (const auto& [id, handler] : handlers_) handlers.push_back(handler);
  for (const auto& handler : handlers) handler(snapshot);
}

void ModifierOnlyEventTapHub::enqueueTapRecovery() {
  executor_.post([weak = weak_from_this()] {
    auto hub = weak.lock();
    if (!hub) return;
    hub->enqueue(ModifierOnlyEventSnapshot{ModifierOnlyEventSnapshot::Kind::monitorInvalidated, std::nullopt, 0});
    if (hub->tap_ && hub->access_.isGranted()) hub->tap_->setEnabled(true);
  });
}

}  // namespace kiv
