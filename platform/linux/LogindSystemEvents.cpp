#include "platform/linux/LogindSystemEvents.h"

#include "common/Logger.h"

#include "platform/linux/BusObserverRun.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

// What the main executor and the observing thread share for one run.
struct LogindSystemEvents::Run final : BusObserverRun {
  using BusObserverRun::BusObserverRun;

  void requestRelease(std::uint64_t sleep) {
    {
      std::lock_guard lock(mutex);
      releases.push_back(sleep);
    }
    wake();
  }
  void requestStop() override {
    {
      std::lock_guard lock(mutex);
      stopRequested = true;
    }
    wake();
  }

  // Read at the start, on the main thread: the environment is not read from the thread.
  std::string sessionId;
  std::mutex mutex;
  bool stopRequested = false;
  // Sleeps whose handlers ran, so their inhibitors may go.
  std::vector<std::uint64_t> releases;
};

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

const Logger& logindLogger() {
  static const Logger log("SystemEvents");
  return log;
}

using Notification = SystemEvents::Notification;

// The observing thread's state: the connection, the matches and the inhibitors live and die
// on that thread.
class LoginObserver {
 public:
  explicit LoginObserver(std::shared_ptr<LogindSystemEvents::Run> run) : run_(std::move(run)) {}
  ~LoginObserver() {
    // Closing the connection drops its matches and pending calls with it.
    sd_bus_flush_close_unref(bus_);
    if (held_ >= 0) close(held_);
    for (const auto& [sleep, fd] : awaitingRelease_) close(fd);
  }
  LoginObserver(const LoginObserver&) = delete;
  LoginObserver& operator=(const LoginObserver&) = delete;

  void run() {
    if (sd_bus_open_system(&bus_) < 0) {
      bus_ = nullptr;
      logindLogger().notice("event=login_manager_unavailable reason=no_system_bus");
      return;
    }
    // Only the name's owner can match: the bus routes no one else's signal to us.
    if (sd_bus_match_signal_async(bus_, nullptr, kLogin, kManagerPath, kManager, "PrepareForSleep",
                                  &LoginObserver::onPrepareForSleep, nullptr, this) < 0) {
      logindLogger().notice("event=login_manager_unavailable reason=no_match");
      return;
    }
    lookUpSession(!run_->sessionId.empty());
    while (!finished_) {
      const int processed = sd_bus_process(bus_, nullptr);
      if (processed < 0) {
        logindLogger().notice("event=login_manager_unavailable reason=connection_lost");
        return;
      }
      if (processed > 0) continue;
      if (takeRequests()) return;
      if (!finished_) run_->waitForBus(bus_);
    }
  }

 private:
  template <class F>
  void postToMain(F body) {
    run_->main.post([run = run_, body = std::move(body)] {
      if (run->active) body(*run);
    });
  }

  // True when asked to stop.
  bool takeRequests() {
    std::vector<std::uint64_t> releases;
    {
      std::lock_guard lock(run_->mutex);
      if (run_->stopRequested) return true;
      releases.swap(run_->releases);
    }
    for (std::uint64_t sleep : releases) {
      if (auto it = awaitingRelease_.find(sleep); it != awaitingRelease_.end()) {
        close(it->second);
        awaitingRelease_.erase(it);
      }
    }
    return false;
  }

  // The session by its identifier when one was given, else (or when that one is unknown) by
  // this process.
  void lookUpSession(bool byIdentifier) {
    lookingUpByIdentifier_ = byIdentifier;
    const int r = byIdentifier
                      ? sd_bus_call_method_async(bus_, nullptr, kLogin, kManagerPath, kManager, "GetSession",
                                                 &LoginObserver::onSession, this, "s", run_->sessionId.c_str())
                      : sd_bus_call_method_async(bus_, nullptr, kLogin, kManagerPath, kManager, "GetSessionByPID",
                                                 &LoginObserver::onSession, this, "u", std::uint32_t(getpid()));
    if (r < 0) {
      logindLogger().notice("event=login_manager_unavailable reason=call_failed");
      finished_ = true;
    }
  }

