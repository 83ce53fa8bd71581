#pragma once
// The session controller's insertion service as the application makes it: the real
// TextInsertionService, owned here, behind the controller's own interface. A captured field
// travels through the controller as an opaque target that only this adapter opens.
//
// With a worker, the service lives on the worker's thread: every question to another
// application waits there, never on the main thread, and each answer comes back to the main
// executor. The service's own executor is then the worker (its waits and the paste's keys are
// timed there), and whatever it uses must be usable from that thread. Without one, the service
// runs on the main thread and answers before the call returns.
#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "KivVeskVoice/Session/VoiceSessionServices.h"
#include "common/MainThreadCalls.h"

#include <memory>
#include <string>
#include <utility>

namespace kiv {

class TextInsertionServiceAdapter final : public VoiceTextInsertion {
 public:
  struct Worker {
    // Runs the service; `environment.mainExecutor` must be this same executor.
    Executor& executor;
    // The main thread's calls the service's surroundings make from the worker; the main
    // thread's own waits for the worker run them meanwhile.
    MainThreadCalls& mainCalls;
  };

  explicit TextInsertionServiceAdapter(TextInsertionService::Environment environment);
  TextInsertionServiceAdapter(TextInsertionService::Environment environment, Executor& main, Worker worker);
  // With a worker, waits for the service to end there.
  ~TextInsertionServiceAdapter() override;
  TextInsertionServiceAdapter(const TextInsertionServiceAdapter&) = delete;
  TextInsertionServiceAdapter& operator=(const TextInsertionServiceAdapter&) = delete;

  void captureFocusedTarget(CaptureCompletion completion) override;
  void verifyFocusedTarget(const TargetHandle& target, AnswerCompletion completion) override;
  Answer verifyFocusedTargetNow(const TargetHandle& target) override;
  void insert(std::string text, const TargetHandle& target, InsertionCompletion completion) override;
  void copyToClipboard(const std::string& text, AnswerCompletion completion) override;
  void undoLastInsertion(bool keepWhileNothingHasFocus, AnswerCompletion completion) override;
  void discardUndo() override;

 private:
  struct CapturedTarget final : Target {
    explicit CapturedTarget(TextInsertionService::FocusedTargetSnapshot s) : snapshot(std::move(s)) {}
    TextInsertionService::FocusedTargetSnapshot snapshot;
  };
  static const CapturedTarget* open(const TargetHandle& target) {
    return dynamic_cast<const CapturedTarget*>(target.get());
  }
  // Runs `work` with the service on its thread: at once without a worker.
  void withService(std::function<void(TextInsertionService&)> work);
  // Hands `answer` to the main executor: at once without a worker.
  void answer(std::function<void()> answer);

  Executor& main_;
  std::optional<Worker> worker_;
  // Made, used and destroyed only on the service's thread.
  std::shared_ptr<std::unique_ptr<TextInsertionService>> service_;
};

}  // namespace kiv
