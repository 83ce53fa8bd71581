#include "KivVeskVoice/HotKeysInsertion/GlobalPushToTalkShortcutService.h"

#include "common/Overloaded.h"

namespace kiv {

std::string GlobalPushToTalkShortcutService::ServiceError::errorDescription() const {
  return std::visit(Overloaded{
                        [](const GlobalHotKeyService::ServiceError& e) { return e.errorDescription(); },
                        [](GlobalModifierOnlyHotKeyService::ServiceError e) {
                          return GlobalModifierOnlyHotKeyService::errorDescription(e);
                        },
                    },
                    value);
}

GlobalPushToTalkShortcutService::GlobalPushToTalkShortcutService(const GlobalShortcutPlatform& platform,
                                                                 const VoicePushToTalkShortcut& shortcut,
                                                                 std::uint32_t identifier, Callback onPress,
                                                                 Callback onRelease, Callback onCancel) {
  if (shortcut.modifierOnlyKey() == VoicePushToTalkShortcut::ModifierOnlyKey::rightCommand) {
    backend_ = std::make_unique<GlobalModifierOnlyHotKeyService>(
        platform.modifierTap, GlobalModifierOnlyHotKeyService::Configuration{.key = GlobalModifierOnlyHotKeyService::Configuration::Key::rightCommand},
        std::move(onPress), std::move(onRelease), std::move(onCancel));
  } else {
    backend_ = std::make_unique<GlobalHotKeyService>(
        platform.hotKeys, GlobalHotKeyService::Configuration::pushToTalk(shortcut, identifier), std::move(onPress),
        std::move(onRelease));
  }
}

std::expected<void, GlobalPushToTalkShortcutService::ServiceError> GlobalPushToTalkShortcutService::registerHotKey() {
  return std::visit(
      [](auto& service) -> std::expected<void, ServiceError> {
        if (auto result = service->registerHotKey(); !result) return std::unexpected(ServiceError{result.error()});
        return {};
      },
      backend_);
}

void GlobalPushToTalkShortcutService::unregister() {
  std::visit([](auto& service) { service->unregister(); }, backend_);
}

bool GlobalPushToTalkShortcutService::isRegistered() const {
  return std::visit([](const auto& service) { return service->isRegistered(); }, backend_);
}

void GlobalPushToTalkShortcutService::resetActivePress() {
  std::visit([](auto& service) { service->resetActivePress(); }, backend_);
}

bool GlobalPushToTalkShortcutService::requiresInputMonitoring() const {
  return std::holds_alternative<std::unique_ptr<GlobalModifierOnlyHotKeyService>>(backend_);
}

}  // namespace kiv
