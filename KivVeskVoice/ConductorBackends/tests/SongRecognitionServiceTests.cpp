// Song identification as the executor calls it: the microphone permission first (allowed,
// refused, or asked once while undecided), no session at all without it, the matcher's answer
// passed on, the caller's cancellation reaching the session, and the Linux services.
#include "KivVeskVoice/ConductorBackends/ShazamManagedSongMatcher.h"
#include "KivVeskVoice/ConductorBackends/SongRecognitionService.h"
#include "KivVeskVoice/ConductorBackends/SystemSongCaptureAuthorizer.h"
#include "KivVeskVoice/ConductorBackends/tests/BackendOutcome.h"
#include "common/ManualExecutor.h"
#include "platform/linux/LinuxCapturePermissions.h"
#include "platform/linux/LinuxSongRecognizer.h"
#include "platform/sim/ScriptedSongRecognizer.h"
#include "platform/sim/SimulatedCapturePermissions.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using testing_support::describe;
using testing_support::sentence;
using SongError = SongRecognitionError;
using CaptureStatus = CapturePermissions::Status;
using RecognitionResult = ConductorAsyncResult<SongRecognitionOutput, ConductorBackendError>;

SongRecognizer::SessionResult aMatch() {
  SongRecognizer::MediaItem item;
  item.title = "Heroes";
  item.artist = "David Bowie";
  return SongRecognizer::Match{{item}};
}

std::string describe(const std::optional<RecognitionResult>& result) {
  return testing_support::describe(result, [](const SongRecognitionOutput& output) { return "title " + output.title; });
}

// Records the time-out it is given and answers what the test says.
class RecordingMatcher final : public ManagedSongMatching {
 public:
  explicit RecordingMatcher(Executor& main) : main_(main) {}
  ConductorCancellationHandle match(std::uint64_t timeoutSeconds, Completion completion) override {
    timeouts.push_back(timeoutSeconds);
    ConductorAsyncCall<SongRecognitionOutput, ConductorBackendError> call(main_, std::move(completion));
    call.resolve(answer);
    return call.handle();
  }
  std::vector<std::uint64_t> timeouts;
  RecognitionResult answer = RecognitionResult::failure(SongError::noMatch);

 private:
  Executor& main_;
};

class SongRecognitionServiceTest : public ::testing::Test {
 protected:
  std::optional<RecognitionResult> identify(SongRecognitionService& service) {
    std::optional<RecognitionResult> got;
    service.identifySong([&](RecognitionResult r) { got = std::move(r); });
    main.runUntilIdle();
    return got;
  }

  ManualExecutor main;
  std::shared_ptr<SimulatedCapturePermissions> permissions = std::make_shared<SimulatedCapturePermissions>();
  std::shared_ptr<ScriptedSongRecognizer> recognizer = std::make_shared<ScriptedSongRecognizer>();
  SongRecognitionService service{main, permissions, recognizer};
};

TEST_F(SongRecognitionServiceTest, ThePermissionDecidesWhetherASessionIsMadeAndWhetherTheUserIsAsked) {
  struct Case {
    const char* name;
    CaptureStatus status;
    bool userAccepts;
    std::string expected;
    int prompts;
    int sessions;
  };
  const Case cases[] = {
      {"authorized", CaptureStatus::authorized, false, "title Heroes", 0, 1},
      {"denied earlier", CaptureStatus::denied, true, sentence(SongError::microphoneDenied), 0, 0},
      {"restricted", CaptureStatus::restricted, true, sentence(SongError::microphoneDenied), 0, 0},
      {"undecided, accepted", CaptureStatus::notDetermined, true, "title Heroes", 1, 1},
      {"undecided, refused", CaptureStatus::notDetermined, false, sentence(SongError::microphoneDenied), 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto asked = std::make_shared<SimulatedCapturePermissions>(c.status);
    asked->setPromptAnswers(c.userAccepts, CaptureStatus::authorized);
    auto sessions = std::make_shared<ScriptedSongRecognizer>();
    sessions->setResult(aMatch());
    SongRecognitionService fresh{main, asked, sessions};
    EXPECT_EQ(describe(identify(fresh)), c.expected);
    EXPECT_EQ(asked->microphonePromptCount(), c.prompts);
    EXPECT_EQ(sessions->sessionCount(), c.sessions);
  }
}

TEST_F(SongRecognitionServiceTest, TheMatcherGetsTheServicesTimeOutAndItsAnswerIsPassedOn) {
  auto matcher = std::make_shared<RecordingMatcher>(main);
  SongRecognitionService custom{main, std::make_shared<SystemSongCaptureAuthorizer>(permissions), matcher, 7};
  EXPECT_EQ(describe(identify(custom)), sentence(SongError::noMatch));
  matcher->answer = RecognitionResult::failure(PlatformError{"Other", 3, "Something else."});
  EXPECT_EQ(describe(identify(custom)), sentence(PlatformError{"Other", 3, "Something else."}));
  EXPECT_EQ(matcher->timeouts, (std::vector<std::uint64_t>{7, 7}));
  EXPECT_EQ(service.timeoutSeconds(), 10u);
}

TEST_F(SongRecognitionServiceTest, TheDefaultTimeOutIsTenSeconds) {
  std::optional<RecognitionResult> got;
  service.identifySong([&](RecognitionResult r) { got = std::move(r); });
  main.advance(std::chrono::milliseconds(9999));
  EXPECT_FALSE(got);
  main.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(describe(got), sentence(SongError::timedOut));
}

TEST_F(SongRecognitionServiceTest, CancellingWhileListeningCancelsTheSession) {
  std::optional<RecognitionResult> got;
  auto handle = service.identifySong([&](RecognitionResult r) { got = std::move(r); });
  main.advance(std::chrono::seconds(2));
  ASSERT_EQ(recognizer->listenCount(), 1);
  handle.cancel();
  EXPECT_EQ(recognizer->latestSessionCancelCount(), 1);
  main.runUntilIdle();
  EXPECT_EQ(describe(got), "cancelled");
  EXPECT_EQ(main.pendingCount(), 0u);
}

TEST_F(SongRecognitionServiceTest, CancellingBeforeThePermissionArrivesMakesNoSession) {
  permissions->setMicrophoneStatus(CaptureStatus::notDetermined);
  std::optional<RecognitionResult> got;
  service.identifySong([&](RecognitionResult r) { got = std::move(r); }).cancel();
  main.runUntilIdle();
  EXPECT_EQ(describe(got), "cancelled");
  EXPECT_EQ(recognizer->sessionCount(), 0);
}

TEST_F(SongRecognitionServiceTest, OnLinuxTheServiceIsUnavailableAtOnceWithoutTheMicrophone) {
  SongRecognitionService linux{main, std::make_shared<LinuxCapturePermissions>(),
                               std::make_shared<LinuxSongRecognizer>()};
  EXPECT_EQ(describe(identify(linux)), sentence(SongError::shazamServiceUnavailable));
  EXPECT_EQ(main.pendingCount(), 0u);
}

}  // namespace
}  // namespace kiv
