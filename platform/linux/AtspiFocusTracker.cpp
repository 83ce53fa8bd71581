#include "platform/linux/AtspiFocusTracker.h"

#include "common/Logger.h"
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
  struct Focus {
    // 0 until learned.
    std::int32_t process = 0;
    std::string busName;
    std::string path;
  };

  AtspiAccessibilityClient& client;
  GMainContextThread* thread;
  // Guards `focus`, `element`, `starting` and `ended`: the listener and our turns write them on the
  // accessibility thread while other threads read.
  std::mutex mutex;
  std::optional<Focus> focus;
  // The element the last focus event named (a reference of ours), while `focus` is its
  // application's; set and read on the accessibility thread only.
  AtspiAccessible* element = nullptr;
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
  // Replaces the element held (under the lock); the old reference is dropped.
  void holdElement(AtspiAccessible* accessible) {
    if (element) g_object_unref(element);
    element = accessible ? static_cast<AtspiAccessible*>(g_object_ref(accessible)) : nullptr;
  }
  ~State() {
    if (element) g_object_unref(element);
  }
};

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
    focus = Focus{*process, {}, {}};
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
    holdElement(nullptr);
  }
  // Callers hold the state too, so this is never its last reference.
  delete std::exchange(listenerData, nullptr);
}

std::optional<std::int32_t> AtspiFocusTracker::State::learnProcess(const std::string& busName) {
  const auto process = client.processOfBusName(busName);
  if (!process) return std::nullopt;
  std::lock_guard lock(mutex);
  if (focus && focus->busName == busName && focus->process == 0) focus->process = *process;
  return process;
}

void AtspiFocusTracker::State::onEvent(AtspiEvent* event, void* data) {
  (*static_cast<std::shared_ptr<State>*>(data))->handle(event);
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiFocusTracker::State::handle(AtspiEvent* event) {
  if (!event || !event->type || !event->source) return;
  const std::string busName = focusBusNameOf(event->source);
  std::lock_guard lock(mutex);
  if (ended) return;
  const bool sameApplication = focus && (focus->busName.empty() || focus->busName == busName);
  if (std::strcmp(event->type, "window:deactivate") == 0) {
    if (sameApplication) {
      focus.reset();
      holdElement(nullptr);
    }
    return;
  }
  const bool activated = std::strcmp(event->type, "window:activate") == 0;
  const bool gained = activated || event->detail1 != 0;
  if (!gained) {
    // A lost focus ends ours only when it is the element we hold (a focus moving inside an
    // application may announce the new element first).
    if (sameApplication && (focus->path.empty() || focus->path == pathOf(event->source))) {
      focus.reset();
      holdElement(nullptr);
    }
    return;
  }
  // Only what the event carries: asking anything here would run inside libatspi's delivery.
  if (busName.empty()) return;
  // A window activated in the application that already holds the focus keeps its element.
  if (!activated) {
    holdElement(event->source);
  } else if (!(focus && focus->busName == busName)) {
    holdElement(nullptr);
  }
  focus = Focus{0, busName, activated ? std::string() : pathOf(event->source)};
  focusLogger().debug("event=focus_changed");
  // The process is asked in a turn of our own, so that other threads can read it without asking.
  if (thread) {
    thread->post([state = shared_from_this(), busName] {
      if (!state->hasEnded()) state->learnProcess(busName);
    });
  }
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
    if (!state.focus || state.starting || state.focus->process == 0) return std::nullopt;
    return state.focus->process;
  }
  state.startListening();
  std::string busName;
  {
    std::lock_guard lock(state.mutex);
    if (!state.focus || state.starting) return std::nullopt;
    if (state.focus->process != 0) return state.focus->process;
    busName = state.focus->busName;
  }
  // The event named the application's connection only; its process is asked now, from our own
  // turn, never from the listener.
  return state.learnProcess(busName);
}

AtspiAccessible* AtspiFocusTracker::focusedElementHint() {
  State& state = *state_;
  if (!state.onAccessibilityThread()) return nullptr;
  std::lock_guard lock(state.mutex);
  if (!state.focus || !state.element) return nullptr;
  return static_cast<AtspiAccessible*>(g_object_ref(state.element));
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
  if (!process) {
    state.focus.reset();
    state.holdElement(nullptr);
  } else if (!state.focus || state.focus->process != *process) {
    state.focus = State::Focus{*process, {}, {}};
  }
  return process;
}

}  // namespace kiv
