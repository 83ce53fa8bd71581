#include "platform/linux/AccessibilityStatusEvents.h"

#include "common/Logger.h"

#include "platform/linux/BusObserverRun.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace kiv {

struct AccessibilityStatusEvents::Run final : BusObserverRun {
  using BusObserverRun::BusObserverRun;
  void requestStop() override {
    stopRequested = true;
    wake();
  }

  std::atomic<bool> stopRequested{false};
  std::atomic<bool> listening{false};
};

namespace {

const Logger& accessibilityStatusLogger() {
  static const Logger log("SystemEvents");
  return log;
}

// Only the launcher's own signals reach the match: the bus routes no one else's under its name.
int onPropertiesChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
  const auto run = *static_cast<std::shared_ptr<AccessibilityStatusEvents::Run>*>(userdata);
  const char* interface = nullptr;
  if (sd_bus_message_read(message, "s", &interface) < 0 || std::strcmp(interface, "org.a11y.Status") != 0) return 0;
  // The posted work keeps the run alive and checks it: a stopped run posts nothing.
  run->main.post([run] {
    if (run->active) run->center.post(SystemEvents::Notification::accessibilityStatusChanged);
  });
  return 0;
}

void observe(std::shared_ptr<AccessibilityStatusEvents::Run> shared) {
  auto& run = *shared;
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    accessibilityStatusLogger().notice("event=accessibility_status_unavailable reason=no_session_bus");
    return;
  }
  // Adding the match waits for the bus; a bus that does not answer must not hold up stopObserving().
  sd_bus_set_method_call_timeout(bus, 2'000'000);
  if (sd_bus_match_signal(bus, nullptr, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                          "PropertiesChanged", onPropertiesChanged, &shared) < 0) {
    accessibilityStatusLogger().notice("event=accessibility_status_unavailable reason=no_match");
    sd_bus_flush_close_unref(bus);
    return;
  }
  run.listening = true;
  while (!run.stopRequested) {
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) {
      accessibilityStatusLogger().notice("event=accessibility_status_unavailable reason=connection_lost");
      break;
    }
    if (processed > 0) continue;
    run.waitForBus(bus);
  }
  run.listening = false;
  sd_bus_flush_close_unref(bus);
}

}  // namespace

AccessibilityStatusEvents::AccessibilityStatusEvents(Executor& main, SystemEventCenter& center)
    : main_(main), center_(center) {}

AccessibilityStatusEvents::~AccessibilityStatusEvents() { stopObserving(); }

bool AccessibilityStatusEvents::isListening() const { return run_ && run_->listening; }

void AccessibilityStatusEvents::startObserving() {
  if (run_) return;
  auto run = std::make_shared<Run>(main_, center_);
  if (!run->start([run] { observe(run); })) {
    accessibilityStatusLogger().notice("event=accessibility_status_unavailable reason=no_event_descriptor");
    return;
  }
  run_ = std::move(run);
}

void AccessibilityStatusEvents::stopObserving() {
  if (!run_) return;
  run_->stop();
  run_.reset();
}

}  // namespace kiv
