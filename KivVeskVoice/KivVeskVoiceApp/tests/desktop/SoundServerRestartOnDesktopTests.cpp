// The sound server restarting and the microphone going away under a running program, on a real
// desktop (DictationScene.h): the real PulseAudio server is ended and started again on the same
// socket, or the null sink that serves as the microphone is unloaded and loaded again. Between
// two dictations the next press records from what is there now; during one, the dictation ends
// with a message saying why (the capture error, or the route check's stop) and nothing of the
// cut-off recording is inserted; the next press works.
#include <gtest/gtest.h>

// Qt before Xlib, which defines Status.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"

#include <functional>
#include <string>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationSceneTest.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::PulseAudioTestServer;

const std::string kRestartSentence = "The quick brown fox jumps over the lazy dog.";
const std::string kCaptureLost = "domain=KivVoice.VoiceRecognitionError code=0";
const std::string kServerGone = "Dictation stopped because the sound server went away.";

struct AudioUpset {
  const char* name;
  std::function<void(PulseAudioTestServer&)> apply;
};

void PrintTo(const AudioUpset& upset, std::ostream* out) { *out << upset.name; }

// The microphone's module unloaded and, a moment later, loaded again as it was.
void reloadMicrophone(PulseAudioTestServer& pulse) {
  pulse.pactl({"unload-module", "module-null-sink"});
  std::this_thread::sleep_for(500ms);
  pulse.pactl({"load-module", "module-null-sink", "sink_name=" + pulse.sinkName(), "rate=48000", "channels=2",
               "format=s16le"});
  pulse.pactl({"set-default-sink", pulse.sinkName()});
  pulse.pactl({"set-default-source", pulse.sinkName() + ".monitor"});
}

const AudioUpset kUpsets[] = {
    {"SoundServerRestarted", [](PulseAudioTestServer& pulse) { pulse.restart(); }},
    {"MicrophoneModuleReloaded", reloadMicrophone},
};

class SoundServerRestartTest : public DictationSceneTest<::testing::TestWithParam<AudioUpset>> {
 protected:
  void SetUp() override {
    DictationSceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_THROW(scene->focusField("textEdit", "Notes:  end", 7));
  }
};

TEST_P(SoundServerRestartTest, BetweenTwoDictationsTheNextPressRecordsFromWhatIsThereNow) {
  ASSERT_EQ(scene->dictateInto("textEdit", "Notes:  end", kRestartSentence), "Notes: w1000 end") << app->log();

  GetParam().apply(*scene->pulse);

  ASSERT_NO_THROW(scene->focusField("textEdit", "Notes:  end", 7));
  EXPECT_EQ(scene->dictateInto("textEdit", "Notes:  end", kRestartSentence), "Notes: w1000 end") << app->log();
  EXPECT_EQ(app->count("start_engine=whisper"), 2u) << app->log();
  EXPECT_EQ(app->stop(), 0);
}

TEST_P(SoundServerRestartTest, DuringADictationItEndsWithTheReasonShownAndTheNextPressWorks) {
  const fs::path wav = scene->pulse->speak(kRestartSentence);
  scene->keyboard->down(XK_Control_R);
  ASSERT_TRUE(waitUntil([&] { return app->logged("start_engine=whisper"); }, 20s)) << app->log();
  std::this_thread::sleep_for(300ms);
  // A whole sentence is heard before the sound goes away: enough to transcribe, were it kept.
  scene->pulse->play(wav);
  GetParam().apply(*scene->pulse);
  std::this_thread::sleep_for(300ms);
  scene->keyboard->up(XK_Control_R);

  // Whichever notices first ends the dictation and tells the user why: the capture, whose stream
  // ended, at the release, or the route check, which runs every 0.3 s while listening and finds
  // no microphone for as long as it is gone.
  const auto ended = [&] {
    return programShows(app->pid(), "went away during the recording") ||
           programShows(app->pid(), "could not verify the audio route, so dictation stopped") ||
           programShows(app->pid(), kServerGone);
  };
  ASSERT_TRUE(waitUntil(ended, 30s)) << app->log();
  if (programShows(app->pid(), "went away during the recording")) {
    EXPECT_TRUE(app->logged(kCaptureLost)) << app->log();
    EXPECT_TRUE(app->logged("capture_lost sample_count=")) << app->log();
  }
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(scene->window->state("textEdit").text, "Notes:  end");
  EXPECT_EQ(app->count("classification=inference_started"), 0u) << app->log();

  ASSERT_NO_THROW(scene->focusField("textEdit", "Notes:  end", 7));
  EXPECT_EQ(scene->dictateInto("textEdit", "Notes:  end", kRestartSentence), "Notes: w1000 end") << app->log();
  EXPECT_LE(app->count(kCaptureLost), 1u) << app->log();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

// The sound server ended while the key is held, with the route check on (as by default): the
// check finds no server to ask and says that the sound server went away, not that the guard
// could not verify the route.
class SoundServerGoneTest : public DictationSceneTest<> {};

TEST_F(SoundServerGoneTest, DuringADictationTheUserIsToldTheSoundServerWentAway) {
  ASSERT_NO_THROW(scene->focusField("textEdit", "Notes:  end", 7));
  scene->keyboard->down(XK_Control_R);
  ASSERT_TRUE(waitUntil([&] { return app->logged("start_engine=whisper"); }, 20s)) << app->log();
  std::this_thread::sleep_for(300ms);
  scene->pulse->stop();
  const bool told = waitUntil([&] { return programShows(app->pid(), kServerGone); }, 20s);
  scene->keyboard->up(XK_Control_R);
  ASSERT_TRUE(told) << app->log();
  EXPECT_FALSE(programShows(app->pid(), "could not verify the audio route")) << app->log();
  EXPECT_TRUE(saveRaisedWindow(app->pid(), "KivVoice", fs::path(KIV_SCREENSHOT_DIR) / "sound-server-gone.png"));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(scene->window->state("textEdit").text, "Notes:  end");
  EXPECT_EQ(app->count("classification=inference_started"), 0u) << app->log();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Upsets, SoundServerRestartTest, ::testing::ValuesIn(kUpsets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv
