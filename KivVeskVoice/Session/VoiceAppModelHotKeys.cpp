// The three global keys: push-to-talk (right Command alone by default, or any recorded
// shortcut), the Conductor key (the Function key alone) and exact undo (Shift-Option-Space);
// their registration at start-up, their following of Input Monitoring, and shortcut changes.
#include "KivVeskVoice/HotKeysInsertion/ShortcutDisplayNameFormatter.h"
#include "KivVeskVoice/HotKeysInsertion/TISKeyboardLayoutTranslator.h"
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "KivVeskVoice/Session/VoiceDictationSettings.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {

constexpr const char* kInputMonitoringRequired = "Input Monitoring permission is required for modifier-only shortcuts.";
// The "bad parameter" status a missing hot-key center answers with.
constexpr std::int32_t kParameterError = -50;

}  // namespace

// Used only when the application handed in no shortcut platform: nothing can be registered,
// and each key says why through its service's own error.
struct VoiceAppModel::UnavailableShortcutPlatform {
  struct Center final : HotKeyCenter {
    std::expected<HandlerID, std::int32_t> installEventHandler(Handler) override {
      return std::unexpected(kParameterError);
    }
    void removeEventHandler(HandlerID) override {}
    std::expected<HotKeyID, std::int32_t> registerHotKey(std::uint32_t, std::uint32_t, Identity) override {
      return std::unexpected(kParameterError);
    }
    void unregisterHotKey(HotKeyID) override {}
  };
  struct Taps final : EventTapFactory {
    std::unique_ptr<EventTap> createListenOnlyTap(std::uint64_t, EventTap::Callback) override { return nullptr; }
  };
  struct Access final : InputMonitoringAccess {
    bool isGranted() const override { return false; }
  };

  explicit UnavailableShortcutPlatform(Executor& executor)
      : platform{center, ModifierOnlyEventTapHub::make(executor, taps, access)} {}
  Center center;
  Taps taps;
  Access access;
  GlobalShortcutPlatform platform;
};

const GlobalShortcutPlatform& VoiceAppModel::shortcutPlatform() {
  if (env_.shortcuts) return *env_.shortcuts;
  if (!unavailableShortcuts_) unavailableShortcuts_ = std::make_shared<UnavailableShortcutPlatform>(executor_);
  return unavailableShortcuts_->platform;
}

// A hold key's press, release and cancel; each holds the controller weakly.
VoiceAppModel::HoldKeyCallbacks VoiceAppModel::holdKeyCallbacks(VoiceInteractionMode mode) {
  std::weak_ptr<VoiceAppModel*> weak = alive_;
  return {[weak, mode] {
            if (auto self = weak.lock()) (*self)->beginPushToTalk(mode);
          },
          [weak, mode] {
            if (auto self = weak.lock()) (*self)->endPushToTalk(mode);
          },
          [weak] {
            if (auto self = weak.lock()) (*self)->cancelDictation();
          }};
}

std::unique_ptr<GlobalPushToTalkShortcutService> VoiceAppModel::makePushToTalkHotKeyService(
    const VoicePushToTalkShortcut& shortcut, std::uint32_t identifier) {
  auto callbacks = holdKeyCallbacks(VoiceInteractionMode::dictation);
  return std::make_unique<GlobalPushToTalkShortcutService>(shortcutPlatform(), shortcut, identifier,
                                                           std::move(callbacks.press), std::move(callbacks.release),
                                                           std::move(callbacks.cancel));
}

GlobalModifierOnlyHotKeyService& VoiceAppModel::conductorHotKeyService() {
  if (!conductorHotKeyService_) {
    auto callbacks = holdKeyCallbacks(VoiceInteractionMode::conductor);
    conductorHotKeyService_ = std::make_unique<GlobalModifierOnlyHotKeyService>(
        shortcutPlatform().modifierTap,
        GlobalModifierOnlyHotKeyService::Configuration{GlobalModifierOnlyHotKeyService::Configuration::Key::function},
        std::move(callbacks.press), std::move(callbacks.release), std::move(callbacks.cancel));
  }
  return *conductorHotKeyService_;
}

GlobalHotKeyService& VoiceAppModel::undoHotKeyService() {
  if (!undoHotKeyService_) {
    std::weak_ptr<VoiceAppModel*> weak = alive_;
    undoHotKeyService_ = std::make_unique<GlobalHotKeyService>(
        shortcutPlatform().hotKeys, GlobalHotKeyService::Configuration::optionShiftSpace, [weak] {
          if (auto self = weak.lock()) (*self)->undoLastInsertion();
        });
  }
  return *undoHotKeyService_;
}

