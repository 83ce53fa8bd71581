#pragma once
// A hot-key center for tests: registrations in memory, combinations that "another application"
// holds, scripted failures, and events delivered at once through the handler chain.
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/HotKeyCenter.h"

namespace kiv {

class SimulatedHotKeyCenter final : public HotKeyCenter {
 public:
  std::expected<HandlerID, std::int32_t> installEventHandler(Handler handler) override;
  void removeEventHandler(HandlerID handler) override;
  std::expected<HotKeyID, std::int32_t> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                       Identity identity) override;
  void unregisterHotKey(HotKeyID hotKey) override;

  // Scripting.
  void holdForOtherApplication(std::uint32_t keyCode, std::uint32_t modifiers) {
    heldElsewhere_.insert({keyCode, modifiers});
  }
  // The next installation or registration fails with `status`; noErr makes it succeed without
  // a handle.
  void failNextHandlerInstallation(std::int32_t status) { handlerFailure_ = status; }
  void failNextRegistration(std::int32_t status) { registrationFailure_ = status; }

  // Offers the event to the handlers, newest first, until one answers other than
  // eventNotHandledErr. Returns every handler's answer in call order.
  std::vector<std::int32_t> deliver(const Event& event);
  // The user presses or releases a registered combination: its event, with its identity.
  // Nothing happens for a combination that is not registered.
  std::vector<std::int32_t> press(std::uint32_t keyCode, std::uint32_t modifiers);
  std::vector<std::int32_t> release(std::uint32_t keyCode, std::uint32_t modifiers);

  // Inspection.
  std::size_t handlerCount() const { return handlers_.size(); }
  std::size_t hotKeyCount() const { return hotKeys_.size(); }
  bool isRegistered(std::uint32_t keyCode, std::uint32_t modifiers) const;
  // A copy of the newest installed handler, as a queued event would still reach it.
  Handler newestHandler() const { return handlers_.empty() ? Handler{} : handlers_.rbegin()->second; }

 private:
  using Combination = std::pair<std::uint32_t, std::uint32_t>;
  std::vector<std::int32_t> deliverFor(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t kind);

  std::map<HandlerID, Handler> handlers_;
  std::map<HotKeyID, std::pair<Combination, Identity>> hotKeys_;
  std::set<Combination> heldElsewhere_;
  std::optional<std::int32_t> handlerFailure_;
  std::optional<std::int32_t> registrationFailure_;
  std::uint64_t nextID_ = 1;
};

}  // namespace kiv
