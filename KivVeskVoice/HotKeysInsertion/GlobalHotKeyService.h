#pragma once
// One system-wide key combination (a key with modifiers) turned into onPress and onRelease on
// the main executor. Several services live side by side on one hot-key center, each seeing only
// the events that carry its own identifier.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/HotKeyCenter.h"
#include "textcore/GlobalHotKeyPressReducer.h"
#include "textcore/VoicePushToTalkShortcut.h"

namespace kiv {

class GlobalHotKeyService {
 public:
  struct Configuration {
    std::uint32_t keyCode = 0;
    // HotKeyCenter's mask: command 0x0100, shift 0x0200, option 0x0800, control 0x1000.
    std::uint32_t modifiers = 0;
    std::uint32_t identifier = 0;

    // Shift-Option-Space, the exact-undo key.
    static const Configuration optionShiftSpace;
    static Configuration pushToTalk(const VoicePushToTalkShortcut& shortcut, std::uint32_t identifier);
    friend constexpr bool operator==(const Configuration&, const Configuration&) = default;
  };

  struct ServiceError {
    struct EventHandlerInstallationFailed {
      std::int32_t status = 0;
      friend bool operator==(const EventHandlerInstallationFailed&, const EventHandlerInstallationFailed&) = default;
    };
    struct HotKeyRegistrationFailed {
      std::int32_t status = 0;
      friend bool operator==(const HotKeyRegistrationFailed&, const HotKeyRegistrationFailed&) = default;
    };
    struct AlreadyRegistered {
      friend bool operator==(const AlreadyRegistered&, const AlreadyRegistered&) = default;
    };
    std::variant<EventHandlerInstallationFailed, HotKeyRegistrationFailed, AlreadyRegistered> value;

    std::string errorDescription() const;
    friend bool operator==(const ServiceError&, const ServiceError&) = default;
  };

  // The signature of every identity this application registers: 'KVHK'.
  static const std::uint32_t signature;

  using Callback = std::function<void()>;
  // `center` must outlive the service. `onRelease` may be empty (the undo key has none).
  GlobalHotKeyService(HotKeyCenter& center, Configuration configuration, Callback onPress, Callback onRelease = {});
  // Unregisters what is still registered.
  ~GlobalHotKeyService();
  GlobalHotKeyService(const GlobalHotKeyService&) = delete;
  GlobalHotKeyService& operator=(const GlobalHotKeyService&) = delete;

  std::expected<void, ServiceError> registerHotKey();
  // Never fails; harmless when nothing is registered.
  void unregister();
  bool isRegistered() const { return eventHandler_ != 0 && hotKey_ != 0; }
  // Drops the press in progress: its release will not call onRelease.
  void resetActivePress() { pressReducer_.cancelUntilRelease(); }

  const Configuration& configuration() const { return configuration_; }

 private:
  struct Link {
    GlobalHotKeyService* service;
  };
  static std::int32_t handleEvent(const std::weak_ptr<Link>& link, std::uint32_t expectedIdentifier,
                                  const HotKeyCenter::Event& event);
  void handleOnMainActor(std::uint32_t kind);

  HotKeyCenter& center_;
  Configuration configuration_;
  std::uint32_t expectedIdentifier_;
  Callback onPress_;
  Callback onRelease_;
  HotKeyCenter::HandlerID eventHandler_ = 0;
  HotKeyCenter::HotKeyID hotKey_ = 0;
  GlobalHotKeyPressReducer pressReducer_;
  // The installed handler reaches the service only through this, so it never outlives it.
  std::shared_ptr<Link> link_;
};

}  // namespace kiv