void VoiceAppModel::registerHotKeysAtStartup() {
  // The service is kept whatever its registration gives, so a later grant can register it.
  hotKeyService_ = makePushToTalkHotKeyService(pushToTalkShortcut_, pushToTalkHotKeyIdentifier_);
  if (auto registered = hotKeyService_->registerHotKey(); registered) {
    publish(isHotKeyRegistered_, true);
  } else {
    const std::string message = registered.error().errorDescription();
    isHotKeyRegistered_ = false;
    detailMessage_ = message;
    publish(shortcutMessage_, message);
  }

  if (auto registered = conductorHotKeyService().registerHotKey(); registered) {
    publish(isConductorHotKeyRegistered_, true);
  } else {
    if (detailMessage_.empty()) detailMessage_ = GlobalModifierOnlyHotKeyService::errorDescription(registered.error());
    publish(isConductorHotKeyRegistered_, false);
  }

  if (auto registered = undoHotKeyService().registerHotKey(); registered) {
    publish(isUndoHotKeyRegistered_, true);
  } else {
    if (detailMessage_.empty()) detailMessage_ = registered.error().errorDescription();
    publish(isUndoHotKeyRegistered_, false);
  }
}

bool VoiceAppModel::inputMonitoringShortcutsNeedRegistration() {
  if (!shortcutRegistrationCompleted_) return false;
  if (inputMonitoringPermission_ != VoicePermissionState::authorized) return false;
  const bool pushToTalkPending = hotKeyService_ && hotKeyService_->requiresInputMonitoring() && !isHotKeyRegistered_;
  return pushToTalkPending || !isConductorHotKeyRegistered_;
}

void VoiceAppModel::synchronizeInputMonitoringShortcuts() {
  if (!shortcutRegistrationCompleted_) return;
  if (inputMonitoringPermission_ == VoicePermissionState::authorized) {
    if (hotKeyService_ && hotKeyService_->requiresInputMonitoring() && !hotKeyService_->isRegistered()) {
      if (auto registered = hotKeyService_->registerHotKey(); registered) {
        isHotKeyRegistered_ = true;
        publish(shortcutMessage_, VoiceL10n::format("Push-to-talk shortcut: %@", pushToTalkShortcutDisplayName_));
      } else {
        isHotKeyRegistered_ = false;
        publish(shortcutMessage_, registered.error().errorDescription());
      }
    }
    auto& conductor = conductorHotKeyService();
    if (!conductor.isRegistered()) {
      if (auto registered = conductor.registerHotKey(); registered) {
        publish(isConductorHotKeyRegistered_, true);
      } else {
        if (detailMessage_.empty()) detailMessage_ = GlobalModifierOnlyHotKeyService::errorDescription(registered.error());
        publish(isConductorHotKeyRegistered_, false);
      }
    }
    return;
  }
  // A system hot key needs no Input Monitoring and stays registered.
  if (hotKeyService_ && hotKeyService_->requiresInputMonitoring()) {
    hotKeyService_->unregister();
    publish(isHotKeyRegistered_, false);
  }
  conductorHotKeyService().unregister();
  publish(isConductorHotKeyRegistered_, false);
  const std::string message = VoiceL10n::format(kInputMonitoringRequired);
  shortcutMessage_ = message;
  if (detailMessage_.empty()) detailMessage_ = message;
  changed.emit();
}

void VoiceAppModel::updatePushToTalkShortcut(const VoicePushToTalkShortcut& shortcut) {
  if (isBusy() || pushToTalkReducer_.isPressActive()) {
    publish(shortcutMessage_, VoiceL10n::format("The shortcut cannot be changed while dictation is active."));
    return;
  }
  if (auto validation = shortcut.validation(); validation != VoicePushToTalkShortcut::Validation::valid) {
    reportShortcutValidationError(validation);
    return;
  }
  if (shortcut == pushToTalkShortcut_ && isHotKeyRegistered_) {
    std::optional<std::string> label;
    if (shortcut != VoicePushToTalkShortcut::defaultShortcut) {
      label = TISKeyboardLayoutTranslator(env_.keyboardLayout).unmodifiedLabel(shortcut.keyCode);
    }
    publish(shortcutMessage_, VoiceL10n::format("Push-to-talk shortcut: %@",
                                                ShortcutDisplayNameFormatter::displayName(shortcut, label)));
    return;
  }
  // Registered beside the old key, under the other identifier, so the two never collide.
  const std::uint32_t identifier = pushToTalkHotKeyIdentifier_ == 1 ? 3 : 1;
  auto service = makePushToTalkHotKeyService(shortcut, identifier);
  if (auto registered = service->registerHotKey(); !registered) {
    service->unregister();
    shortcutMessage_ = registered.error().errorDescription();
    publish(isHotKeyRegistered_, hotKeyService_ && hotKeyService_->isRegistered());
    return;
  }
  if (hotKeyService_) hotKeyService_->unregister();
  hotKeyService_ = std::move(service);
  pushToTalkHotKeyIdentifier_ = identifier;
  publish(pushToTalkShortcut_, shortcut);
  refreshShortcutDisplayName();
  VoiceSettingsPersistence::persistPushToTalkShortcut(shortcut, defaults_);
  isHotKeyRegistered_ = true;
  publish(shortcutMessage_, VoiceL10n::format("Push-to-talk shortcut set to %@.", pushToTalkShortcutDisplayName_));
}

void VoiceAppModel::reportShortcutValidationError(VoicePushToTalkShortcut::Validation validation) {
  auto description = localizedErrorDescription(validation);
  publish(shortcutMessage_, description ? *description : VoiceL10n::format("That shortcut is not supported."));
}

}  // namespace kiv
