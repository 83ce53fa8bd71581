#include "KivVeskVoice/Settings/VoicePermissionsSettingsModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv {
namespace {

using PermissionsModel = VoicePermissionsSettingsModel;
using P = VoicePermissionState;

TEST(VoicePermissionsSettingsModel, APermissionCountsOnlyWhenAuthorized) {
  EXPECT_EQ(PermissionsModel::permissionTitle(P::authorized), "Allowed");
  EXPECT_EQ(PermissionsModel::permissionTitle(P::denied), "Not allowed");
  EXPECT_EQ(PermissionsModel::permissionTitle(P::notDetermined), "Not allowed");
}

TEST(VoicePermissionsSettingsModel, RowsInOrderAndTheInputMonitoringRequestOnlyUntilAuthorized) {
  auto m = PermissionsModel::make({{P::authorized, P::notDetermined, P::denied, P::authorized}, std::nullopt});
  EXPECT_EQ(m.permissionsHeader, "Permissions");
  EXPECT_EQ(m.rows, (std::vector<PermissionsModel::Row>{{"Microphone", "Allowed"},
                                                        {"Speech Recognition", "Not allowed"},
                                                        {"Accessibility", "Not allowed"},
                                                        {"Input Monitoring", "Allowed"}}));
  EXPECT_FALSE(m.allowInputMonitoringTitle);
  EXPECT_EQ(m.refreshTitle, "Refresh Permissions");
  EXPECT_FALSE(m.guidance);
  for (P state : {P::notDetermined, P::denied}) {
    EXPECT_EQ(PermissionsModel::make({{P::authorized, P::authorized, P::authorized, state}, std::nullopt})
                  .allowInputMonitoringTitle,
              "Allow Input Monitoring");
  }
}

TEST(VoicePermissionsSettingsModel, GuidanceForTheUnopenedPaneWhileItsPermissionIsMissing) {
  const std::string listen = "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent";
  auto missing = PermissionsModel::make({{P::authorized, P::authorized, P::authorized, P::denied}, listen});
  EXPECT_EQ(missing.guidance,
            "Global keys need an X11 session with XInput 2: sign in to an X11 session, then press Refresh Permissions.");
  EXPECT_FALSE(
      PermissionsModel::make({{P::authorized, P::authorized, P::authorized, P::authorized}, listen}).guidance);
}

TEST(VoicePermissionsSettingsModel, ThePrivacyStatements) {
  auto m = PermissionsModel::make({});
  EXPECT_EQ(m.privacyHeader, "Privacy");
  EXPECT_EQ(m.privacyStatement, "No recording history. No transcript logs. No system-audio capture.");
  EXPECT_EQ(m.verifiedTitle, "Verified insertion paths");
  EXPECT_EQ(m.verifiedSystemImage, "checkmark.shield");
  EXPECT_EQ(m.verifiedNote,
            "KivVoice prefers verified direct insertion. Compatible web editors can use the mutually authenticated "
            "input helper; unsupported or protected fields keep the result ready for explicit Copy.");
}

}  // namespace
}  // namespace kiv
