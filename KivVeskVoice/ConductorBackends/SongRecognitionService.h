#pragma once
// The back-end of the spoken song query: only on this explicit request it makes sure the
// microphone may be used, then lets one listening session match for a bounded time. It keeps
// nothing between requests.
#include "KivVeskVoice/ConductorContracts/ConductorQueryBackends.h"
#include "common/Executor.h"
#include "platform/CapturePermissions.h"
#include "platform/SongRecognizer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kiv {

// Whether the microphone may be used for this one request; may ask the user. Never fails.
class SongCaptureAuthorizing {
 public:
  // Runs once, on any thread.
  using Answer = std::function<void(bool allowed)>;
  virtual ~SongCaptureAuthorizing() = default;
  virtual void requestAccessForExplicitRecognition(Answer answer) = 0;
};

// Listens and matches for at most `timeoutSeconds` after preparing.
class ManagedSongMatching {
 public:
  using Completion = ConductorSongRecognizing::Completion;
  virtual ~ManagedSongMatching() = default;
  virtual ConductorCancellationHandle match(std::uint64_t timeoutSeconds, Completion completion) = 0;
};

class SongRecognitionService final : public ConductorSongRecognizing {
 public:
  static constexpr std::uint64_t defaultTimeoutSeconds = 10;

  // `main` must outlive every identification in flight.
  SongRecognitionService(Executor& main, std::shared_ptr<SongCaptureAuthorizing> authorizer,
                         std::shared_ptr<ManagedSongMatching> matcher, std::uint64_t timeoutSeconds);
  // The system's microphone permission and recognizer, with the 10 s time-out.
  SongRecognitionService(Executor& main, std::shared_ptr<CapturePermissions> permissions,
                         std::shared_ptr<SongRecognizer> recognizer);

  // Asks the authorizer first: a refusal is `microphoneDenied`, and no session is made. Then
  // the matcher's answer, whatever it is, is the answer.
  ConductorCancellationHandle identifySong(Completion completion) override;

  std::uint64_t timeoutSeconds() const { return timeoutSeconds_; }

 private:
  Executor& main_;
  std::shared_ptr<SongCaptureAuthorizing> authorizer_;
  std::shared_ptr<ManagedSongMatching> matcher_;
  std::uint64_t timeoutSeconds_;
};

}  // namespace kiv
