#include "KivVeskVoice/Settings/SystemSettingsGuidance.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv {
namespace {

using P = VoicePermissionState;
constexpr const char* kPrivacy = "x-apple.systempreferences:com.apple.preference.security?";

std::string privacy(const char* anchor) { return std::string(kPrivacy) + anchor; }

TEST(SystemSettingsGuidance, EveryPaneTheControllerAsksForHasItsSentence) {
  struct Row {
    std::string url;
    SystemSettingsAnchor anchor;
    std::string sentence;
  };
  const std::vector<Row> rows = {
      {privacy("Privacy_Microphone"), SystemSettingsAnchor::microphone,
       "Linux asks no permission for the microphone: connect or unmute an input device, then press Refresh "
       "Permissions."},
      {privacy("Privacy_SpeechRecognition"), SystemSettingsAnchor::speechRecognition,
       "This desktop has no system speech recognition to allow: use a local Whisper model in Local AI, then press "
       "Refresh Permissions."},
      {privacy("Privacy_Accessibility"), SystemSettingsAnchor::accessibility,
       "Turn on assistive technologies in your desktop's accessibility settings, sign in again, then press Refresh "
       "Permissions."},
      {privacy("Privacy_ListenEvent"), SystemSettingsAnchor::inputMonitoring,
       "Global keys need an X11 session with XInput 2: sign in to an X11 session, then press Refresh Permissions."},
      {"x-apple.systempreferences:com.apple.Sound-Settings.extension?input", SystemSettingsAnchor::soundInput,
       "Choose or unmute the input device in your desktop's sound settings, then press Refresh Permissions."},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(SystemSettingsGuidance::anchor(row.url), row.anchor) << row.url;
    EXPECT_EQ(SystemSettingsGuidance::sentence(row.anchor), row.sentence);
  }
}

TEST(SystemSettingsGuidance, OtherLinksNameNoPane) {
  for (std::string url : {std::string(), std::string(kPrivacy), privacy("Privacy_Camera"), privacy("privacy_microphone"),
                          privacy("Privacy_Microphone&x"), std::string("https://example.com/?Privacy_Microphone"),
                          std::string("x-apple.systempreferences:com.apple.Sound-Settings.extension?output")}) {
    EXPECT_FALSE(SystemSettingsGuidance::anchor(url)) << url;
  }
}

TEST(SystemSettingsGuidance, ShownOnlyWhileThePermissionOfTheLastUnopenedPaneIsMissing) {
  SystemSettingsGuidance::Permissions all{P::authorized, P::authorized, P::authorized, P::authorized};
  // Nothing unopened, nothing to say.
  EXPECT_FALSE(SystemSettingsGuidance::current(std::nullopt, {}));
  // An unknown link says nothing either.
  EXPECT_FALSE(SystemSettingsGuidance::current(privacy("Privacy_Camera"), {}));

  struct Row {
    const char* anchor;
    SystemSettingsGuidance::Permissions permissions;
    bool shown;
  };
  const std::vector<Row> rows = {
      {"Privacy_Microphone", {P::denied, P::authorized, P::authorized, P::authorized}, true},
      {"Privacy_Microphone", {P::authorized, P::denied, P::denied, P::denied}, false},
      {"Privacy_SpeechRecognition", {P::authorized, P::notDetermined, P::authorized, P::authorized}, true},
      {"Privacy_SpeechRecognition", {P::denied, P::authorized, P::denied, P::denied}, false},
      {"Privacy_Accessibility", {P::authorized, P::authorized, P::denied, P::authorized}, true},
      {"Privacy_Accessibility", {P::denied, P::denied, P::authorized, P::denied}, false},
      {"Privacy_ListenEvent", {P::authorized, P::authorized, P::authorized, P::notDetermined}, true},
      {"Privacy_ListenEvent", {P::denied, P::denied, P::denied, P::authorized}, false},
  };
  for (const auto& row : rows) {
    auto shown = SystemSettingsGuidance::current(privacy(row.anchor), row.permissions);
    EXPECT_EQ(shown.has_value(), row.shown) << row.anchor;
    if (shown) {
      EXPECT_EQ(*shown, SystemSettingsGuidance::sentence(*SystemSettingsGuidance::anchor(privacy(row.anchor))));
    }
  }
  // The sound pane grants no permission: its sentence stays while it is the last unopened link.
  EXPECT_TRUE(SystemSettingsGuidance::current("x-apple.systempreferences:com.apple.Sound-Settings.extension?input", all));
}

}  // namespace
}  // namespace kiv
