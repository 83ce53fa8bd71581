#include "KivVeskVoice/HotKeysInsertion/BackgroundInputMethodCompatibility.h"

#include <future>

namespace kiv {

BackgroundInputMethodCompatibility::BackgroundInputMethodCompatibility(
    Executor& main, InputMethodCompatibilityService::Environment environment, std::filesystem::path mainBundleURL,
    std::filesystem::path homeDirectory)
    : main_(main), service_(std::move(environment), std::move(mainBundleURL), std::move(homeDirectory)) {}

BackgroundInputMethodCompatibility::~BackgroundInputMethodCompatibility() { alive_.cancel(); }

void BackgroundInputMethodCompatibility::refresh() { run(&InputMethodCompatibilityService::refresh); }
void BackgroundInputMethodCompatibility::recheck() { run(&InputMethodCompatibilityService::recheck); }
void BackgroundInputMethodCompatibility::installAndEnable() {
  run(&InputMethodCompatibilityService::installAndEnable);
}
void BackgroundInputMethodCompatibility::disable() { run(&InputMethodCompatibilityService::disable); }
void BackgroundInputMethodCompatibility::remove() { run(&InputMethodCompatibilityService::remove); }

void BackgroundInputMethodCompatibility::run(void (InputMethodCompatibilityService::*operation)()) {
  ++pending_;
  queue_.async([this, operation, alive = alive_] {
    if (alive.isCancelled()) return;
    (service_.*operation)();
    main_.post([this, alive, state = service_.state(), message = service_.detailMessage()]() mutable {
      if (alive.isCancelled()) return;
      --pending_;
      state_ = state;
      detailMessage_ = std::move(message);
      changed.emit();
    });
  });
}

void BackgroundInputMethodCompatibility::waitForQueuedWork() {
  std::promise<void> done;
  queue_.async([&done] { done.set_value(); });
  done.get_future().wait();
}

}  // namespace kiv
