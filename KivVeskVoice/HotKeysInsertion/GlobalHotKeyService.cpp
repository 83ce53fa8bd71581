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

std::string GlobalHotKeyService::ServiceError::errorDescription() const {
  return std::visit(
      Overloaded{
          [](const EventHandlerInstallationFailed& e) {
            return VoiceL10n::format("The global hot-key event handler could not be installed (%@).",
                                     fourCharCodeStatusText(e.status));
          },
          [](const HotKeyRegistrationFailed& e) {
            if (e.status == HotKeyCenter::hotKeyExistsErr) {
              return VoiceL10n::format("This shortcut is already in use by another app.");
            }
            return VoiceL10n::format("A global hot key could not be registered (%@).",
                                     fourCharCodeStatusText(e.status));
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

namespace {

// The hot-key center's status of a failure: the sentence a user reads leaves it out.
std::unexpected<GlobalHotKeyService::ServiceError> failedWith(GlobalHotKeyService::ServiceError error,
                                                               std::int32_t status, const char* step) {
  static const Logger log("HotKeys");
  log.info("hot_key_failed step=%s status=%d", step, status);
  return std::unexpected(std::move(error));
}

}  // namespace

std::expected<void, GlobalHotKeyService::ServiceError> GlobalHotKeyService::registerHotKey() {
  if (hotKey_ != 0 && eventHandler_ != 0) return std::unexpected(ServiceError{ServiceError::AlreadyRegistered{}});

  std::weak_ptr<Link> link = link_;
  const std::uint32_t expected = expectedIdentifier_;
  auto handler = center_.installEventHandler(
      [link, expected](const HotKeyCenter::Event& event) { return handleEvent(link, expected, event); });
  if (!handler)
    return failedWith(ServiceError{ServiceError::EventHandlerInstallationFailed{handler.error()}}, handler.error(),
                      "event_handler");
  if (*handler == 0) return failedWith(ServiceError{ServiceError::EventHandlerInstallationFailed{0}}, 0, "event_handler");
  eventHandler_ = *handler;

  auto hotKey = center_.registerHotKey(configuration_.keyCode, configuration_.modifiers,
                                       {.signature = signature, .identifier = configuration_.identifier});
  if (!hotKey || *hotKey == 0) {
    center_.removeEventHandler(eventHandler_);
    eventHandler_ = 0;
    const std::int32_t status = hotKey ? 0 : hotKey.error();
    return failedWith(ServiceError{ServiceError::HotKeyRegistrationFailed{status}}, status, "registration");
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
