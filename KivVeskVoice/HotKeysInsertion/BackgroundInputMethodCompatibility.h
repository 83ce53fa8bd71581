#pragma once
// The helper's installation as the main thread sees it. Every operation asks other programs
// (the input-method daemon, the helper over its socket) and may wait on them: a stopped daemon
// or helper would otherwise hold the Settings window. So the service runs on a queue of its
// own, one operation at a time in the order asked, and the main thread keeps the last state it
// was sent; `changed` is emitted there once each operation's answer has arrived.
#include "KivVeskVoice/HotKeysInsertion/InputMethodCompatibilityService.h"
#include "common/Executor.h"
#include "common/SerialQueue.h"

#include <functional>
#include <string>

namespace kiv {

class BackgroundInputMethodCompatibility {
 public:
  using State = InputMethodCompatibilityService::State;

  // The environment's parts are used on the queue's thread only, and must outlive this object.
  BackgroundInputMethodCompatibility(Executor& main, InputMethodCompatibilityService::Environment environment,
                                     std::filesystem::path mainBundleURL, std::filesystem::path homeDirectory);
  // Waits for the operation that is running; answers not yet delivered are dropped.
  ~BackgroundInputMethodCompatibility();

  // The last answer delivered; unavailableInBuild and no message before the first.
  State state() const { return state_; }
  const std::string& detailMessage() const { return detailMessage_; }
  // Whether an operation was asked and its answer has not arrived yet.
  bool isWorking() const { return pending_ > 0; }
  Signal<> changed;

  void refresh();
  // For the helper's starting or ending (see InputMethodCompatibilityService::recheck).
  void recheck();
  void installAndEnable();
  void disable();
  void remove();

  // Blocks until every operation asked so far has run on the queue (its answer is then posted
  // to the main executor, not yet delivered). For tests and shut-down.
  void waitForQueuedWork();

 private:
  void run(void (InputMethodCompatibilityService::*operation)());

  Executor& main_;
  InputMethodCompatibilityService service_;  // touched on the queue only
  State state_ = State::unavailableInBuild;
  std::string detailMessage_;
  int pending_ = 0;
  TaskHandle alive_ = TaskHandle::make();
  SerialQueue queue_{"com.kivvoice.input-compatibility"};  // last: it drains before the service goes
};

}  // namespace kiv
