#pragma once
// The keys that reach the one-instance channel, read, checked and answered on a thread of the
// channel's own: a connection that sends nothing, a sender that drips its message or one that
// is too starved to give its go-ahead holds that thread for a bounded time and never the main
// thread. A key is applied only while its sender still waits for it and gives the go-ahead;
// one whose sender has gone, whose stamp no sender can have made (ahead of the program's clock,
// or older than the sender's patience) or that the relay finds out of order is dropped, logged,
// and (where the sender still listens) answered with the reason. The main thread only receives
// complete, confirmed keys, in the order they were confirmed.
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationInstanceChannel.h"
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyCommand.h"
#include "common/Executor.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv {

// Checks `command` against `relay` and confirms it with its sender through `answer`; true when
// the sender confirmed it, and then it is recorded in the relay's order. Waits for the sender (up
// to its confirmation patience): never on the main thread.
bool takeKeyRequest(const ApplicationKeyCommand& command, ApplicationInstanceChannel::KeyAnswer& answer,
                    ApplicationKeyRelay& relay);
// The same for each of `requests`' keys in order; each confirmed key is handed to `confirmed`.
void takeKeyRequests(ApplicationInstanceChannel::Requests& requests, ApplicationKeyRelay& relay,
                     const std::function<void(const ApplicationKeyCommand&)>& confirmed);

class ApplicationKeyIntake {
 public:
  // What came since the last delivery.
  struct Delivery {
    int reopen = 0;
    std::size_t received = 0;                 // keys that came, applied or not
    std::vector<ApplicationKeyCommand> keys;  // confirmed, to apply in this order
  };

  // Serves `channel` (primary) on a thread of its own until destroyed; `deliver` runs on
  // `main`'s thread with what came, soon after it came.
  ApplicationKeyIntake(ApplicationInstanceChannel& channel, ApplicationKeyRelay& relay, Executor& main,
                       std::function<void(Delivery)> deliver);
  ~ApplicationKeyIntake();
  ApplicationKeyIntake(const ApplicationKeyIntake&) = delete;
  ApplicationKeyIntake& operator=(const ApplicationKeyIntake&) = delete;

  // On the main thread: delivers at once what the channel's thread confirmed and the main
  // thread has not had yet (the hold check takes the repeats that queued up first).
  void deliverWaiting();

 private:
  struct Inbox {
    std::mutex mutex;
    Delivery waiting;
    std::function<void(Delivery)> deliver;  // the main thread's only
  };
  static void deliverFrom(Inbox& inbox);
  void run();
  void hand(const std::function<void(Delivery&)>& add);

  ApplicationInstanceChannel& channel_;
  ApplicationKeyRelay& relay_;
  Executor& main_;
  std::shared_ptr<Inbox> inbox_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace kiv
