#include "KivVeskVoice/Session/TextInsertionServiceAdapter.h"

namespace kiv {

TextInsertionServiceAdapter::TextInsertionServiceAdapter(TextInsertionService::Environment environment)
    : main_(environment.mainExecutor),
      service_(std::make_shared<std::unique_ptr<TextInsertionService>>(
          std::make_unique<TextInsertionService>(std::move(environment)))) {}

TextInsertionServiceAdapter::TextInsertionServiceAdapter(TextInsertionService::Environment environment,
                                                         Executor& main, Worker worker)
    : main_(main), worker_(worker), service_(std::make_shared<std::unique_ptr<TextInsertionService>>()) {
  // Made there: it sets the messaging time-out of the accessibility service it talks to.
  worker.executor.post([service = service_, environment = std::move(environment)]() mutable {
    *service = std::make_unique<TextInsertionService>(std::move(environment));
  });
}

TextInsertionServiceAdapter::~TextInsertionServiceAdapter() {
  // After whatever was queued before; a question still waiting there ends within its bound.
  if (worker_) worker_->mainCalls.runOn(worker_->executor, [service = service_] { service->reset(); });
}

void TextInsertionServiceAdapter::withService(std::function<void(TextInsertionService&)> work) {
  if (!worker_) return work(**service_);
  worker_->executor.post([service = service_, work = std::move(work)] {
    if (*service) work(**service);
  });
}

void TextInsertionServiceAdapter::answer(std::function<void()> answer) {
  if (!worker_) return answer();
  main_.post(std::move(answer));
}

void TextInsertionServiceAdapter::captureFocusedTarget(CaptureCompletion completion) {
  withService([this, completion = std::move(completion)](TextInsertionService& service) mutable {
    auto snapshot = service.captureFocusedTarget();
    std::expected<TargetHandle, TextInsertionServiceError> captured =
        snapshot ? std::expected<TargetHandle, TextInsertionServiceError>(
                       std::make_shared<const CapturedTarget>(std::move(*snapshot)))
                 : std::unexpected(snapshot.error());
    answer([completion = std::move(completion), captured = std::move(captured)] { completion(captured); });
  });
}

void TextInsertionServiceAdapter::verifyFocusedTarget(const TargetHandle& target, AnswerCompletion completion) {
  withService([this, target, completion = std::move(completion)](TextInsertionService& service) mutable {
    const auto* captured = open(target);
    Answer verified = captured ? service.verifyFocusedTarget(captured->snapshot)
                               : std::unexpected(TextInsertionServiceError::FocusedTargetChanged{});
    answer([completion = std::move(completion), verified] { completion(verified); });
  });
}

TextInsertionServiceAdapter::Answer TextInsertionServiceAdapter::verifyFocusedTargetNow(const TargetHandle& target) {
  const auto* captured = open(target);
  if (!captured) return std::unexpected(TextInsertionServiceError::FocusedTargetChanged{});
  if (!worker_) return (*service_)->verifyFocusedTarget(captured->snapshot);
  // The one wait of the main thread for the worker.
  Answer verified = std::unexpected(TextInsertionServiceError::FocusedTargetChanged{});
  worker_->mainCalls.runOn(worker_->executor, [&] {
    if (*service_) verified = (*service_)->verifyFocusedTarget(captured->snapshot);
  });
  return verified;
}

void TextInsertionServiceAdapter::insert(std::string text, const TargetHandle& target,
                                         InsertionCompletion completion) {
  if (!open(target)) {
    // Not a field this service captured: nothing can be inserted, and the answer still comes
    // from the executor like every other.
    main_.post([completion = std::move(completion)] {
      completion(std::unexpected(TextInsertionServiceError::FocusedTargetChanged{}));
    });
    return;
  }
  withService([this, text = std::move(text), target,
               completion = std::move(completion)](TextInsertionService& service) mutable {
    // Copies of the snapshot share its one-time permit, so this copy cannot insert twice. The
    // service completes on its own executor.
    service.insert(std::move(text), open(target)->snapshot,
                   [this, completion = std::move(completion)](
                       std::expected<InsertionResult, TextInsertionServiceError> result) mutable {
                     answer([completion = std::move(completion), result] { completion(result); });
                   });
  });
}

void TextInsertionServiceAdapter::copyToClipboard(const std::string& text, AnswerCompletion completion) {
  withService([this, text, completion = std::move(completion)](TextInsertionService& service) mutable {
    Answer copied = service.copyToClipboard(text);
    answer([completion = std::move(completion), copied] { completion(copied); });
  });
}

void TextInsertionServiceAdapter::undoLastInsertion(bool keepWhileNothingHasFocus, AnswerCompletion completion) {
  withService([this, keepWhileNothingHasFocus, completion = std::move(completion)](
                  TextInsertionService& service) mutable {
    Answer undone = service.undoLastInsertion(keepWhileNothingHasFocus);
    answer([completion = std::move(completion), undone] { completion(undone); });
  });
}

void TextInsertionServiceAdapter::discardUndo() {
  withService([](TextInsertionService& service) { service.discardUndo(); });
}

}  // namespace kiv
