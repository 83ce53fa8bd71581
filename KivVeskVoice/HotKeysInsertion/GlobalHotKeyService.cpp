#include "KivVeskVoice/HotKeysInsertion/GlobalHotKeyService.h"

#include "common/FourCharCode.h"
#include "common/Logger.h"
#include "common/Overloaded.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

const GlobalHotKeyService::Configuration GlobalHotKeyService::Configuration::optionShiftSpace{
    .keyCode = 49, .modifiers = HotKeyCenter::optionKey | HotKeyCenter::shiftKey, .identifier = 2};

const std::uint32_t GlobalHotKeyService::signature = fourCharCode("KVHK");

GlobalHotKeyService::Configuration GlobalHotKeyService::Configuration::pushToTalk(
    const VoicePushToTalkShortcut& shortcut, std::uint32_t identifier) {
  std::uint32_t modifiers = 0;
  if (shortcut.modifiers.contains(VoiceShortcutModifiers::control)) modifiers |= HotKeyCenter::controlKey;
  if (shortcut.modifiers.contains(VoiceShortcutModifiers::option)) modifiers |= HotKeyCenter::optionKey;
  if (shortcut.modifiers.contains(VoiceShortcutModifiers::shift)) modifiers |= HotKeyCenter::shiftKey;
  if (shortcut.modifiers.contains(VoiceShortcutModifiers::command)) modifiers |= HotKeyCenter::commandKey;
  return {.keyCode = shortcut.keyCode, .modifiers = modifiers, .identifier = identifier};
}

namespace {

void logStatus(const char* step, std::int32_t status) {
  static const Logger logger("HotKeys");
  logger.notice("event=hot_key_failed step=%s status=%s", step, fourCharCodeStatusText(status).c_str());
}

}  // namespace

std::string GlobalHotKeyService::ServiceError::errorDescription() const {
  return std::visit(
      Overloaded{
          [](const EventHandlerInstallationFailed&) {
            // The status goes to the log where the failure is made: the sentence says what did not
            // happen.
            return VoiceL10n::lookup("KivVoice could not start listening for its keys.");
          },
          [](const HotKeyRegistrationFailed& e) {
            if (e.status == HotKeyCenter::hotKeyExistsErr) {
              return VoiceL10n::format("This shortcut is already in use by another app.");
            }
            return VoiceL10n::lookup("The desktop did not let KivVoice take this shortcut.");
          },
          [](const AlreadyRegistered&) { return VoiceL10n::format("The global hot key is already registered."); },
      },
      value);
}

GlobalHotKeyService::GlobalHotKeyService(HotKeyCenter& center, Configuration configuration, Callback onPress,
                                         Callback onRelease)
    : center_(center),
      configuration_(configuration),
      expectedIdentifier_(configuration.identifier),
      onPress_(std::move(onPress)),
      onRelease_(std::move(onRelease)),
      link_(std::make_shared<Link>(Link{this})) {}

GlobalHotKeyService::~GlobalHotKeyService() {
  link_->service = nullptr;
  if (hotKey_ != 0) center_.unregisterHotKey(hotKey_);
  if (eventHandler_ != 0) center_.removeEventHandler(eventHandler_);
}

std::expected<void, GlobalHotKeyService::ServiceError> GlobalHotKeyService::registerHotKey() {
  if (hotKey_ != 0 && eventHandler_ != 0) return std::unexpected(ServiceError{ServiceError::AlreadyRegistered{}});

  std::weak_ptr<Link> link = link_;
  const std::uint32_t expected = expectedIdentifier_;
  auto handler = center_.installEventHandler(
      [link, expected](const HotKeyCenter::Event& event) { return handleEvent(link, expected, event); });
  if (!handler || *handler == 0) {
    const std::int32_t status = handler ? 0 : handler.error();
    logStatus("event_handler", status);
    return std::unexpected(ServiceError{ServiceError::EventHandlerInstallationFailed{status}});
  }
  eventHandler_ = *handler;

  auto hotKey = center_.registerHotKey(configuration_.keyCode, configuration_.modifiers,
                                       {.signature = signature, .identifier = configuration_.identifier});
  if (!hotKey || *hotKey == 0) {
    center_.removeEventHandler(eventHandler_);
    eventHandler_ = 0;
    logStatus("registration", hotKey ? 0 : hotKey.error());
    return std::unexpected(ServiceError{ServiceError::HotKeyRegistrationFailed{hotKey ? 0 : hotKey.error()}});
  }
  hotKey_ = *hotKey;
  return {};
}

void GlobalHotKeyService::unregister() {
  pressReducer_.clearRegistrationState();
  if (hotKey_ != 0) {
    center_.unregisterHotKey(hotKey_);
    hotKey_ = 0;
  }
  if (eventHandler_ != 0) {
    center_.removeEventHandler(eventHandler_);
    eventHandler_ = 0;
  }
}

std::int32_t GlobalHotKeyService::handleEvent(const std::weak_ptr<Link>& link, std::uint32_t expectedIdentifier,
                                              const HotKeyCenter::Event& event) {
  auto owner = link.lock();
  if (!owner || !owner->service) return HotKeyCenter::eventNotHandledErr;
  if (!event.identity) return HotKeyCenter::eventParameterNotFoundErr;
  if (event.identity->signature != signature || event.identity->identifier != expectedIdentifier) {
    return HotKeyCenter::eventNotHandledErr;
  }
  if (event.eventClass != HotKeyCenter::keyboardEventClass ||
      (event.kind != HotKeyCenter::hotKeyPressedKind && event.kind != HotKeyCenter::hotKeyReleasedKind)) {
    return HotKeyCenter::eventNotHandledErr;
  }
  // The center calls handlers on the main executor, so the event is handled at once.
  owner->service->handleOnMainActor(event.kind);
  return HotKeyCenter::noErr;
}

void GlobalHotKeyService::handleOnMainActor(std::uint32_t kind) {
  if (!isRegistered()) return;
  if (kind == HotKeyCenter::hotKeyPressedKind) {
    if (pressReducer_.press() == GlobalHotKeyPressReducer::Action::deliverPress && onPress_) onPress_();
  } else if (pressReducer_.release() == GlobalHotKeyPressReducer::Action::deliverRelease && onRelease_) {
    onRelease_();
  }
}

}  // namespace kiv
