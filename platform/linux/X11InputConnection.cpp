#include "platform/linux/X11InputConnection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/HotKeyCenter.h"
#include "platform/linux/X11ErrorTrap.h"

namespace kiv {

namespace {

// The modifiers a grab must also cover so that Caps Lock or Num Lock do not hide the key.
std::vector<unsigned> lockVariants(unsigned numLock) { return {0u, LockMask, numLock, LockMask | numLock}; }

constexpr std::int32_t kNotConnected = -50;

}  // namespace

struct X11InputConnection::ReaderState {
  Display* display = nullptr;
  int wakeFd = -1;
  std::atomic<bool> stop{false};
  // Set by Xlib's exit handler when the connection broke; the connection is unusable then.
  std::atomic<bool> lost{false};
};

namespace {
void onInputConnectionBroken(Display*, void* user) {
  // Returning (instead of exiting, as Xlib's default does) leaves the connection marked dead;
  // every later call on it returns at once.
  auto* state = static_cast<std::atomic<bool>*>(user);
  state->store(true);
}
}  // namespace

X11InputConnection::X11InputConnection(Executor& executor, std::string display)
    : executor_(executor),
      displayName_(std::move(display)),
      self_(std::make_shared<X11InputConnection*>(this)) {}

X11InputConnection::~X11InputConnection() {
  *self_ = nullptr;
  releaseDisplay();
}

void X11InputConnection::releaseDisplay() {
  if (!display_) return;
  const bool lost = reader_ && reader_->lost;
  stopReader();
  unwatchErrors(display_);
  if (lost) {
    // After a broken connection Xlib's own lock is left taken and XCloseDisplay would wait for
    // it forever: only the socket is closed, and the small display structure is left behind.
    close(ConnectionNumber(display_));
  } else {
    XCloseDisplay(display_);
  }
  display_ = nullptr;
  xinputOpcode_ = -1;
}

bool X11InputConnection::connect() {
  if (display_) return true;
  XInitThreads();
  const char* name = displayName_.empty() ? nullptr : displayName_.c_str();
  Display* display = XOpenDisplay(name);
  if (!display) return false;

  auto state = std::make_shared<ReaderState>();
  state->display = display;
  state->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  XSetIOErrorExitHandler(display, onInputConnectionBroken, &state->lost);
  watchErrors(display);

  int event = 0, error = 0, opcode = -1;
  xinputOpcode_ = -1;
  if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2))) {
      xinputOpcode_ = opcode;
    }
  }
  numLockMask_ = XkbKeysymToModifiers(display, XK_Num_Lock);
  if (numLockMask_ == 0) numLockMask_ = Mod2Mask;
  // A held key then repeats as presses alone, without a release before each.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);

  display_ = display;
  reader_ = state;
  for (const auto& [combination, holders] : grabs_) applyGrab(combination.first, combination.second);
  if (rawSelected_) selectRawEvents(true);
  XFlush(display_);
  startReader();
  return true;
}

