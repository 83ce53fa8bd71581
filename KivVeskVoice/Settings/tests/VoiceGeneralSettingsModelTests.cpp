#include "KivVeskVoice/Settings/VoiceGeneralSettingsModel.h"
#include "KivVeskVoice/HotKeysInsertion/ConductorKeyChoices.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

namespace kiv {
namespace {

using GeneralModel = VoiceGeneralSettingsModel;
using P = VoicePermissionState;

GeneralModel::Inputs inputs() {
  GeneralModel::Inputs in;
  in.speechRecognitionEngineTitle = "Whisper \u00B7 Recommended \u00B7 active";
  in.pushToTalkShortcutDisplayName = "Right Ctrl";
  in.isHotKeyRegistered = true;
  in.isConductorHotKeyRegistered = true;
  in.accessibilityPermission = P::authorized;
  in.inputMonitoringPermission = P::authorized;
  in.conductorKeyName = "Menu";
  in.conductorKeysym = "Menu";
  return in;
}

TEST(VoiceGeneralSettingsModel, SectionsLabelsAndNotes) {
  auto m = GeneralModel::make(inputs());
  EXPECT_TRUE(m.formIsEnabled);
  EXPECT_EQ(m.recognitionHeader, "Recognition");
  EXPECT_EQ(m.onDeviceTitle, "Require on-device speech recognition");
  EXPECT_EQ(m.engineRowTitle, "Active speech engine");
  EXPECT_EQ(m.engineTitle, "Whisper \u00B7 Recommended \u00B7 active");
  EXPECT_EQ(m.outputHeader, "Output");
  EXPECT_EQ(m.fidelityTitle, "Fidelity");
  EXPECT_EQ(m.fidelityOptions, (std::vector<GeneralModel::FidelityOption>{{VoiceFidelityMode::raw, "Raw"},
                                                                          {VoiceFidelityMode::clean, "Fast"},
                                                                          {VoiceFidelityMode::polished, "Polished"}}));
  EXPECT_EQ(m.routeGuardTitle, "Enable AirPods Route Guard");
  EXPECT_EQ(m.compatibilityHeader, "Browser & app compatibility");
  EXPECT_EQ(m.shortcutHeader, "Shortcut");
  EXPECT_EQ(m.dictationRowTitle, "Dictation");
  EXPECT_EQ(m.dictationDisplayName, "Right Ctrl");
  EXPECT_EQ(m.conductorRowTitle, "Conductor");
  EXPECT_EQ(m.separateKeysNote, "Dictation and Conductor have separate hold keys. No mode switch is needed.");
  EXPECT_EQ(m.holdNote,
            "Hold Dictation while speaking and release to insert. Hold fn to run exact built-in actions immediately; "
            "Calendar and Shortcuts open Review.");
  EXPECT_EQ(m.accessibilityNote,
            "Accessibility verifies the focused text field and enables direct insertion. Selected text is read only "
            "for an explicitly chosen Context Routine after review.");
  EXPECT_EQ(m.systemShortcutNote,
            "If macOS assigns fn to Dictation or input switching, disable that system shortcut to avoid a conflict.");
  EXPECT_FALSE(m.shortcutMessage) << "an empty message adds no row";
}

TEST(VoiceGeneralSettingsModel, TheSpeechNoteFollowsWhereAudioGoes) {
  auto in = inputs();
  EXPECT_EQ(GeneralModel::make(in).speechNote,
            "Audio is not sent over the network. Unsupported languages fail closed.");
  in.effectiveSpeechIsLocal = false;
  EXPECT_EQ(GeneralModel::make(in).speechNote,
            "Apple\u2019s speech service may receive audio. Accessibility permission and a verified non-sensitive "
            "target are required before recording.");
}

TEST(VoiceGeneralSettingsModel, StatusLabels) {
  struct Row {
    P state;
    VoiceLabelModel accessibility;
    VoiceLabelModel inputMonitoring;
  };
  const VoiceLabelModel axMissing{"Accessibility permission is required to insert dictated text.",
                                  "exclamationmark.triangle.fill", VoiceColor::orange};
  const VoiceLabelModel imMissing{"Input Monitoring is required for Right Command and fn outside KivVoice.",
                                  "exclamationmark.triangle.fill", VoiceColor::orange};
  const std::vector<Row> rows = {
      {P::authorized,
       {"Accessibility ready for direct insertion", "checkmark.shield.fill", VoiceColor::green},
       {"Input Monitoring ready for global shortcuts", "checkmark.circle.fill", VoiceColor::green}},
      {P::denied, axMissing, imMissing},
      {P::notDetermined, axMissing, imMissing},
  };
  for (const auto& row : rows) {
    auto in = inputs();
    in.accessibilityPermission = row.state;
    in.inputMonitoringPermission = row.state;
    auto m = GeneralModel::make(in);
    EXPECT_EQ(m.accessibilityStatus, row.accessibility);
    EXPECT_EQ(m.inputMonitoringStatus, row.inputMonitoring);
  }
  // One key may fail while the other is ready.
  auto in = inputs();
  in.isHotKeyRegistered = false;
  auto m = GeneralModel::make(in);
  EXPECT_EQ(m.dictationStatus,
            (VoiceLabelModel{"Shortcut unavailable", "exclamationmark.triangle.fill", VoiceColor::orange}));
  EXPECT_EQ(m.conductorStatus, (VoiceLabelModel{"Shortcut ready", "checkmark.circle.fill", VoiceColor::green}));
}

// The Conductor key is chosen beside the dictation key from the keys offered; one stored by
// hand stays selectable as it is; where the desktop delivers the key there is nothing to choose.
TEST(VoiceGeneralSettingsModel, TheLinuxConductorRowOffersTheKeysItMayBe) {
  struct Row {
    std::string keysym;
    std::string name;
    std::size_t options;
    std::string note;
  };
  const std::vector<Row> rows = {
      {"Menu", "Menu", ConductorKeyChoices::all.size(),
       "PC keyboards send nothing for fn, so Conductor uses the Menu key here. The README explains how to choose "
       "another key."},
      {"Super_R", "Right Super", ConductorKeyChoices::all.size(),
       "PC keyboards send nothing for fn, so Conductor uses the Right Super key here. The README explains how to "
       "choose another key."},
      {"F19", "F19", ConductorKeyChoices::all.size() + 1,
       "PC keyboards send nothing for fn, so Conductor uses the F19 key here. The README explains how to choose "
       "another key."},
      {"", "Menu", 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.keysym);
    auto in = inputs();
    in.conductorKeysym = row.keysym;
    in.conductorKeyName = row.name;
    auto m = GeneralModel::make(in);
    EXPECT_EQ(m.conductorKey, row.name);
    EXPECT_EQ(m.conductorKeyNote, row.note);
    ASSERT_EQ(m.conductorKeyOptions.size(), row.options);
    if (row.options == 0) continue;
    EXPECT_EQ(m.conductorKeySelection, row.keysym);
    EXPECT_EQ(m.conductorKeyOptions.front().keysym, row.keysym == "F19" ? "F19" : "Menu");
    EXPECT_TRUE(std::any_of(m.conductorKeyOptions.begin(), m.conductorKeyOptions.end(), [&](const auto& option) {
      return option.keysym == row.keysym && option.title == row.name;
    }));
    EXPECT_TRUE(m.conductorKeyChooserIsEnabled);
    in.isBusy = true;
    EXPECT_FALSE(GeneralModel::make(in).conductorKeyChooserIsEnabled);
  }
}

TEST(VoiceGeneralSettingsModel, BusyDisablesTheFormAndTheRecorderAndAMessageIsShownAsGiven) {
  auto in = inputs();
  in.isBusy = true;
  in.shortcutMessage = "That shortcut is not supported.";
  auto m = GeneralModel::make(in);
  EXPECT_FALSE(m.formIsEnabled);
  EXPECT_FALSE(m.recorderIsEnabled);
  EXPECT_EQ(m.shortcutMessage, "That shortcut is not supported.");
}

}  // namespace
}  // namespace kiv
