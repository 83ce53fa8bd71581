#include "platform/linux/X11EventTap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "platform/linux/X11ModifierTracker.h"

namespace kiv {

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
  }
  ~Tap() override {
    setEnabled(false);
    owner_.connection_.removeListener(listener_);
  }

  void setEnabled(bool enabled) override {
    if (enabled == enabled_) return;
    if (enabled) {
      auto& connection = owner_.connection_;
      if (!connection.connect() || !connection.hasRawEvents()) return;
      // Modifier keys already down count from the start.
      tracker_.setFunctionSubstitute(connection.keyCodeForKeysymName(owner_.functionKeySubstitute_));
      tracker_.reset(connection.keysDown(), connection.isCapsLockOn());
    }
    enabled_ = enabled;
    owner_.tapEnabledChanged(enabled ? 1 : -1);
  }
  bool isEnabled() const override { return enabled_; }

 private:
  void receive(const X11InputConnection::Event& event) {
    if (!enabled_) return;
    using Type = X11InputConnection::Event::Type;
    std::optional<Event> tapEvent;
    switch (event.type) {
      case Type::rawKeyPress:
      case Type::rawKeyRelease:
        tapEvent = tracker_.rawKey(event.detail, event.type == Type::rawKeyPress);
        break;
      case Type::rawButtonPress:
        tapEvent = tracker_.rawButton(event.detail);
        break;
      case Type::connectionLost:
        enabled_ = false;
        owner_.tapEnabledChanged(-1);
        callback_(Event{.type = tapDisabledByTimeout});
        return;
      default:
        return;
    }
    if (tapEvent && (mask_ & (std::uint64_t{1} << tapEvent->type))) callback_(*tapEvent);
  }

  X11EventTapFactory& owner_;
  std::uint64_t mask_;
  Callback callback_;
  std::uint64_t listener_ = 0;
  X11ModifierTracker tracker_;
  bool enabled_ = false;
};

X11EventTapFactory::X11EventTapFactory(X11InputConnection& connection, std::string functionKeySubstitute)
    : connection_(connection), functionKeySubstitute_(std::move(functionKeySubstitute)) {}

std::unique_ptr<EventTap> X11EventTapFactory::createListenOnlyTap(std::uint64_t eventMask, EventTap::Callback callback) {
  if (!connection_.connect() || !connection_.hasRawEvents()) return nullptr;
  return std::make_unique<Tap>(*this, eventMask, std::move(callback));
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
