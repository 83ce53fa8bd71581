#pragma once
// The selected-text reader the coordinator uses: the service's two steps run on the thread the
// accessibility service is asked on, one after another in the order asked, and their answers
// come back to the main executor, which never waits for the other application.
#include "KivVeskVoice/ConductorOrchestration/ConductorSelectedTextContextReading.h"
#include "KivVeskVoice/ConductorOrchestration/SelectedText/ConductorSelectedTextContextService.h"
#include "common/Executor.h"

#include <functional>
#include <memory>

namespace kiv {

class ConductorSelectedTextContextOnThread final : public ConductorSelectedTextContextReading {
 public:
  // `thread` runs the service's work in the order it was posted (none: the main executor asks
  // at once, as with a simulated desktop); both executors must outlive the work posted to them.
  // The service lives until the last work queued for it has run or been dropped.
  ConductorSelectedTextContextOnThread(std::unique_ptr<ConductorSelectedTextContextService> service, Executor* thread,
                                       Executor& main)
      : service_(std::move(service)), thread_(thread), main_(main) {}

  void captureFocusedSelectionTarget(CaptureCompletion completion) override {
    ask<std::expected<void, ConductorSelectedTextContextError>>(
        [](ConductorSelectedTextContextService& s) { return s.captureFocusedSelectionTarget(); },
        std::move(completion));
  }
  void consumeSelectedText(TextCompletion completion) override {
    ask<std::expected<std::string, ConductorSelectedTextContextError>>(
        [](ConductorSelectedTextContextService& s) { return s.consumeSelectedText(); }, std::move(completion));
  }
  void clearCapturedTarget() override {
    if (!thread_) return service_->clearCapturedTarget();
    thread_->post([service = service_] { service->clearCapturedTarget(); });
  }

 private:
  template <class T>
  void ask(std::function<T(ConductorSelectedTextContextService&)> question, std::function<void(T)> completion) {
    if (!thread_) return completion(question(*service_));
    thread_->post([service = service_, main = &main_, alive = std::weak_ptr<int>(alive_),
                   question = std::move(question), completion = std::move(completion)]() mutable {
      T answer = question(*service);
      main->post([alive = std::move(alive), completion = std::move(completion), answer = std::move(answer)]() mutable {
        if (!alive.expired()) completion(std::move(answer));
      });
    });
  }

  std::shared_ptr<ConductorSelectedTextContextService> service_;
  Executor* thread_;
  Executor& main_;
  // Answers arriving after the reader has gone are dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kiv
