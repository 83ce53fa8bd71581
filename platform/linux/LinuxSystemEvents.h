#pragma once
// The system notifications Linux offers the controller: input-source changes from the keyboard
// layout, screen changes from the screen list and, given the main executor, sleep and the end
// of the active user session from the login manager (logind), and the accessibility switch
// from the accessibility bus launcher. Each bus is observed only while someone observes its
// notifications. Screen sleep has no Linux signal, so it is never posted.
#include "common/Executor.h"
#include "platform/KeyboardLayout.h"
#include "platform/ScreenInfo.h"
#include "platform/SystemEvents.h"
#include "platform/linux/AccessibilityStatusEvents.h"
#include "platform/linux/LogindSystemEvents.h"

#include <memory>

namespace kiv {

class LinuxSystemEvents final : public SystemEventCenter {
 public:
  // Both sources emit on the main executor and must outlive this; so must `main`.
  LinuxSystemEvents(KeyboardLayout& keyboard, ScreenInfo& screens, Executor* main = nullptr) {
    layout_ = keyboard.selectionChanged().connect([this] { post(Notification::selectedInputSourceChanged); });
    screens_ = screens.screensChanged.connect([this] { post(Notification::screenParametersChanged); });
    if (main) {
      login_ = std::make_shared<Watch<LogindSystemEvents>>(*main, *this);
      accessibility_ = std::make_shared<Watch<AccessibilityStatusEvents>>(*main, *this);
    }
  }

  Connection observe(Notification notification, std::function<void()> handler) override {
    if (login_ && (notification == Notification::willSleep || notification == Notification::sessionResignedActive)) {
      return observeWhileWatched(login_, notification, std::move(handler));
    }
    if (accessibility_ && notification == Notification::accessibilityStatusChanged) {
      return observeWhileWatched(accessibility_, notification, std::move(handler));
    }
    return SystemEventCenter::observe(notification, std::move(handler));
  }

  bool isObservingLoginManager() const { return login_ && login_->source.isObserving(); }
  bool isObservingAccessibilityStatus() const { return accessibility_ && accessibility_->source.isObserving(); }
  // The accessibility bus's match is in place (tests wait for it before changing the switch).
  bool isListeningToAccessibilityStatus() const { return accessibility_ && accessibility_->source.isListening(); }

 private:
  template <class Source>
  struct Watch {
    Watch(Executor& main, SystemEventCenter& center) : source(main, center) {}
    Source source;
    int observers = 0;
  };
  template <class Source>
  class Observation {
   public:
    explicit Observation(const std::shared_ptr<Watch<Source>>& watch) : watch_(watch) {
      if (watch->observers++ == 0) watch->source.startObserving();
    }
    ~Observation() {
      // Gone already when this object is being destroyed: its source stopped with it.
      if (auto watch = watch_.lock(); watch && --watch->observers == 0) watch->source.stopObserving();
    }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

   private:
    std::weak_ptr<Watch<Source>> watch_;
  };

  // The slot owns the observation: it ends when the connection goes.
  template <class Source>
  Connection observeWhileWatched(const std::shared_ptr<Watch<Source>>& watch, Notification notification,
                                 std::function<void()> handler) {
    auto observation = std::make_shared<Observation<Source>>(watch);
    return SystemEventCenter::observe(notification, [handler = std::move(handler), observation] { handler(); });
  }

  Connection layout_;
  Connection screens_;
  std::shared_ptr<Watch<LogindSystemEvents>> login_;
  std::shared_ptr<Watch<AccessibilityStatusEvents>> accessibility_;
};

}  // namespace kiv
