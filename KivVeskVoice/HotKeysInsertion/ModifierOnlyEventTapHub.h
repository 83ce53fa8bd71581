#pragma once
// The one listen-only event tap of the process, shared by every modifier-only shortcut: the
// first subscription installs it, the last unsubscription tears it down, and every event is
// fanned out to all subscribers on the main executor. The application makes one hub and hands
// it to each service; tests make their own.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "KivVeskVoice/HotKeysInsertion/ModifierOnlyEventSnapshot.h"
#include "common/Executor.h"
#include "common/Uuid.h"
#include "platform/EventTap.h"
#include "platform/InputMonitoringAccess.h"

namespace kiv {

class ModifierOnlyEventTapHub : public std::enable_shared_from_this<ModifierOnlyEventTapHub> {
 public:
  using Handler = std::function<void(const ModifierOnlyEventSnapshot&)>;

  // Flags changed, key down, and left, right and other mouse down.
  static constexpr std::uint64_t eventMask =
      (std::uint64_t{1} << EventTap::flagsChanged) | (std::uint64_t{1} << EventTap::keyDown) |
      (std::uint64_t{1} << EventTap::leftMouseDown) | (std::uint64_t{1} << EventTap::rightMouseDown) |
      (std::uint64_t{1} << EventTap::otherMouseDown);

  // All three must outlive the hub. Runs on `executor`'s thread only.
  static std::shared_ptr<ModifierOnlyEventTapHub> make(Executor& executor, EventTapFactory& taps,
                                                       InputMonitoringAccess& access);
  ModifierOnlyEventTapHub(const ModifierOnlyEventTapHub&) = delete;
  ModifierOnlyEventTapHub& operator=(const ModifierOnlyEventTapHub&) = delete;

  // Absent when no tap could be installed; the handler is then not kept. `heldKey` is the
  // virtual key code the subscriber holds as its shortcut: the tap is told every held key.
  std::optional<Uuid> subscribe(Handler handler, std::optional<std::uint16_t> heldKey = std::nullopt);
  // Removes the handler and tears the tap down when it was the last one.
  void unsubscribe(const Uuid& subscription);

  bool installEventTap();
  void tearDownEventTap();
  bool hasEventTap() const { return tap_ != nullptr; }
  std::size_t subscriberCount() const { return handlers_.size(); }

  // Delivers one snapshot to every handler, in a copy of the current list.
  void enqueue(const ModifierOnlyEventSnapshot& snapshot);
  // The tap was switched off: later on the executor, every handler hears `monitorInvalidated`
  // and the tap is enabled again while access holds.
  void enqueueTapRecovery();

  // What the tap's callback makes of one event, or absent for a disabled-tap notice.
  static std::optional<ModifierOnlyEventSnapshot> snapshot(const EventTap::Event& event);

  Executor& executor() const { return executor_; }
  bool isInputMonitoringGranted() const { return access_.isGranted(); }

 private:
  ModifierOnlyEventTapHub(Executor& executor, EventTapFactory& taps, InputMonitoringAccess& access)
      : executor_(executor), taps_(taps), access_(access) {}
  void tapCallback(const EventTap::Event& event);
  void updateHeldKeys();

  Executor& executor_;
  EventTapFactory& taps_;
  InputMonitoringAccess& access_;
  std::map<Uuid, Handler> handlers_;
  std::map<Uuid, std::uint16_t> heldKeys_;
  std::unique_ptr<EventTap> tap_;
};

}  // namespace kiv
