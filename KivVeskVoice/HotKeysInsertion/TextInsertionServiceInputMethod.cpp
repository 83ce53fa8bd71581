// The input-method route: the text goes to our own helper over the authenticated bridge, which
// inserts it through the target's active input session. The target is checked twice before the
// one request is sent; the blocking submission runs on its own queue and its answer comes back
// to the main executor. "blocked" means the helper cannot have inserted anything, so a guarded
// paste follows; any other answer means the text may be in the field, and nothing follows.
#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceSteps.h"

namespace kiv {

using namespace insertion_steps;
using Snapshot = TextInsertionService::FocusedTargetSnapshot;

void TextInsertionService::insertUsingInputMethod(const std::string& text, const Snapshot& snapshot,
                                                  const AccessibilityOperationBudget& budget,
                                                  InsertionCompletion completion) {
  if (!snapshot.inputMethodBundleIdentifier || env_.secureEventInput.isEnabled()) {
    return complete(std::move(completion), fail(Error::SelectedTextInsertionUnsupported{}));
  }
  auto submit = env_.inputMethod.makeClient();
  if (!submit) {
    // A terminal was captured for the helper only because nothing can paste there.
    if (snapshot.terminal) return complete(std::move(completion), fail(Error::SelectedTextInsertionUnsupported{}));
    // No helper we could vouch for: paste instead, on a budget of its own.
    return insertUsingCompatibilityPaste(text, snapshot, accessibility_.makeBudget(), std::move(completion));
  }
  auto request = prepareInputMethodRequest(text, snapshot, budget);
  if (!request) return complete(std::move(completion), std::unexpected(request.error()));
  submitToInputMethod(std::move(*submit), std::move(*request), snapshot, std::move(completion));
}

TextInsertionService::Result<KivVoiceInputMethodInsertRequest> TextInsertionService::prepareInputMethodRequest(
    const std::string& text, const Snapshot& snapshot, const AccessibilityOperationBudget& budget) {
  auto element = validateCurrentInputMethodTarget(snapshot, budget);
  if (!element) return std::unexpected(element.error());
  KIV_STEP(accessibility_.requireNonSecureTarget(*element, budget));
  if (env_.secureEventInput.isEnabled()) return changed();
  auto again = validateCurrentInputMethodTarget(snapshot, budget);
  if (!again) return std::unexpected(again.error());
  if (!same(*again, *element)) return changed();

  KivVoiceInputMethodInsertRequest request;
  request.protocolVersion = KivVoiceInputMethodInsertRequest::currentProtocolVersion;
  request.requestID = Uuid::random();
  request.targetProcessIdentifier = snapshot.processIdentifier;
  request.targetBundleIdentifier = *snapshot.inputMethodBundleIdentifier;
  request.issuedAt = env_.inputMethod.now();
  request.expiresAt = request.issuedAt + inputMethodRequestLifetime;
  request.finalizedText = text;
  return request;
}

void TextInsertionService::submitToInputMethod(InputMethodBridge::Submit submit,
                                               KivVoiceInputMethodInsertRequest request, Snapshot snapshot,
                                               InsertionCompletion completion) {
  if (!inputMethodQueue_) inputMethodQueue_ = std::make_unique<SerialQueue>("TextInsertion.inputMethod");
  auto work = [submit = std::move(submit), request, now = env_.inputMethod.now] { return submit(request, now()); };
  inputMethodQueue_->async(
      env_.mainExecutor, std::move(work),
      [weak = std::weak_ptr<TextInsertionService*>(self_), text = request.finalizedText, snapshot = std::move(snapshot),
       completion = std::move(completion)](KivVoiceInputMethodResponse response) mutable {
        auto self = weak.lock();
        if (!self) return;
        TextInsertionService& service = **self;
        if (response == KivVoiceInputMethodResponse::blocked && snapshot.terminal) {
          // Nothing reached the terminal, and no paste could (see the capture).
          TextInsertionAccessibility::logger().info("Input-method helper refused the terminal insertion");
          return service.complete(std::move(completion), fail(Error::SelectedTextInsertionUnsupported{}));
        }
        if (response == KivVoiceInputMethodResponse::blocked) {
          // Nothing reached the field; the paste route takes the permit from here.
          TextInsertionAccessibility::logger().info("Input-method helper refused the insertion; pasting instead");
          return service.insertUsingCompatibilityPaste(text, snapshot, service.accessibility_.makeBudget(),
                                                       std::move(completion));
        }
        // Accepted or ambiguous: the text may be in the field, so it is never inserted again.
        snapshot.permit->consume();
        const bool ambiguous = response == KivVoiceInputMethodResponse::ambiguous;
        TextInsertionAccessibility::logger().info(ambiguous ? "Input-method helper stopped answering after the request"
                                                            : "Submitted one authenticated input-method insertion");
        service.complete(std::move(completion), InsertionResult{.deliveryVerified = false, .exactUndoAvailable = false, .mayNotHaveArrived = ambiguous});
      });
}

}  // namespace kiv
