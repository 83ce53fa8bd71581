#pragma once
// The push-to-talk key as the session controller holds it: the lone right Command key is read
// from the shared modifier tap, every other shortcut is a system hot key. The back-end is fixed
// when the service is made; a different shortcut means a new service.
#include <expected>
#include <memory>
#include <string>
#include <variant>

#include "KivVeskVoice/HotKeysInsertion/GlobalHotKeyService.h"
#include "KivVeskVoice/HotKeysInsertion/GlobalModifierOnlyHotKeyService.h"

namespace kiv {

// What global shortcuts are built on; the application makes one and keeps it for its life.
struct GlobalShortcutPlatform {
  HotKeyCenter& hotKeys;
  std::shared_ptr<ModifierOnlyEventTapHub> modifierTap;
};

class GlobalPushToTalkShortcutService {
 public:
  struct ServiceError {
    std::variant<GlobalHotKeyService::ServiceError, GlobalModifierOnlyHotKeyService::ServiceError> value;
    std::string errorDescription() const;
    friend bool operator==(const ServiceError&, const ServiceError&) = default;
  };
  using Callback = std::function<void()>;

  // `onCancel` reaches only the modifier back-end: a system hot key is never cancelled by
  // other input.
  GlobalPushToTalkShortcutService(const GlobalShortcutPlatform& platform, const VoicePushToTalkShortcut& shortcut,
                                  std::uint32_t identifier, Callback onPress, Callback onRelease, Callback onCancel);

  std::expected<void, ServiceError> registerHotKey();
  void unregister();
  bool isRegistered() const;
  void resetActivePress();
  // True for the modifier back-end, which lives only while Input Monitoring is granted.
  bool requiresInputMonitoring() const;

 private:
  std::variant<std::unique_ptr<GlobalHotKeyService>, std::unique_ptr<GlobalModifierOnlyHotKeyService>> backend_;
};

}  // namespace kiv
