#include "platform/linux/AtspiFocusTracker.h"

#include "common/Logger.h"
#include "platform/linux/AtspiFocusHolders.h"
#include "platform/linux/GMainContextThread.h"

#include <atspi/atspi.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace kiv {

namespace {

const Logger& focusLogger() {
  static const Logger logger("AccessibilityFocus");
  return logger;
}

constexpr const char* kEvents[] = {"object:state-changed:focused", "window:activate", "window:deactivate"};

std::string focusBusNameOf(AtspiAccessible* accessible) {
  AtspiObject* object = ATSPI_OBJECT(accessible);
  return object && object->app && object->app->bus_name ? object->app->bus_name : "";
}

std::string pathOf(AtspiAccessible* accessible) {
  AtspiObject* object = ATSPI_OBJECT(accessible);
  return object && object->path ? object->path : "";
}

}  // namespace

struct AtspiFocusTracker::State : std::enable_shared_from_this<State> {
  AtspiAccessibilityClient& client;
  GMainContextThread* thread;
  // Guards `holders`, `starting` and `ended`: the listener and our turns write them on the
  // accessibility thread while other threads read. The elements `holders` keeps are references
  // of ours; other threads copy one only under the lock, while `holders` holds it too.
  std::mutex mutex;
  AtspiFocusHolders holders;
  bool starting = false;
  bool ended = false;
  std::atomic<bool> listening = false;
  std::atomic<bool> startPosted = false;
  // Only on the accessibility thread. The listener's data holds the state until the listener is
  // removed, so an event that comes after the tracker has gone still finds it.
  AtspiEventListener* listener = nullptr;
  std::shared_ptr<State>* listenerData = nullptr;

  State(AtspiAccessibilityClient& c, GMainContextThread* t) : client(c), thread(t) {}

  bool onAccessibilityThread() const { return !thread || thread->isCurrent(); }
  bool hasEnded() {
    std::lock_guard lock(mutex);
    return ended;
  }

  void startListening();
  void stopListening();
  // The process behind the bus name the focus was last seen on, asked of the bus unless known;
  // kept when the focus is still there.
  std::optional<std::int32_t> learnProcess(const std::string& busName);
  void handle(AtspiEvent* event);
  static void onEvent(AtspiEvent* event, void* data);
  // Posts a turn that learns the holder's process, when an event made an application whose
  // process is not known yet the holder. Under the lock.
  void learnHoldersProcessLater();
};

namespace {

AtspiFocusHolders::Element referenceTo(AtspiAccessible* accessible) {
  if (!accessible) return nullptr;
  return AtspiFocusHolders::Element(static_cast<AtspiAccessible*>(g_object_ref(accessible)),
                                    [](AtspiAccessible* held) { g_object_unref(held); });
}

}  // namespace

void AtspiFocusTracker::State::startListening() {
  // The client's question below asks this tracker which process to search first.
  if (listener) return;
  {
    std::lock_guard lock(mutex);
    if (starting || ended) return;
  }
  if (!client.isProcessTrusted()) return;
  {
    std::lock_guard lock(mutex);
    starting = true;
  }
  // The client connects the library to this session's accessibility bus on its first question;
  // its answer is also the focus that was there before any event.
  const auto before = client.copyAttribute(client.systemWideElement(), AccessibilityAttribute::focusedUIElement);
  {
    std::lock_guard lock(mutex);
    starting = false;
  }
  if (!AtspiAccessibilityClient::connectedSessionBus()) return;
  // Freed by stopListening: libatspi versions differ on whether they call a destroy notifier.
  listenerData = new std::shared_ptr<State>(shared_from_this());
  listener = atspi_event_listener_new(&State::onEvent, listenerData, nullptr);
  for (const char* type : kEvents) {
    GError* error = nullptr;
    if (!atspi_event_listener_register(listener, type, &error)) {
      focusLogger().error("event=focus_listener_failed type=%s", type);
      if (error) g_error_free(error);
    }
  }
  std::optional<std::int32_t> process;
  if (before && std::holds_alternative<AccessibilityElement>(*before)) {
    if (auto read = client.processIdentifier(std::get<AccessibilityElement>(*before))) process = *read;
  }
  if (process) {
    std::lock_guard lock(mutex);
    holders.readFromTree(*process);
  }
  listening = true;
  focusLogger().info("event=focus_tracking_started focused_process=%d", process.value_or(0));
}

void AtspiFocusTracker::State::stopListening() {
  if (!listener) return;
  for (const char* type : kEvents) atspi_event_listener_deregister(listener, type, nullptr);
  g_object_unref(listener);
  listener = nullptr;
  listening = false;
  {
    std::lock_guard lock(mutex);
    holders.forget();
  }
  // Callers hold the state too, so this is never its last reference.
  delete std::exchange(listenerData, nullptr);
}

std::optional<std::int32_t> AtspiFocusTracker::State::learnProcess(const std::string& busName) {
  const auto process = client.processOfBusName(busName);
  if (!process) return std::nullopt;
  std::lock_guard lock(mutex);
  holders.learnProcess(busName, *process);
  return process;
}

