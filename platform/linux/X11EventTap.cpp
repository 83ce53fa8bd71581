#include "platform/linux/X11EventTap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "common/Logger.h"
#include "platform/HotKeyCenter.h"
#include "platform/X11KeyTable.h"
#include "platform/linux/X11ModifierTracker.h"

namespace kiv {

namespace {
const Logger& hotKeysLog() {
  static const Logger logger("HotKeys");
  return logger;
}
constexpr std::uint16_t kFunctionKey = 63;
}  // namespace

std::string functionKeySubstituteName(const PreferencesStore& preferences) {
  if (auto value = preferences.object(functionKeySubstitutePreferenceKey)) {
    if (const auto* name = value->get<std::string>(); name && !name->empty() && XStringToKeysym(name->c_str()) != NoSymbol) {
      return *name;
    }
  }
  return std::string(defaultFunctionKeySubstitute);
}

class X11EventTapFactory::Tap final : public EventTap {
 public:
  Tap(X11EventTapFactory& owner, std::uint64_t mask, Callback callback)
      : owner_(owner), mask_(mask), callback_(std::move(callback)) {
    listener_ = owner_.connection_.addListener([this](const X11InputConnection::Event& event) { receive(event); });
    owner_.taps_.insert(this);
  }
  ~Tap() override {
    owner_.taps_.erase(this);
    setEnabled(false);
    owner_.connection_.removeListener(listener_);
  }

  // The factory's stand-in for the Function key changed: an enabled tap reads it again, as it
  // would when enabled, and moves its grab to the new key.
  void functionKeySubstituteChanged() {
    if (!enabled_) return;
    auto& connection = owner_.connection_;
    functionKeyCode_ = connection.keyCodeForKeysymName(owner_.functionKeySubstitute_);
    tracker_.setFunctionSubstitute(functionKeyCode_);
    tracker_.reset(connection.keysDown(), connection.isCapsLockOn());
    applyGrabs();
  }

  void setEnabled(bool enabled) override {
    if (enabled == enabled_) return;
    if (enabled) {
      auto& connection = owner_.connection_;
      if (!connection.connect() || !connection.hasRawEvents()) return;
      // Modifier keys already down count from the start.
      functionKeyCode_ = connection.keyCodeForKeysymName(owner_.functionKeySubstitute_);
      tracker_.setFunctionSubstitute(functionKeyCode_);
      tracker_.reset(connection.keysDown(), connection.isCapsLockOn());
      activeGrab_.reset();
    }
    enabled_ = enabled;
    owner_.tapEnabledChanged(enabled ? 1 : -1);
    applyGrabs();
  }
  bool isEnabled() const override { return enabled_; }

  void setHeldKeys(const std::set<std::uint16_t>& virtualKeyCodes) override {
    heldKeys_ = virtualKeyCodes;
    applyGrabs();
  }

 private:
  void receive(const X11InputConnection::Event& event) {
    if (!enabled_) return;
    using Type = X11InputConnection::Event::Type;
    std::optional<Event> tapEvent;
    switch (event.type) {
      case Type::rawKeyPress:
      case Type::rawKeyRelease:
        // While our grab of a held key is active the server sends us the keyboard's core events
        // and no raw key events; should one come anyway, the core one already counted.
        if (activeGrab_) return;
        tapEvent = tracker_.rawKey(event.detail, event.type == Type::rawKeyPress);
        break;
      case Type::keyPress:
      case Type::keyRelease: {
        const bool press = event.type == Type::keyPress;
        if (!activeGrab_) {
          // A grab of ours becomes active with its key's press, whose raw event came first.
          if (press && grabbed_.contains(event.detail)) activeGrab_ = event.detail;
          return;
        }
        // The held key repeating.
        if (press && event.detail == *activeGrab_) return;
        if (!press && event.detail == *activeGrab_) activeGrab_.reset();
        tapEvent = tracker_.rawKey(event.detail, press);
        break;
      }
      case Type::rawButtonPress:
        tapEvent = tracker_.rawButton(event.detail);
        break;
      case Type::connectionLost:
        activeGrab_.reset();
        enabled_ = false;
        owner_.tapEnabledChanged(-1);
        applyGrabs();
        callback_(Event{.type = tapDisabledByTimeout});
        return;
      default:
        return;
    }
    if (tapEvent && (mask_ & (std::uint64_t{1} << tapEvent->type))) callback_(*tapEvent);
  }

