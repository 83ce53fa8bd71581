#include "KivVoiceInputMethod/KivVoiceInputMethodInsertionEndpoint.h"

#include "KivVoiceInputMethod/KivVoiceInputController.h"

namespace kiv {
namespace {

using Result = KivVoiceInputMethodInsertionEndpoint::SubmissionResult;

bool sameOwner(const std::weak_ptr<KivVoiceInputController>& a, const std::weak_ptr<KivVoiceInputController>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

bool isComposing(const InputSessionClient& client) {
  return client.markedRange().location != InputTextRange::notFound;
}

}  // namespace

KivVoiceInputMethodResponse KivVoiceInputMethodInsertionEndpoint::SubmissionResult::response() const {
  if (std::holds_alternative<AcceptedByInputSession>(value)) return KivVoiceInputMethodResponse::accepted;
  if (std::holds_alternative<MutationOutcomeUnknown>(value)) return KivVoiceInputMethodResponse::ambiguous;
  return KivVoiceInputMethodResponse::blocked;
}

KivVoiceInputMethodInsertionEndpoint::KivVoiceInputMethodInsertionEndpoint(const Workspace& workspace,
                                                                           const SecureEventInput& secureEventInput)
    : workspace_(workspace), secureEventInput_(secureEventInput) {}

void KivVoiceInputMethodInsertionEndpoint::activate(const std::shared_ptr<KivVoiceInputController>& controller) {
  activeController_ = controller;
  activeSessionID_ = Uuid::random();
}

void KivVoiceInputMethodInsertionEndpoint::endSessionOf(const KivVoiceInputController& controller) {
  if (activeController_.lock().get() != &controller) return;  // another controller's session stays
  activeController_.reset();
  activeSessionID_.reset();
}

bool KivVoiceInputMethodInsertionEndpoint::frontmostApplicationMatches(
    const KivVoiceInputMethodInsertRequest& request) const {
  auto frontmost = workspace_.frontmostApplication();
  // Bundle identifiers are compared exactly: one that differs only in letter case is another
  // application.
  return frontmost && frontmost->processIdentifier == request.targetProcessIdentifier &&
         frontmost->bundleIdentifier == request.targetBundleIdentifier;
}

Result KivVoiceInputMethodInsertionEndpoint::submit(const KivVoiceInputMethodInsertRequest& request, BridgeDate now) {
  // First pass. Nothing here records the request, so a refusal leaves it usable while fresh.
  if (secureEventInput_.isEnabled()) return {Result::SecureEventInputEnabled{}};
  if (auto valid = requestGate_.validate(request, now); !valid) return {Result::Rejected{valid.error()}};
  if (!frontmostApplicationMatches(request)) return {Result::TargetApplicationChanged{}};
  std::weak_ptr<KivVoiceInputController> controller = activeController_;
  auto activeController = controller.lock();
  if (!activeController || !activeSessionID_) return {Result::NoActiveInputSession{}};
  const Uuid sessionID = *activeSessionID_;
  auto client = activeController->client();
  activeController.reset();  // the session is held only weakly, as the endpoint holds it
  if (!client) return {Result::NoActiveInputSession{}};
  // A field that takes a password is refused as secure entry is.
  if (client->isSecureField()) return {Result::SecureEventInputEnabled{}};
  if (!client->supportsUnicode()) return {Result::UnicodeUnsupported{}};
  if (isComposing(*client)) return {Result::ActiveComposition{}};

  // Second pass, right after: the first pass's own queries may have let the session move on.
  if (!frontmostApplicationMatches(request)) return {Result::TargetApplicationChanged{}};
  auto current = activeController_.lock();
  if (!current || !sameOwner(controller, activeController_)) return {Result::InputSessionChanged{}};
  if (activeSessionID_ != sessionID) return {Result::InputSessionChanged{}};
  client = current->client();
  if (!client) return {Result::InputSessionChanged{}};
  if (client->isSecureField()) return {Result::SecureEventInputEnabled{}};
  if (!client->supportsUnicode()) return {Result::UnicodeUnsupported{}};
  if (isComposing(*client)) return {Result::ActiveComposition{}};
  if (secureEventInput_.isEnabled()) return {Result::SecureEventInputEnabled{}};

  // Commit: from here the request can never be inserted again, even if the client shows nothing.
  auto insertion = requestGate_.consume(request, now);
  if (!insertion) return {Result::Rejected{insertion.error()}};
  client->insertText(insertion->finalizedText, InputTextRange::none());
  return {Result::AcceptedByInputSession{insertion->requestID}};
}

std::optional<Result> KivVoiceInputMethodInsertionEndpoint::refusalWithoutSession(
    const KivVoiceInputMethodInsertRequest& request, BridgeDate now) {
  // The first pass's own first checks, in its order; submit() makes them again.
  if (secureEventInput_.isEnabled()) return Result{Result::SecureEventInputEnabled{}};
  if (auto valid = requestGate_.validate(request, now); !valid) return Result{Result::Rejected{valid.error()}};
  if (!frontmostApplicationMatches(request)) return Result{Result::TargetApplicationChanged{}};
  return std::nullopt;
}

void KivVoiceInputMethodInsertionEndpoint::submitInInputSession(KivVoiceInputMethodInsertRequest request,
                                                                std::function<BridgeDate()> clock, Completion done) {
  pending_.push_back({std::move(request), std::move(clock), std::move(done)});
  if (!inSession_) startNext();
}

void KivVoiceInputMethodInsertionEndpoint::startNext() {
  while (!pending_.empty() && !inSession_) {
    Pending next = std::move(pending_.front());
    pending_.pop_front();
    if (auto refusal = refusalWithoutSession(next.request, next.clock()); refusal || !server_) {
      next.done(refusal ? *refusal : submit(next.request, next.clock()));
      continue;
    }
    inSession_ = true;
    auto shared = std::make_shared<Pending>(std::move(next));
    server_->beginInsertionSession([this, shared] {
      // Both passes and the commit in this one step: no controller callback comes in between.
      auto result = submit(shared->request, shared->clock());
      if (server_) server_->endInsertionSession();
      inSession_ = false;
      shared->done(result);
      startNext();
    });
  }
}

}  // namespace kiv

