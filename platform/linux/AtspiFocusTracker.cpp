#include "platform/linux/AtspiFocusTracker.h"

#include "common/Logger.h"

#include <atspi/atspi.h>

#include <cstring>

namespace kiv {

namespace {

const Logger& focusLogger() {
  static const Logger logger("AccessibilityFocus");
  return logger;
}

constexpr const char* kEvents[] = {"object:state-changed:focused", "window:activate", "window:deactivate"};

std::string busNameOf(AtspiAccessible* accessible) {
  AtspiObject* object = ATSPI_OBJECT(accessible);
  return object && object->app && object->app->bus_name ? object->app->bus_name : "";
}

std::string pathOf(AtspiAccessible* accessible) {
  AtspiObject* object = ATSPI_OBJECT(accessible);
  return object && object->path ? object->path : "";
}

}  // namespace

AtspiFocusTracker::AtspiFocusTracker(AtspiAccessibilityClient& client) : client_(client) {}

AtspiFocusTracker::~AtspiFocusTracker() {
  if (!listener_) return;
  for (const char* type : kEvents) atspi_event_listener_deregister(listener_, type, nullptr);
  g_object_unref(listener_);
}

void AtspiFocusTracker::startListening() {
  // The client's question below asks this tracker which process to search first.
  if (listener_ || starting_ || !client_.isProcessTrusted()) return;
  starting_ = true;
  // The client connects the library to this session's accessibility bus on its first question;
  // its answer is also the focus that was there before any event.
  const auto before = client_.copyAttribute(client_.systemWideElement(), AccessibilityAttribute::focusedUIElement);
  starting_ = false;
  if (!AtspiAccessibilityClient::connectedSessionBus()) return;
  listener_ = atspi_event_listener_new(&AtspiFocusTracker::onEvent, this, nullptr);
  for (const char* type : kEvents) {
    GError* error = nullptr;
    if (!atspi_event_listener_register(listener_, type, &error)) {
      focusLogger().error("event=focus_listener_failed type=%s", type);
      if (error) g_error_free(error);
    }
  }
  if (before && std::holds_alternative<AccessibilityElement>(*before)) {
    if (auto process = client_.processIdentifier(std::get<AccessibilityElement>(*before))) {
      focus_ = Focus{*process, {}, {}};
    }
  }
  focusLogger().info("event=focus_tracking_started focused_process=%d", focus_ ? focus_->process : 0);
}

std::optional<std::int32_t> AtspiFocusTracker::focusedProcess() {
  startListening();
  if (!focus_ || starting_) return std::nullopt;
  // The event named the application's connection only; its process is asked now, from our own
  // turn, never from the listener.
  if (focus_->process == 0) {
    const auto process = client_.processOfBusName(focus_->busName);
    if (!process) return std::nullopt;
    focus_->process = *process;
  }
  return focus_->process;
}

std::optional<std::int32_t> AtspiFocusTracker::confirmedFocusedProcess() {
  startListening();
  if (!listener_) return std::nullopt;
  // Searched first in the application the events name; none when no accessible element holds
  // the focus now.
  const auto focused = client_.copyAttribute(client_.systemWideElement(), AccessibilityAttribute::focusedUIElement);
  std::optional<std::int32_t> process;
  if (focused && std::holds_alternative<AccessibilityElement>(*focused)) {
    if (auto read = client_.processIdentifier(std::get<AccessibilityElement>(*focused))) process = *read;
  }
  if (!process) {
    focus_.reset();
  } else if (!focus_ || focus_->process != *process) {
    focus_ = Focus{*process, {}, {}};
  }
  return process;
}

void AtspiFocusTracker::onEvent(AtspiEvent* event, void* self) {
  static_cast<AtspiFocusTracker*>(self)->handle(event);
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiFocusTracker::handle(AtspiEvent* event) {
  if (!event || !event->type || !event->source) return;
  const std::string busName = busNameOf(event->source);
  const bool sameApplication = focus_ && (focus_->busName.empty() || focus_->busName == busName);
  if (std::strcmp(event->type, "window:deactivate") == 0) {
    if (sameApplication) focus_.reset();
    return;
  }
  const bool gained = std::strcmp(event->type, "window:activate") == 0 || event->detail1 != 0;
  if (!gained) {
    // A lost focus ends ours only when it is the element we hold (a focus moving inside an
    // application may announce the new element first).
    if (sameApplication && (focus_->path.empty() || focus_->path == pathOf(event->source))) focus_.reset();
    return;
  }
  // Only what the event carries: asking anything here would run inside libatspi's delivery.
  if (busName.empty()) return;
  focus_ = Focus{0, busName, std::strcmp(event->type, "window:activate") == 0 ? std::string() : pathOf(event->source)};
  focusLogger().debug("event=focus_changed");
}

}  // namespace kiv
