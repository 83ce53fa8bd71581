#include "KivVeskVoice/Settings/VoiceInputCompatibilitySettingsModel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv {
namespace {

using CompatibilityModel = VoiceInputCompatibilitySettingsModel;
using S = CompatibilityModel::State;
using Op = CompatibilityModel::Operation;

TEST(VoiceInputCompatibilitySettingsModel, TheSixStates) {
  struct Row {
    S state;
    std::string icon;
    VoiceColor color;
    std::string title;
    std::optional<std::string> action;
    Op operation;
    bool removable;
  };
  const std::vector<Row> rows = {
      {S::unavailableInBuild, "keyboard.badge.ellipsis", VoiceColor::orange, "Available in the installed KivVoice app",
       std::nullopt, Op::none, false},
      {S::notInstalled, "keyboard.badge.ellipsis", VoiceColor::orange, "Not enabled", "Enable", Op::installAndEnable,
       false},
      {S::updateAvailable, "arrow.triangle.2.circlepath.circle.fill", VoiceColor::blue, "Update available", "Update",
       Op::installAndEnable, true},
      {S::installedDisabled, "keyboard.badge.ellipsis", VoiceColor::orange, "Disabled", "Enable", Op::installAndEnable,
       true},
      {S::ready, "checkmark.shield.fill", VoiceColor::green, "Ready for compatible editors", "Disable", Op::disable,
       true},
      {S::invalidInstallation, "exclamationmark.shield.fill", VoiceColor::red, "Repair required",
       "Remove invalid helper", Op::remove, false},
  };
  for (const auto& row : rows) {
    auto m = CompatibilityModel::make(row.state, "");
    EXPECT_EQ(m.systemImage, row.icon);
    EXPECT_EQ(m.color, row.color);
    EXPECT_EQ(m.stateTitle, row.title);
    EXPECT_EQ(m.actionTitle, row.action);
    EXPECT_EQ(CompatibilityModel::primaryOperation(row.state), row.operation);
    EXPECT_EQ(m.removeTitle, row.removable ? std::optional<std::string>("Remove\u2026") : std::nullopt) << row.title;
    EXPECT_EQ(m.heading, "Chrome, Electron & web editors");
    EXPECT_EQ(m.explanation,
              "Uses a signed KivVoice-only input helper when a verified editor cannot accept direct Accessibility "
              "insertion. It never replaces your Japanese or other keyboard input source.");
    EXPECT_FALSE(m.detail) << "an empty detail adds no line";
  }
}

TEST(VoiceInputCompatibilitySettingsModel, TheDetailIsGreenOnlyWhenReadyAndShownAsWritten) {
  const std::string failure = "The input source could not be registered (status -4).";
  for (S state : {S::unavailableInBuild, S::notInstalled, S::updateAvailable, S::installedDisabled,
                  S::invalidInstallation}) {
    EXPECT_EQ(CompatibilityModel::make(state, failure).detail,
              (CompatibilityModel::Detail{failure, VoiceColor::orange}));
  }
  // A failed disable leaves the state ready: its failure reads green, as the state decides.
  EXPECT_EQ(CompatibilityModel::make(S::ready, failure).detail,
            (CompatibilityModel::Detail{failure, VoiceColor::green}));
  // Linux: "Enable" cannot register the helper, so the pane falls back to Disabled with the failure.
  auto afterEnable = CompatibilityModel::make(S::installedDisabled, failure);
  EXPECT_EQ(afterEnable.stateTitle, "Disabled");
  EXPECT_EQ(afterEnable.color, VoiceColor::orange);
  EXPECT_EQ(afterEnable.detail->color, VoiceColor::orange);
}

// On GNOME the row names what the helper is for there; the states and their buttons stay.
TEST(VoiceInputCompatibilitySettingsModel, OnGnomeItSaysTerminalsAndBrowsers) {
  const auto gnome = CompatibilityModel::make(S::notInstalled, "", true);
  const auto elsewhere = CompatibilityModel::make(S::notInstalled, "");
  EXPECT_EQ(gnome.heading, "Terminals & browsers");
  EXPECT_NE(gnome.explanation.find("terminals (GNOME Terminal) and browsers (Firefox)"), std::string::npos)
      << gnome.explanation;
  EXPECT_EQ(gnome.actionTitle, elsewhere.actionTitle);
  EXPECT_EQ(gnome.stateTitle, elsewhere.stateTitle);
  EXPECT_NE(elsewhere.heading, gnome.heading);
}

TEST(VoiceInputCompatibilitySettingsModel, TheRemovalAlert) {
  EXPECT_EQ(CompatibilityModel::removalAlert(),
            (CompatibilityModel::Alert{
                "Remove browser compatibility?",
                "KivVoice will disable and remove only its own input helper. You can enable it again later.",
                "Remove", "Cancel"}));
}

}  // namespace
}  // namespace kiv
