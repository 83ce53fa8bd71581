// The permission card (the local-build note and the four rows) and the route card's lines and
// its one warning.
#include "KivVeskVoice/Shell/VoicePermissionCardModel.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Request = VoicePermissionCardModel::Request;

TEST(PermissionCard, TheLocalBuildNoteOnlyOnALocalTestBuild) {
  VoiceContentInputs in;
  EXPECT_FALSE(VoicePermissionCardModel::make(in).localBuildNote);
  in.isAdHocTestBuild = true;
  // Every permission granted: the note still heads the card.
  in.microphonePermission = in.speechPermission = in.accessibilityPermission = in.inputMonitoringPermission =
      VoicePermissionState::authorized;
  const auto note = VoicePermissionCardModel::make(in).localBuildNote;
  ASSERT_TRUE(note);
  EXPECT_EQ(note->systemImage, "hammer.fill");
  EXPECT_EQ(note->color, VoiceColor::orange);
  EXPECT_TRUE(note->text.starts_with("Local test build: "));
}

TEST(PermissionCard, FourRowsInOrderEachWithItsOwnStateAndRequest) {
  VoiceContentInputs in;
  in.microphonePermission = VoicePermissionState::authorized;
  in.speechPermission = VoicePermissionState::denied;
  in.accessibilityPermission = VoicePermissionState::notDetermined;
  in.inputMonitoringPermission = VoicePermissionState::authorized;
  // The speech row shows the recognizer's permission, not the effective engine's.
  in.effectiveSpeechPermissionIsAuthorized = true;
  const auto rows = VoicePermissionCardModel::make(in).rows;
  struct Expected {
    const char* title;
    VoicePermissionState state;
    const char* actionTitle;
    Request request;
  };
  const Expected expected[] = {
      {"Microphone", VoicePermissionState::authorized, "Allow Microphone", Request::microphone},
      {"Speech Recognition", VoicePermissionState::denied, "Allow Speech Recognition", Request::speech},
      {"Accessibility", VoicePermissionState::notDetermined, "Allow Accessibility", Request::accessibility},
      {"Input Monitoring", VoicePermissionState::authorized, "Allow Input Monitoring", Request::inputMonitoring},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].title);
    EXPECT_EQ(rows[i].title, expected[i].title);
    EXPECT_EQ(rows[i].state, expected[i].state);
    EXPECT_EQ(rows[i].actionTitle, expected[i].actionTitle);
    EXPECT_EQ(rows[i].request, expected[i].request);
    EXPECT_FALSE(rows[i].detail.empty());
  }
}

// The hold keys' row says who passes the keys: the X server where the program grabs them, the
// desktop's own bindings where the desktop delivers them (the Wayland desktops).
TEST(PermissionCard, TheHoldKeysRowNamesWhoPassesTheKeys) {
  struct Case {
    VoiceKeyDelivery delivery;
    const char* detailStart;
  };
  const Case cases[] = {
      {VoiceKeyDelivery::ownRegistration, "Input Monitoring lets Right Command and fn work"},
      {VoiceKeyDelivery::portalBound, "On Wayland KivVoice watches no keys"},
      {VoiceKeyDelivery::keyNotSet, "On Wayland KivVoice watches no keys"},
      {VoiceKeyDelivery::desktopBindings, "On Wayland KivVoice watches no keys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detailStart);
    VoiceContentInputs in;
    in.dictationKey.delivery = c.delivery;
    const auto rows = VoicePermissionCardModel::make(in).rows;
    EXPECT_TRUE(rows[3].detail.starts_with(c.detailStart)) << rows[3].detail;
  }
}

TEST(RouteCard, GuardLinesFollowTheSetting) {
  VoiceContentInputs in;
  in.routeSummary = "Input: USB Mic \u00B7 Output: Speakers";
  auto card = VoiceRouteCardModel::make(in);
  EXPECT_EQ(card.guardStatus, (VoiceLabelModel{"Route Guard enabled", "checkmark.shield.fill", VoiceColor::green}));
  EXPECT_EQ(card.summary, in.routeSummary);
  EXPECT_TRUE(card.explanation.starts_with("When Bluetooth input and output are active together"));
  EXPECT_EQ(card.refreshTitle, "Refresh");
  in.routeGuardEnabled = false;
  card = VoiceRouteCardModel::make(in);
  EXPECT_EQ(card.guardStatus, (VoiceLabelModel{"Route Guard disabled", "shield.slash", VoiceColor::orange}));
  EXPECT_EQ(card.explanation, "Route Guard is off. A Bluetooth microphone may reduce Bluetooth playback quality.");
}

TEST(RouteCard, AtMostOneWarningBluetoothFirst) {
  struct Row {
    const char* name;
    bool bluetooth;
    bool guard;
    std::string message;
    std::optional<std::string> bluetoothText;
    std::optional<std::string> inspection;
  };
  const std::vector<Row> rows = {
      {"bluetooth, guard on", true, true, "", "Select the Mac microphone before dictating.", std::nullopt},
      {"bluetooth, guard off", true, false, "", "Bluetooth input and output are active while Route Guard is disabled.",
       std::nullopt},
      // A stale message does not show beside the Bluetooth warning.
      {"bluetooth and a message", true, true, "Connection refused", "Select the Mac microphone before dictating.",
       std::nullopt},
      {"failed inspection", false, true, "Connection refused (PulseAudio error 6)", std::nullopt,
       "Connection refused (PulseAudio error 6)"},
      {"none", false, true, "", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    VoiceContentInputs in;
    in.bluetoothInputOutputActive = row.bluetooth;
    in.routeGuardEnabled = row.guard;
    in.routeInspectionMessage = row.message;
    const auto card = VoiceRouteCardModel::make(in);
    EXPECT_EQ(card.bluetoothWarning.has_value(), row.bluetoothText.has_value());
    if (card.bluetoothWarning) {
      EXPECT_EQ(card.bluetoothWarning->text, *row.bluetoothText);
      EXPECT_EQ(card.bluetoothWarning->systemImage, "exclamationmark.triangle.fill");
      EXPECT_EQ(card.bluetoothWarning->color, VoiceColor::orange);
      EXPECT_EQ(card.openSoundSettingsTitle, "Open Sound Input Settings");
    }
    EXPECT_EQ(card.inspectionMessage, row.inspection);
  }
}

}  // namespace
}  // namespace kiv
