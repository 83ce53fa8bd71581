#pragma once
// One modifier key held alone (right Command, or the Function key) as a shortcut, read from the
// shared event tap: a press of the key alone calls onPress, its release onRelease, and any other
// key, modifier or mouse button while it is held ends the press through onCancel. The Function
// key arms only after being held 60 ms, so a brief tap or a chord never starts anything.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KivVeskVoice/HotKeysInsertion/ModifierOnlyEventSnapshot.h"
#include "KivVeskVoice/HotKeysInsertion/ModifierOnlyEventTapHub.h"
#include "common/Executor.h"
#include "common/Uuid.h"
#include "textcore/ModifierOnlyHotKeyArmReducer.h"
#include "textcore/ModifierOnlyHotKeyPressReducer.h"

namespace kiv {

class GlobalModifierOnlyHotKeyService {
 public:
  using EventSnapshot = ModifierOnlyEventSnapshot;

  struct Configuration {
    enum class Key { rightCommand, function };
    Key key = Key::rightCommand;

    std::uint16_t targetKeyCode() const;
    // The flag bit that is set while the key is down.
    std::uint64_t ownFlagBit() const;
    // Whether the modifier state is the key alone.
    bool isEligible(std::uint64_t flags) const;
    std::chrono::milliseconds armDelay() const;
    friend constexpr bool operator==(const Configuration&, const Configuration&) = default;
  };

  enum class ServiceError { alreadyRegistered, inputMonitoringPermissionRequired, monitorInstallationFailed };
  static std::string errorDescription(ServiceError error);

  using Callback = std::function<void()>;
  GlobalModifierOnlyHotKeyService(std::shared_ptr<ModifierOnlyEventTapHub> hub, Configuration configuration,
                                  Callback onPress, Callback onRelease, Callback onCancel);
  ~GlobalModifierOnlyHotKeyService();
  GlobalModifierOnlyHotKeyService(const GlobalModifierOnlyHotKeyService&) = delete;
  GlobalModifierOnlyHotKeyService& operator=(const GlobalModifierOnlyHotKeyService&) = delete;

  std::expected<void, ServiceError> registerHotKey();
  void unregister();
  bool isRegistered() const { return subscription_.has_value(); }
  void resetActivePress();

  // The receive step for one snapshot of the tap.
  void receive(const EventSnapshot& snapshot);

  const Configuration& configuration() const { return configuration_; }
  const ModifierOnlyHotKeyPressReducer& pressReducer() const { return pressReducer_; }
  const ModifierOnlyHotKeyArmReducer& armReducer() const { return armReducer_; }

 private:
  ModifierOnlyHotKeyPressReducer::Action pressAction(const EventSnapshot& snapshot);
  void handle(ModifierOnlyHotKeyArmReducer::Action action);
  void cancelArmTask();
  void removeSubscription();

  std::shared_ptr<ModifierOnlyEventTapHub> hub_;
  Configuration configuration_;
  Callback onPress_;
  Callback onRelease_;
  Callback onCancel_;
  std::optional<Uuid> subscription_;
  ModifierOnlyHotKeyPressReducer pressReducer_;
  ModifierOnlyHotKeyArmReducer armReducer_;
  TaskHandle armTask_;
  // Handlers and the arm task reach the service only through this, never keeping it alive.
  std::shared_ptr<GlobalModifierOnlyHotKeyService*> self_;
};

}  // namespace kiv