  static int onSession(sd_bus_message* reply, void* self, sd_bus_error*) {
    static_cast<LoginObserver*>(self)->session(reply);
    return 0;
  }
  void session(sd_bus_message* reply) {
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
      const bool unknownSession = sd_bus_error_has_name(error, "org.freedesktop.login1.NoSuchSession") ||
                                  sd_bus_error_has_name(error, "org.freedesktop.login1.NoSessionForPID");
      if (!unknownSession) {
        // Nobody serves the login manager here (a container, CI): nothing will ever come.
        logindLogger().notice("event=login_manager_unavailable reason=%s", error->name);
        finished_ = true;
        return;
      }
      if (lookingUpByIdentifier_) return lookUpSession(false);
      logindLogger().notice("event=login_session_unknown");
      return takeInhibitor();
    }
    const char* path = nullptr;
    if (sd_bus_message_read(reply, "o", &path) < 0) {
      logindLogger().notice("event=login_session_unknown reason=malformed_reply");
      return takeInhibitor();
    }
    // An object path holds only letters, digits, '_' and '/', so it cannot leave its quotes.
    const std::string rule = std::string("type='signal',sender='") + kLogin + "',path='" + path +
                             "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='" +
                             kSession + "'";
    if (sd_bus_add_match_async(bus_, nullptr, rule.c_str(), &LoginObserver::onPropertiesChanged, nullptr, this) < 0) {
      logindLogger().notice("event=login_session_unobserved");
    }
    // Asked after the matches, so that once logind sees this call every match is in place.
    takeInhibitor();
  }

  void takeInhibitor() {
    if (inhibitorRequested_ || held_ >= 0) return;
    const int r = sd_bus_call_method_async(bus_, nullptr, kLogin, kManagerPath, kManager, "Inhibit",
                                           &LoginObserver::onInhibitor, this, "ssss", "sleep", "KivVoice",
                                           "Erasing voice data that was not delivered", "delay");
    if (r < 0) return inhibitorFailed("call_failed");
    inhibitorRequested_ = true;
  }

  void inhibitorFailed(const char* reason) {
    if (inhibitorFailureLogged_) return;
    inhibitorFailureLogged_ = true;
    logindLogger().notice("event=sleep_inhibitor_unavailable reason=%s", reason);
  }

  static int onInhibitor(sd_bus_message* reply, void* self, sd_bus_error*) {
    static_cast<LoginObserver*>(self)->inhibitor(reply);
    return 0;
  }
  void inhibitor(sd_bus_message* reply) {
    inhibitorRequested_ = false;
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) return inhibitorFailed(error->name);
    int fd = -1;
    if (sd_bus_message_read(reply, "h", &fd) < 0) return inhibitorFailed("malformed_reply");
    // The message owns its descriptor; ours is a copy.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return inhibitorFailed("descriptor");
    if (preparingForSleep_ || held_ >= 0) {
      // Granted only after the sleep began: holding it would just delay that sleep.
      close(own);
      return;
    }
    held_ = own;
  }

  static int onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
    static_cast<LoginObserver*>(self)->prepareForSleep(message);
    return 0;
  }
  void prepareForSleep(sd_bus_message* message) {
    int start = 0;
    if (sd_bus_message_has_signature(message, "b") <= 0 || sd_bus_message_read(message, "b", &start) < 0) {
      logindLogger().notice("event=login_signal_ignored signal=PrepareForSleep reason=malformed");
      return;
    }
    if (!start) {
      preparingForSleep_ = false;
      return takeInhibitor();
    }
    preparingForSleep_ = true;
    const std::uint64_t sleep = ++sleeps_;
    const bool inhibited = held_ >= 0;
    if (inhibited) {
      awaitingRelease_[sleep] = held_;
      held_ = -1;
    }
    // The inhibitor goes only after the handlers ran: they erase before the machine sleeps.
    postToMain([sleep, inhibited](LogindSystemEvents::Run& run) {
      run.center.post(Notification::willSleep);
      if (inhibited) run.requestRelease(sleep);
    });
  }

  static int onPropertiesChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    static_cast<LoginObserver*>(self)->propertiesChanged(message);
    return 0;
  }
  void propertiesChanged(sd_bus_message* message) {
    const ActiveChange change = readActive(message);
    if (change == ActiveChange::malformed) {
      logindLogger().notice("event=login_signal_ignored signal=PropertiesChanged reason=malformed");
      return;
    }
    if (change == ActiveChange::none) return;
    const bool now = change == ActiveChange::active;
    // A repeated "not active" is still the same resignation.
    if (!now && lastActive_ != false) {
      postToMain([](LogindSystemEvents::Run& run) { run.center.post(Notification::sessionResignedActive); });
    }
    lastActive_ = now;
  }

  enum class ActiveChange { malformed, none, active, inactive };
  // What the change says of the session's `Active`.
  static ActiveChange readActive(sd_bus_message* message) {
    const char* interface = nullptr;
    if (sd_bus_message_has_signature(message, "sa{sv}as") <= 0 || sd_bus_message_read(message, "s", &interface) < 0)
      return ActiveChange::malformed;
    if (std::strcmp(interface, kSession) != 0) return ActiveChange::none;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return ActiveChange::malformed;
    ActiveChange change = ActiveChange::none;
    int r = 0;
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
      const char* name = nullptr;
      if (sd_bus_message_read(message, "s", &name) < 0) return ActiveChange::malformed;
      if (std::strcmp(name, "Active") == 0) {
        int value = 0;
        if (sd_bus_message_enter_container(message, 'v', "b") <= 0 || sd_bus_message_read(message, "b", &value) < 0 ||
            sd_bus_message_exit_container(message) < 0)
          return ActiveChange::malformed;
        change = value ? ActiveChange::active : ActiveChange::inactive;
      } else if (sd_bus_message_skip(message, "v") < 0) {
        return ActiveChange::malformed;
      }
      if (sd_bus_message_exit_container(message) < 0) return ActiveChange::malformed;
    }
    return r < 0 ? ActiveChange::malformed : change;
  }

  std::shared_ptr<LogindSystemEvents::Run> run_;
  sd_bus* bus_ = nullptr;
  bool finished_ = false;
  bool lookingUpByIdentifier_ = false;
  bool inhibitorRequested_ = false;
  bool inhibitorFailureLogged_ = false;
  bool preparingForSleep_ = false;
  int held_ = -1;
  std::uint64_t sleeps_ = 0;
  std::map<std::uint64_t, int> awaitingRelease_;
  std::optional<bool> lastActive_;
};

}  // namespace

LogindSystemEvents::LogindSystemEvents(Executor& main, SystemEventCenter& center) : main_(main), center_(center) {}

LogindSystemEvents::~LogindSystemEvents() { stopObserving(); }

void LogindSystemEvents::startObserving() {
  if (run_) return;
  auto run = std::make_shared<Run>(main_, center_);
  if (const char* id = std::getenv("XDG_SESSION_ID")) run->sessionId = id;
  if (!run->start([run] { LoginObserver(run).run(); })) {
    logindLogger().notice("event=login_manager_unavailable reason=no_event_descriptor");
    return;
  }
  run_ = std::move(run);
}

void LogindSystemEvents::stopObserving() {
  if (!run_) return;
  run_->stop();
  run_.reset();
}

}  // namespace kiv
