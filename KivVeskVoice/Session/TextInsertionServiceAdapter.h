#pragma once
// The session controller's insertion service as the application makes it: the real
// TextInsertionService, owned here, behind the controller's own interface. A captured field
// travels through the controller as an opaque target that only this adapter opens.
#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "KivVeskVoice/Session/VoiceSessionServices.h"

#include <memory>
#include <string>
#include <utility>

namespace kiv {

class TextInsertionServiceAdapter final : public VoiceTextInsertion {
 public:
  explicit TextInsertionServiceAdapter(TextInsertionService::Environment environment)
      : executor_(environment.mainExecutor), service_(std::move(environment)) {}

  TextInsertionService& service() { return service_; }

  std::expected<TargetHandle, TextInsertionServiceError> captureFocusedTarget() override {
    auto snapshot = service_.captureFocusedTarget();
    if (!snapshot) return std::unexpected(snapshot.error());
    return std::make_shared<const CapturedTarget>(std::move(*snapshot));
  }

  std::expected<void, TextInsertionServiceError> verifyFocusedTarget(const TargetHandle& target) override {
    const auto* captured = open(target);
    if (!captured) return std::unexpected(TextInsertionServiceError::FocusedTargetChanged{});
    return service_.verifyFocusedTarget(captured->snapshot);
  }

  void insert(std::string text, const TargetHandle& target, InsertionCompletion completion) override {
    const auto* captured = open(target);
    if (!captured) {
      // Not a field this service captured: nothing can be inserted, and the answer still comes
      // from the executor like every other.
      executor_.post([completion = std::move(completion)] {
        completion(std::unexpected(TextInsertionServiceError::FocusedTargetChanged{}));
      });
      return;
    }
    // Copies of the snapshot share its one-time permit, so this copy cannot insert twice.
    service_.insert(std::move(text), captured->snapshot, std::move(completion));
  }

  std::expected<void, TextInsertionServiceError> copyToClipboard(const std::string& text) override {
    return service_.copyToClipboard(text);
  }
  std::expected<void, TextInsertionServiceError> undoLastInsertion(bool keepWhileNothingHasFocus) override {
    return service_.undoLastInsertion(keepWhileNothingHasFocus);
  }
  void discardUndo() override { service_.discardUndo(); }

 private:
  struct CapturedTarget final : Target {
    explicit CapturedTarget(TextInsertionService::FocusedTargetSnapshot s) : snapshot(std::move(s)) {}
    TextInsertionService::FocusedTargetSnapshot snapshot;
  };
  static const CapturedTarget* open(const TargetHandle& target) {
    return dynamic_cast<const CapturedTarget*>(target.get());
  }

  Executor& executor_;
  TextInsertionService service_;
};

}  // namespace kiv
