#include "KivVeskVoice/ConductorBackends/SongRecognitionService.h"

#include "KivVeskVoice/ConductorBackends/ShazamManagedSongMatcher.h"
#include "KivVeskVoice/ConductorBackends/SongRecognitionError.h"
#include "KivVeskVoice/ConductorBackends/SystemSongCaptureAuthorizer.h"

namespace kiv {

SongRecognitionService::SongRecognitionService(Executor& main, std::shared_ptr<SongCaptureAuthorizing> authorizer,
                                               std::shared_ptr<ManagedSongMatching> matcher,
                                               std::uint64_t timeoutSeconds)
    : main_(main), authorizer_(std::move(authorizer)), matcher_(std::move(matcher)), timeoutSeconds_(timeoutSeconds) {}

SongRecognitionService::SongRecognitionService(Executor& main, std::shared_ptr<CapturePermissions> permissions,
                                               std::shared_ptr<SongRecognizer> recognizer)
    : SongRecognitionService(main, std::make_shared<SystemSongCaptureAuthorizer>(std::move(permissions)),
                             std::make_shared<ShazamManagedSongMatcher>(main, std::move(recognizer)),
                             defaultTimeoutSeconds) {}

ConductorCancellationHandle SongRecognitionService::identifySong(Completion completion) {
  using Call = ConductorAsyncCall<SongRecognitionOutput, ConductorBackendError>;
  Call call(main_, std::move(completion));
  Executor& main = main_;
  // The permission answer may come on any thread; the match starts from the main executor.
  authorizer_->requestAccessForExplicitRecognition(
      [&main, call, matcher = matcher_, timeout = timeoutSeconds_](bool allowed) {
        main.post([call, matcher, timeout, allowed] {
          if (call.isCancelled()) return;
          if (!allowed) {
            call.fail(SongRecognitionError::microphoneDenied);
            return;
          }
          auto matching = matcher->match(timeout, [call](Call::Result result) { call.resolve(std::move(result)); });
          call.handle().onCancel([matching] { matching.cancel(); });
        });
      });
  return call.handle();
}

}  // namespace kiv
