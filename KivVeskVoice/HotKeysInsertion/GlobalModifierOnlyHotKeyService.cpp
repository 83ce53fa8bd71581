#include "KivVeskVoice/HotKeysInsertion/GlobalModifierOnlyHotKeyService.h"

#include "platform/EventModifierFlags.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {
namespace F = EventModifierFlags;
// The modifiers that decide eligibility; Caps Lock, numeric pad and help are ignored.
constexpr std::uint64_t kEligibilityMask = F::shift | F::control | F::option | F::command | F::function;
}  // namespace

std::uint16_t GlobalModifierOnlyHotKeyService::Configuration::targetKeyCode() const {
  return key == Key::rightCommand ? 54 : 63;
}

std::uint64_t GlobalModifierOnlyHotKeyService::Configuration::ownFlagBit() const {
  return key == Key::rightCommand ? F::rightCommandKey : F::function;
}

bool GlobalModifierOnlyHotKeyService::Configuration::isEligible(std::uint64_t flags) const {
  if (key == Key::rightCommand) {
    return (flags & F::leftCommandKey) == 0 && (flags & kEligibilityMask) == F::command;
  }
  return (flags & kEligibilityMask) == F::function;
}

std::chrono::milliseconds GlobalModifierOnlyHotKeyService::Configuration::armDelay() const {
  return key == Key::rightCommand ? std::chrono::milliseconds(0) : std::chrono::milliseconds(60);
}

std::string GlobalModifierOnlyHotKeyService::errorDescription(ServiceError error) {
  switch (error) {
    case ServiceError::alreadyRegistered:
      return VoiceL10n::format("The global modifier shortcut is already registered.");
    case ServiceError::inputMonitoringPermissionRequired:
      return VoiceL10n::format("Input Monitoring permission is required for modifier-only shortcuts.");
    case ServiceError::monitorInstallationFailed:
      return VoiceL10n::format("The global modifier shortcut monitor could not be installed.");
  }
  return {};
}

GlobalModifierOnlyHotKeyService::GlobalModifierOnlyHotKeyService(std::shared_ptr<ModifierOnlyEventTapHub> hub,
                                                                 Configuration configuration, Callback onPress,
                                                                 Callback onRelease, Callback onCancel)
    : hub_(std::move(hub)),
      configuration_(configuration),
      onPress_(std::move(onPress)),
      onRelease_(std::move(onRelease)),
      onCancel_(std::move(onCancel)),
      self_(std::make_shared<GlobalModifierOnlyHotKeyService*>(this)) {}

GlobalModifierOnlyHotKeyService::~GlobalModifierOnlyHotKeyService() {
  *self_ = nullptr;
  cancelArmTask();
  removeSubscription();
}

std::expected<void, GlobalModifierOnlyHotKeyService::ServiceError> GlobalModifierOnlyHotKeyService::registerHotKey() {
  if (isRegistered()) return std::unexpected(ServiceError::alreadyRegistered);
  if (!hub_->isInputMonitoringGranted()) return std::unexpected(ServiceError::inputMonitoringPermissionRequired);
  std::weak_ptr<GlobalModifierOnlyHotKeyService*> weak = self_;
  auto subscription = hub_->subscribe(
      [weak](const EventSnapshot& snapshot) {
        if (auto self = weak.lock(); self && *self) (*self)->receive(snapshot);
      },
      configuration_.targetKeyCode());
  if (!subscription) return std::unexpected(ServiceError::monitorInstallationFailed);
  subscription_ = subscription;
  return {};
}

void GlobalModifierOnlyHotKeyService::unregister() {
  cancelArmTask();
  armReducer_.reset();
  pressReducer_.clearRegistrationState();
  removeSubscription();
}

void GlobalModifierOnlyHotKeyService::resetActivePress() {
  cancelArmTask();
  armReducer_.reset();
  pressReducer_.cancelUntilRelease();
}

void GlobalModifierOnlyHotKeyService::removeSubscription() {
  if (!subscription_) return;
  hub_->unsubscribe(*subscription_);
  subscription_.reset();
}

void GlobalModifierOnlyHotKeyService::cancelArmTask() {
  armTask_.cancel();
  armTask_ = {};
}

ModifierOnlyHotKeyPressReducer::Action GlobalModifierOnlyHotKeyService::pressAction(const EventSnapshot& snapshot) {
  using Kind = EventSnapshot::Kind;
  switch (snapshot.kind) {
    case Kind::flagsChanged:
      if (snapshot.keyCode == configuration_.targetKeyCode()) {
        const std::uint64_t flags = snapshot.modifierFlagsRawValue;
        return pressReducer_.targetFlagsChanged((flags & configuration_.ownFlagBit()) != 0,
                                                configuration_.isEligible(flags));
      }
      return pressReducer_.companionInput();
    case Kind::keyDown:
    case Kind::mouseDown:
      return pressReducer_.companionInput();
    case Kind::monitorInvalidated:
      return pressReducer_.eventTapDisabled();
    case Kind::other:
      break;
  }
  return ModifierOnlyHotKeyPressReducer::Action::none;
}

void GlobalModifierOnlyHotKeyService::receive(const EventSnapshot& snapshot) {
  // A delivery already under way may still reach a service that was unregistered during it
  // (another subscriber's callback did so); its reducers were cleared and must stay so.
  if (!isRegistered()) return;
  const auto action = armReducer_.receive(pressAction(snapshot));
  if (!armReducer_.isArmPending()) cancelArmTask();
  handle(action);
}

void GlobalModifierOnlyHotKeyService::handle(ModifierOnlyHotKeyArmReducer::Action action) {
  using Action = ModifierOnlyHotKeyArmReducer::Action;
  switch (action) {
    case Action::none:
      return;
    case Action::scheduleArm: {
      cancelArmTask();
      const auto delay = configuration_.armDelay();
      if (delay.count() == 0) {
        handle(armReducer_.armDelayElapsed(pressReducer_.isPressActive()));
        return;
      }
      std::weak_ptr<GlobalModifierOnlyHotKeyService*> weak = self_;
      armTask_ = hub_->executor().postAfter(delay, [weak] {
        auto self = weak.lock();
        if (!self || !*self) return;
        GlobalModifierOnlyHotKeyService& service = **self;
        service.armTask_ = {};
        service.handle(service.armReducer_.armDelayElapsed(service.pressReducer_.isPressActive()));
      });
      return;
    }
    case Action::deliverPress:
      if (onPress_) onPress_();
      return;
    case Action::deliverRelease:
      cancelArmTask();
      if (onRelease_) onRelease_();
      return;
    case Action::deliverCancel:
      cancelArmTask();
      if (onCancel_) onCancel_();
      return;
  }
}

}  // namespace kiv
