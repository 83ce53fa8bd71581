#pragma once
// Where a request from the application becomes text in another application's field. The
// endpoint knows which input controller is active (each activation gets a fresh session
// identifier); a request is checked against that session, the frontmost application and
// secure keyboard entry in two passes with nothing in between, consumed once through the
// request gate, and only then inserted. Main thread only.
#include "inputbridge/KivVoiceInputMethodInsertRequest.h"
#include "inputbridge/KivVoiceInputMethodRequestGate.h"
#include "inputbridge/KivVoiceInputMethodResponse.h"
#include "platform/InputMethodServer.h"
#include "platform/SecureEventInput.h"
#include "platform/Workspace.h"

#include "common/Uuid.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

namespace kiv {

class KivVoiceInputController;

class KivVoiceInputMethodInsertionEndpoint {
 public:
  struct SubmissionResult {
    // The text was handed to the active input session.
    struct AcceptedByInputSession {
      Uuid requestID;
      friend bool operator==(const AcceptedByInputSession&, const AcceptedByInputSession&) = default;
    };
    // The request gate refused the request.
    struct Rejected {
      KivVoiceInputMethodRequestError error;
      friend bool operator==(const Rejected&, const Rejected&) = default;
    };
    // The text may or may not have been inserted; submit() never gives it.
    struct MutationOutcomeUnknown {
      friend bool operator==(const MutationOutcomeUnknown&, const MutationOutcomeUnknown&) = default;
    };
    struct NoActiveInputSession {
      friend bool operator==(const NoActiveInputSession&, const NoActiveInputSession&) = default;
    };
    struct InputSessionChanged {
      friend bool operator==(const InputSessionChanged&, const InputSessionChanged&) = default;
    };
    struct TargetApplicationChanged {
      friend bool operator==(const TargetApplicationChanged&, const TargetApplicationChanged&) = default;
    };
    struct SecureEventInputEnabled {
      friend bool operator==(const SecureEventInputEnabled&, const SecureEventInputEnabled&) = default;
    };
    struct ActiveComposition {
      friend bool operator==(const ActiveComposition&, const ActiveComposition&) = default;
    };
    struct UnicodeUnsupported {
      friend bool operator==(const UnicodeUnsupported&, const UnicodeUnsupported&) = default;
    };

    std::variant<AcceptedByInputSession, Rejected, MutationOutcomeUnknown, NoActiveInputSession,
                 InputSessionChanged, TargetApplicationChanged, SecureEventInputEnabled, ActiveComposition,
                 UnicodeUnsupported>
        value;

    friend bool operator==(const SubmissionResult&, const SubmissionResult&) = default;
    // "accepted" only for an accepted request, "ambiguous" when the outcome is unknown,
    // "blocked" for every refusal.
    KivVoiceInputMethodResponse response() const;
  };

  // Both services must outlive the endpoint.
  KivVoiceInputMethodInsertionEndpoint(const Workspace& workspace, const SecureEventInput& secureEventInput);

  // `now` is when the main thread took the request up; it serves both validation and consumption.
  SubmissionResult submit(const KivVoiceInputMethodInsertRequest& request, BridgeDate now);

  // One request as the socket server hands it over. The checks that need no input session
  // come first, so a stale or misdirected request never switches input methods; then the
  // server's input session is begun, submit() runs in one main-thread step once it is ready
  // (`clock` giving its `now`), the session is ended, and only then `done` has the result.
  // Requests wait their turn: one session at a time.
  using Completion = std::function<void(SubmissionResult)>;
  void submitInInputSession(KivVoiceInputMethodInsertRequest request, std::function<BridgeDate()> clock,
                            Completion done);
  // Without a server, submitInInputSession() submits at once. `server` must outlive the
  // endpoint's use of it; none detaches it.
  void setInputMethodServer(InputMethodServer* server) { server_ = server; }

  // Called by the controllers. An activation makes `controller` the active one under a new
  // session identifier; deactivating or closing a controller ends the session only when that
  // controller is the active one.
  void activate(const std::shared_ptr<KivVoiceInputController>& controller);
  void endSessionOf(const KivVoiceInputController& controller);

  std::optional<Uuid> activeSessionID() const { return activeSessionID_; }
  const KivVoiceInputMethodRequestGate& requestGate() const { return requestGate_; }

 private:
  bool frontmostApplicationMatches(const KivVoiceInputMethodInsertRequest& request) const;
  std::optional<SubmissionResult> refusalWithoutSession(const KivVoiceInputMethodInsertRequest& request,
                                                        BridgeDate now);
  void startNext();

  struct Pending {
    KivVoiceInputMethodInsertRequest request;
    std::function<BridgeDate()> clock;
    Completion done;
  };

  // Becomes none by itself when the controller goes away.
  std::weak_ptr<KivVoiceInputController> activeController_;
  std::optional<Uuid> activeSessionID_;
  KivVoiceInputMethodRequestGate requestGate_;
  const Workspace& workspace_;
  const SecureEventInput& secureEventInput_;
  InputMethodServer* server_ = nullptr;
  std::deque<Pending> pending_;
  bool inSession_ = false;
};

}  // namespace kiv