std::uint64_t X11InputConnection::addListener(Listener listener) {
  std::uint64_t id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void X11InputConnection::removeListener(std::uint64_t id) { listeners_.erase(id); }

void X11InputConnection::deliver(const Event& event) {
  std::vector<Listener> listeners;
  for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  for (const auto& listener : listeners) listener(event);
}

std::int32_t X11InputConnection::applyGrab(std::uint32_t keyCode, std::uint32_t modifiers) {
  XLockDisplay(display_);
  clearTrappedError(display_);
  Window root = DefaultRootWindow(display_);
  for (unsigned variant : lockVariants(numLockMask_)) {
    XGrabKey(display_, static_cast<int>(keyCode), modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(display_, False);
  int error = trappedError(display_);
  if (error != Success) {
    for (unsigned variant : lockVariants(numLockMask_)) {
      XUngrabKey(display_, static_cast<int>(keyCode), modifiers | variant, root);
    }
    XSync(display_, False);
  }
  XUnlockDisplay(display_);
  wakeReader();
  if (reader_ && reader_->lost) return kNotConnected;
  if (error == BadAccess) return HotKeyCenter::hotKeyExistsErr;
  return error == Success ? 0 : kNotConnected;
}

std::int32_t X11InputConnection::grabKey(std::uint32_t keyCode, std::uint32_t modifiers) {
  if (!display_) return kNotConnected;
  if (auto held = grabs_.find({keyCode, modifiers}); held != grabs_.end()) {
    ++held->second;
    return 0;
  }
  std::int32_t status = applyGrab(keyCode, modifiers);
  if (status == 0) grabs_[{keyCode, modifiers}] = 1;
  return status;
}

void X11InputConnection::ungrabKey(std::uint32_t keyCode, std::uint32_t modifiers) {
  auto held = grabs_.find({keyCode, modifiers});
  if (held == grabs_.end()) return;
  if (--held->second > 0) return;
  grabs_.erase(held);
  if (!display_) return;
  XLockDisplay(display_);
  Window root = DefaultRootWindow(display_);
  for (unsigned variant : lockVariants(numLockMask_)) {
    XUngrabKey(display_, static_cast<int>(keyCode), modifiers | variant, root);
  }
  XFlush(display_);
  XUnlockDisplay(display_);
}

void X11InputConnection::selectRawEvents(bool selected) {
  rawSelected_ = selected;
  if (!display_ || xinputOpcode_ < 0) return;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (selected) {
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
  }
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XLockDisplay(display_);
  XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
  XSync(display_, False);
  XUnlockDisplay(display_);
  wakeReader();
}

std::bitset<256> X11InputConnection::keysDown() {
  std::bitset<256> down;
  if (!display_) return down;
  char keys[32] = {};
  XLockDisplay(display_);
  XQueryKeymap(display_, keys);
  XUnlockDisplay(display_);
  wakeReader();
  for (int i = 0; i < 256; ++i) down[i] = (keys[i / 8] >> (i % 8)) & 1;
  return down;
}

bool X11InputConnection::isCapsLockOn() {
  if (!display_) return false;
  XkbStateRec state{};
  XLockDisplay(display_);
  Status status = XkbGetState(display_, XkbUseCoreKbd, &state);
  XUnlockDisplay(display_);
  wakeReader();
  return status == Success && (state.locked_mods & LockMask);
}

std::optional<std::uint32_t> X11InputConnection::keyCodeForKeysymName(const std::string& name) {
  KeySym sym = XStringToKeysym(name.c_str());
  if (sym == NoSymbol || !display_) return std::nullopt;
  XLockDisplay(display_);
  KeyCode code = XKeysymToKeycode(display_, sym);
  XUnlockDisplay(display_);
  if (code == 0) return std::nullopt;
  return code;
}

bool X11InputConnection::isModifierKey(std::uint32_t keyCode) {
  if (!display_) return false;
  XLockDisplay(display_);
  XModifierKeymap* map = XGetModifierMapping(display_);
  XUnlockDisplay(display_);
  wakeReader();
  if (!map) return false;
  bool found = false;
  for (int i = 0; i < 8 * map->max_keypermod && !found; ++i) found = map->modifiermap[i] == keyCode;
  XFreeModifiermap(map);
  return found;
}

void X11InputConnection::wakeReader() {
  if (!reader_) return;
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = write(reader_->wakeFd, &one, sizeof one);
}

void X11InputConnection::startReader() {
  thread_ = std::thread([this, state = reader_] { readLoop(state); });
}

void X11InputConnection::stopReader() {
  if (!reader_) return;
  reader_->stop = true;
  wakeReader();
  if (thread_.joinable()) thread_.join();
  close(reader_->wakeFd);
  reader_.reset();
}

void X11InputConnection::readLoop(std::shared_ptr<ReaderState> state) {
  Display* display = state->display;
  const int opcode = xinputOpcode_;
  const int fd = ConnectionNumber(display);
  std::weak_ptr<X11InputConnection*> weak = self_;
  auto post = [&](std::vector<Event> batch) {
    if (batch.empty()) return;
    executor_.post([weak, batch = std::move(batch)] {
      auto self = weak.lock();
      if (!self || !*self) return;
      for (const auto& event : batch) {
        if (event.type == Event::Type::connectionLost) (*self)->disconnectAfterLoss();
        (*self)->deliver(event);
      }
    });
  };

  while (!state->stop) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {state->wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto n = read(state->wakeFd, &count, sizeof count);
    }
    if (state->stop) break;

    std::vector<Event> batch;
    XLockDisplay(display);
    while (!state->lost && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == KeyPress || event.type == KeyRelease) {
        batch.push_back({event.type == KeyPress ? Event::Type::keyPress : Event::Type::keyRelease,
                         event.xkey.keycode, event.xkey.state});
      } else if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
      } else if (event.type == GenericEvent && event.xcookie.extension == opcode &&
                 XGetEventData(display, &event.xcookie)) {
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        switch (event.xcookie.evtype) {
          case XI_RawKeyPress:
            batch.push_back({Event::Type::rawKeyPress, static_cast<std::uint32_t>(raw->detail), 0});
            break;
          case XI_RawKeyRelease:
            batch.push_back({Event::Type::rawKeyRelease, static_cast<std::uint32_t>(raw->detail), 0});
            break;
          case XI_RawButtonPress:
            batch.push_back({Event::Type::rawButtonPress, static_cast<std::uint32_t>(raw->detail), 0});
            break;
          default:
            break;
        }
        XFreeEventData(display, &event.xcookie);
      }
    }
    // A closed connection reads as readable with nothing to read; XPending then notices.
    if (!state->lost && (fds[0].revents & (POLLHUP | POLLERR))) XPending(display);
    XUnlockDisplay(display);
    if (state->lost) batch.push_back({Event::Type::connectionLost, 0, 0});
    const bool lost = state->lost;
    post(std::move(batch));
    if (lost) break;
  }
}

void X11InputConnection::disconnectAfterLoss() { releaseDisplay(); }

}  // namespace kiv
