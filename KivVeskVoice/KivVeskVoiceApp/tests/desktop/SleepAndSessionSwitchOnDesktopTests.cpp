// The machine going to sleep, or the user session giving way to another, in the middle of a
// dictation, on a real desktop (DictationScene.h) with a stand-in login manager on a private
// system bus: the capture stops at once, nothing is recognized or inserted, also not after the
// wake, and the next press dictates as usual.
#include <gtest/gtest.h>

#include <functional>
#include <string>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationSceneTest.h"
#include "testsupport/PrivateSystemBus.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/StandInLogind.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::StandInLogind;

const std::string kSleepSentence = "The quick brown fox jumps over the lazy dog.";
const std::string kSession = "7";

struct PrivacyEvent {
  const char* name;
  std::function<void(StandInLogind&)> start;
  std::function<void(StandInLogind&)> end;
};

void PrintTo(const PrivacyEvent& event, std::ostream* out) { *out << event.name; }

const PrivacyEvent kEvents[] = {
    {"Sleep", [](StandInLogind& logind) { logind.emitPrepareForSleep(true); },
     [](StandInLogind& logind) { logind.emitPrepareForSleep(false); }},
    {"SessionSwitch", [](StandInLogind& logind) { logind.setActive(kSession, false); },
     [](StandInLogind& logind) { logind.setActive(kSession, true); }},
};

class SleepAndSessionSwitchTest : public DictationSceneTest<::testing::TestWithParam<PrivacyEvent>> {
 protected:
  void beforeStart() override {
    systemBus = std::make_unique<kiv::testing::PrivateSystemBus>();
    logind = std::make_unique<StandInLogind>(systemBus->address());
    logind->addSession(kSession, getpid(), true);
    environment.set("XDG_SESSION_ID", kSession);
  }
  void TearDown() override {
    if (app) app->stop();
  }

  kiv::testing::ScopedEnvironment environment;
  std::unique_ptr<kiv::testing::PrivateSystemBus> systemBus;
  std::unique_ptr<StandInLogind> logind;
};

TEST_P(SleepAndSessionSwitchTest, MidDictationTheCaptureStopsAndNothingIsInsertedAfterTheWake) {
  // The program holds its sleep delay once it observes the login manager.
  ASSERT_TRUE(waitUntil([&] { return logind->openInhibitors() == 1; }, 20s)) << app->log();
  ASSERT_NO_THROW(scene->focusField("textEdit", "Notes:  end", 7));

  const fs::path wav = scene->pulse->speak(kSleepSentence);
  scene->keyboard->down(XK_Control_R);
  ASSERT_TRUE(waitUntil([&] { return app->logged("start_engine=whisper"); }, 20s)) << app->log();
  std::this_thread::sleep_for(300ms);
  scene->pulse->play(wav);
  GetParam().start(*logind);
  // The capture ends at the event, with the key still held: its release later finds no
  // session, so nothing of what was heard is recognized.
  std::this_thread::sleep_for(2s);
  if (Display* display = XOpenDisplay(nullptr)) {
    saveWindow(DefaultRootWindow(display),
               fs::path(KIV_SCREENSHOT_DIR) / (std::string("privacy-event-") + GetParam().name + ".png"));
    XCloseDisplay(display);
  }
  scene->keyboard->up(XK_Control_R);
  std::this_thread::sleep_for(1s);
  GetParam().end(*logind);
  std::this_thread::sleep_for(3s);

  EXPECT_EQ(scene->window->state("textEdit").text, "Notes:  end");
  EXPECT_EQ(app->count("classification="), 0u) << "the stopped capture was used:\n" << app->log();
  EXPECT_EQ(app->count("Insertion verified"), 0u) << app->log();

  ASSERT_NO_THROW(scene->focusField("textEdit", "Notes:  end", 7));
  EXPECT_EQ(scene->dictateInto("textEdit", "Notes:  end", kSleepSentence), "Notes: w1000 end") << app->log();
  EXPECT_EQ(app->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Events, SleepAndSessionSwitchTest, ::testing::ValuesIn(kEvents),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv
