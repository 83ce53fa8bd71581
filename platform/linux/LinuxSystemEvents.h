#pragma once
// The system notifications Linux offers the controller: input-source changes from the keyboard
// layout, screen changes from the screen list and, given the main executor, sleep and the end
// of the active user session from the login manager (logind). The login manager is observed
// only while someone observes those two. Screen sleep has no Linux signal, so it is never
// posted.
#include "common/Executor.h"
#include "platform/KeyboardLayout.h"
#include "platform/ScreenInfo.h"
#include "platform/SystemEvents.h"
#include "platform/linux/LogindSystemEvents.h"

#include <memory>

namespace kiv {

class LinuxSystemEvents final : public SystemEventCenter {
 public:
  // Both sources emit on the main executor and must outlive this; so must `main`.
  LinuxSystemEvents(KeyboardLayout& keyboard, ScreenInfo& screens, Executor* main = nullptr) {
    layout_ = keyboard.selectionChanged().connect([this] { post(Notification::selectedInputSourceChanged); });
    screens_ = screens.screensChanged.connect([this] { post(Notification::screenParametersChanged); });
    if (main) login_ = std::make_shared<LoginWatch>(*main, *this);
  }

  Connection observe(Notification notification, std::function<void()> handler) override {
    if (!login_ || (notification != Notification::willSleep && notification != Notification::sessionResignedActive)) {
      return SystemEventCenter::observe(notification, std::move(handler));
    }
    // The slot owns the observation: it ends when the connection goes.
    auto observation = std::make_shared<LoginObservation>(login_);
    return SystemEventCenter::observe(notification,
                                      [handler = std::move(handler), observation] { handler(); });
  }

  bool isObservingLoginManager() const { return login_ && login_->source.isObserving(); }

 private:
  struct LoginWatch {
    LoginWatch(Executor& main, SystemEventCenter& center) : source(main, center) {}
    LogindSystemEvents source;
    int observers = 0;
  };
  class LoginObservation {
   public:
    explicit LoginObservation(const std::shared_ptr<LoginWatch>& watch) : watch_(watch) {
      if (watch->observers++ == 0) watch->source.startObserving();
    }
    ~LoginObservation() {
      // Gone already when this object is being destroyed: its source stopped with it.
      if (auto watch = watch_.lock(); watch && --watch->observers == 0) watch->source.stopObserving();
    }
    LoginObservation(const LoginObservation&) = delete;
    LoginObservation& operator=(const LoginObservation&) = delete;

   private:
    std::weak_ptr<LoginWatch> watch_;
  };

  Connection layout_;
  Connection screens_;
  std::shared_ptr<LoginWatch> login_;
};

}  // namespace kiv
