#include "KivVeskVoice/Speech/VoiceRecognitionError.h"
#include "KivVeskVoice/Speech/VoiceRecognitionFailurePolicy.h"
#include "platform/SpeechRecognizer.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using VE = VoiceRecognitionError;

class VoiceRecognitionErrorTest : public ::testing::Test {
 protected:
  void TearDown() override { VoiceL10n::setTable({}); }
};

TEST_F(VoiceRecognitionErrorTest, EachCaseHasItsSentence) {
  struct Case {
    VoiceRecognitionError error;
    const char* description;
  };
  const Case cases[] = {
      {VE::CaptureFailed{"Device busy"}, "Microphone capture failed: Device busy"},
      {VE::CaptureFailed{"100%d %@ done"}, "Microphone capture failed: 100%d %@ done"},  // never a format
      {VE::MicrophonePermissionRequired{}, "Microphone permission is required."},
      {VE::SpeechPermissionRequired{}, "Speech Recognition permission is required."},
      {VE::RecognizerUnavailable{}, "Speech recognition is currently unavailable."},
      {VE::OnDeviceRecognitionUnavailable{}, "On-device recognition is unavailable for this language."},
      {VE::MicrophoneUnavailable{}, "No usable microphone input is available."},
      {VE::AlreadyRunning{}, "Dictation is already running."},
      {VE::EmptyResult{}, "No speech was recognized."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.errorDescription(), c.description);
    EXPECT_EQ(errorDescription(VoiceRecognitionFailure(c.error)), c.description);
  }
}

TEST_F(VoiceRecognitionErrorTest, SentencesGoThroughTheLocalizableTable) {
  VoiceL10n::setTable({{"Microphone capture failed: %@", "Échec de la capture : %@"},
                       {"No speech was recognized.", "Aucune parole reconnue."}});
  EXPECT_EQ(VoiceRecognitionError(VE::CaptureFailed{"occupé"}).errorDescription(), "Échec de la capture : occupé");
  EXPECT_EQ(VoiceRecognitionError(VE::EmptyResult{}).errorDescription(), "Aucune parole reconnue.");
  EXPECT_EQ(VoiceRecognitionError(VE::AlreadyRunning{}).errorDescription(), "Dictation is already running.");
}

TEST_F(VoiceRecognitionErrorTest, PlatformViewKeepsPlatformErrorsAndNamesOurs) {
  PlatformError engine{"com.apple.coreaudio.avfaudio", -10851, "Invalid property"};
  EXPECT_EQ(platformError(VoiceRecognitionFailure(engine)), engine);
  EXPECT_EQ(errorDescription(VoiceRecognitionFailure(engine)), "Invalid property");

  PlatformError ours = platformError(VoiceRecognitionFailure(VoiceRecognitionError(VE::EmptyResult{})));
  EXPECT_EQ(ours.domain, "KivVoice.VoiceRecognitionError");
  EXPECT_EQ(ours.code, 7);
  EXPECT_EQ(ours.description, "No speech was recognized.");
}

TEST(VoiceRecognitionFailurePolicyTest, OnlyTheNoSpeechErrorAndEmptyResultAreSilence) {
  using D = VoiceRecognitionFailureDisposition;
  struct Case {
    VoiceRecognitionFailure failure;
    D disposition;
  };
  const Case cases[] = {
      {SpeechRecognizer::noSpeechError(), D::noSpeech},
      {PlatformError{"kAFAssistantErrorDomain", 1110, "anything"}, D::noSpeech},
      {PlatformError{"kAFAssistantErrorDomain", 1111, "No speech detected"}, D::hardFailure},
      {PlatformError{"kLSRErrorDomain", 1110, "No speech detected"}, D::hardFailure},
      {PlatformError{"KivVoice.WhisperInferenceError", 0, "invalid audio"}, D::hardFailure},
      {VoiceRecognitionError(VE::EmptyResult{}), D::noSpeech},
      {VoiceRecognitionError(VE::CaptureFailed{"Device busy"}), D::hardFailure},
      {VoiceRecognitionError(VE::CaptureFailed{""}), D::hardFailure},
      {VoiceRecognitionError(VE::MicrophonePermissionRequired{}), D::hardFailure},
      {VoiceRecognitionError(VE::SpeechPermissionRequired{}), D::hardFailure},
      {VoiceRecognitionError(VE::RecognizerUnavailable{}), D::hardFailure},
      {VoiceRecognitionError(VE::OnDeviceRecognitionUnavailable{}), D::hardFailure},
      {VoiceRecognitionError(VE::MicrophoneUnavailable{}), D::hardFailure},
      {VoiceRecognitionError(VE::AlreadyRunning{}), D::hardFailure},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VoiceRecognitionFailurePolicy::disposition(c.failure), c.disposition) << errorDescription(c.failure);
  }
  EXPECT_EQ(rawValue(D::noSpeech), "noSpeech");
  EXPECT_EQ(rawValue(D::hardFailure), "hardFailure");
}

}  // namespace
}  // namespace kiv