  // A held key that is an ordinary key here (the Function key's stand-in, Menu by default)
  // would reach the focused application too, opening its context menu: while the tap is
  // enabled it is grabbed on the root window, so its press and release come to us only (the
  // raw press that the tap reads still arrives; the rest come as core events, see receive()).
  // While it is down, X gives us the whole keyboard, so a key pressed with it (which cancels the
  // hold) reaches no application either.
  // Modifier keys are only listened to. When another client already grabs the key, the tap
  // still hears it through the raw events and the key also reaches the focused application, as
  // it did before; the grab is tried again on the next enabling.
  void applyGrabs() {
    std::set<std::uint32_t> wanted;
    auto& connection = owner_.connection_;
    if (enabled_) {
      for (std::uint16_t virtualKey : heldKeys_) {
        const auto x11Key = virtualKey == kFunctionKey ? functionKeyCode_ : X11KeyTable::x11KeyCode(virtualKey);
        if (x11Key && !connection.isModifierKey(*x11Key)) wanted.insert(*x11Key);
      }
    }
    for (auto it = grabbed_.begin(); it != grabbed_.end();) {
      if (wanted.contains(*it)) {
        ++it;
        continue;
      }
      connection.ungrabKey(*it, 0);
      it = grabbed_.erase(it);
    }
    for (std::uint32_t x11Key : wanted) {
      if (grabbed_.contains(x11Key)) continue;
      const std::int32_t status = connection.grabKey(x11Key, 0);
      if (status == HotKeyCenter::noErr) {
        grabbed_.insert(x11Key);
      } else {
        hotKeysLog().notice("Held key not reserved keycode=%u reason=%s", x11Key,
                            status == HotKeyCenter::hotKeyExistsErr ? "grabbed_by_another_client" : "not_connected");
      }
    }
  }

  X11EventTapFactory& owner_;
  std::uint64_t mask_;
  Callback callback_;
  std::uint64_t listener_ = 0;
  X11ModifierTracker tracker_;
  bool enabled_ = false;
  std::set<std::uint16_t> heldKeys_;
  std::optional<std::uint32_t> functionKeyCode_;
  // X key codes grabbed for held keys now.
  std::set<std::uint32_t> grabbed_;
  // The grabbed key that is down now: the server then gives us the whole keyboard.
  std::optional<std::uint32_t> activeGrab_;
};

X11EventTapFactory::X11EventTapFactory(X11InputConnection& connection, std::string functionKeySubstitute)
    : connection_(connection), functionKeySubstitute_(std::move(functionKeySubstitute)) {}

std::unique_ptr<EventTap> X11EventTapFactory::createListenOnlyTap(std::uint64_t eventMask, EventTap::Callback callback) {
  if (!connection_.connect() || !connection_.hasRawEvents()) return nullptr;
  return std::make_unique<Tap>(*this, eventMask, std::move(callback));
}

void X11EventTapFactory::setFunctionKeySubstitute(std::string keysymName) {
  if (keysymName == functionKeySubstitute_) return;
  functionKeySubstitute_ = std::move(keysymName);
  for (Tap* tap : taps_) tap->functionKeySubstituteChanged();
}

void X11EventTapFactory::tapEnabledChanged(int delta) {
  const bool wasSelected = enabledTaps_ > 0;
  enabledTaps_ += delta;
  if ((enabledTaps_ > 0) != wasSelected) connection_.selectRawEvents(enabledTaps_ > 0);
}

bool X11InputMonitoringAccess::isGranted() const {
  Display* display = XOpenDisplay(display_.empty() ? nullptr : display_.c_str());
  if (!display) return false;
  int opcode = 0, event = 0, error = 0;
  bool granted = false;
  if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
    int major = 2, minor = 2;
    granted = XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2));
  }
  XCloseDisplay(display);
  return granted;
}

}  // namespace kiv