void AtspiFocusTracker::State::onEvent(AtspiEvent* event, void* data) {
  (*static_cast<std::shared_ptr<State>*>(data))->handle(event);
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiFocusTracker::State::handle(AtspiEvent* event) {
  if (!event || !event->type || !event->source) return;
  // Only what the event carries: asking anything here would run inside libatspi's delivery.
  const std::string busName = focusBusNameOf(event->source);
  std::lock_guard lock(mutex);
  if (ended) return;
  const auto before = holders.holder();
  if (std::strcmp(event->type, "window:deactivate") == 0) {
    holders.windowDeactivated(busName);
  } else if (std::strcmp(event->type, "window:activate") == 0) {
    holders.windowActivated(busName);
  } else if (event->detail1 != 0) {
    holders.focusGained(busName, pathOf(event->source), referenceTo(event->source));
  } else {
    holders.focusLost(busName, pathOf(event->source));
  }
  const auto after = holders.holder();
  if (after && (!before || before->busName != after->busName || before->path != after->path)) {
    focusLogger().debug("event=focus_changed");
  }
  learnHoldersProcessLater();
}

void AtspiFocusTracker::State::learnHoldersProcessLater() {
  const auto holder = holders.holder();
  if (!thread || !holder || holder->process != 0 || holder->busName.empty()) return;
  // The process is asked in a turn of our own, so that other threads can read it without asking.
  thread->post([state = shared_from_this(), busName = holder->busName] {
    if (!state->hasEnded()) state->learnProcess(busName);
  });
}

AtspiFocusTracker::AtspiFocusTracker(AtspiAccessibilityClient& client, GMainContextThread* accessibilityThread)
    : state_(std::make_shared<State>(client, accessibilityThread)) {}

AtspiFocusTracker::~AtspiFocusTracker() {
  {
    std::lock_guard lock(state_->mutex);
    state_->ended = true;
  }
  if (state_->onAccessibilityThread()) {
    state_->stopListening();
  } else {
    state_->thread->post([state = state_] { state->stopListening(); });
  }
}

void AtspiFocusTracker::startListening() {
  if (!state_->onAccessibilityThread()) {
    focusLogger().error("event=focus_listening_off_thread");
    return;
  }
  state_->startListening();
}

bool AtspiFocusTracker::isListening() const { return state_->listening; }

std::optional<std::int32_t> AtspiFocusTracker::focusedProcess() {
  State& state = *state_;
  if (!state.onAccessibilityThread()) {
    // Listening starts in a turn of the accessibility thread; one is waiting at a time.
    if (!state.listening && !state.startPosted.exchange(true)) {
      state.thread->post([weak = std::weak_ptr<State>(state_)] {
        auto held = weak.lock();
        if (!held) return;
        held->startListening();
        held->startPosted = false;
      });
    }
    std::lock_guard lock(state.mutex);
    const auto holder = state.holders.holder();
    if (!holder || state.starting || holder->process == 0) return std::nullopt;
    return holder->process;
  }
  state.startListening();
  std::string busName;
  {
    std::lock_guard lock(state.mutex);
    const auto holder = state.holders.holder();
    if (!holder || state.starting) return std::nullopt;
    if (holder->process != 0) return holder->process;
    busName = holder->busName;
  }
  // The event named the application's connection only; its process is asked now, from our own
  // turn, never from the listener.
  return state.learnProcess(busName);
}

AtspiAccessible* AtspiFocusTracker::focusedElementHint() {
  State& state = *state_;
  if (!state.onAccessibilityThread()) return nullptr;
  std::lock_guard lock(state.mutex);
  const auto holder = state.holders.holder();
  if (!holder || !holder->element) return nullptr;
  return static_cast<AtspiAccessible*>(g_object_ref(holder->element.get()));
}

std::optional<std::int32_t> AtspiFocusTracker::confirmedFocusedProcess() {
  State& state = *state_;
  if (!state.onAccessibilityThread()) {
    focusLogger().error("event=focus_confirmed_off_thread");
    return std::nullopt;
  }
  state.startListening();
  if (!state.listening) return std::nullopt;
  // Searched first in the application the events name; none when no accessible element holds
  // the focus now.
  const auto focused =
      state.client.copyAttribute(state.client.systemWideElement(), AccessibilityAttribute::focusedUIElement);
  std::optional<std::int32_t> process;
  if (focused && std::holds_alternative<AccessibilityElement>(*focused)) {
    if (auto read = state.client.processIdentifier(std::get<AccessibilityElement>(*focused))) process = *read;
  }
  // What a refusal for an unknown security status comes from: the read's error, 0 for an
  // element whose process could not be told.
  if (!process) focusLogger().debug("event=focus_unconfirmed read_error=%d", focused ? 0 : static_cast<int>(focused.error()));
  std::lock_guard lock(state.mutex);
  const auto holder = state.holders.holder();
  if (!process) {
    state.holders.forget();
  } else if (!holder || holder->process != *process) {
    state.holders.readFromTree(*process);
  }
  return process;
}

}  // namespace kiv
