#include "KivVeskVoice/Shell/VoiceHeroCardModel.h"

#include <gtest/gtest.h>

#include <functional>

namespace kiv {
namespace {

using Mode = VoiceInteractionMode;
using P = VoicePermissionState;
using Step = VoiceHeroCardModel::NextStep;

VoiceContentInputs inputs(std::function<void(VoiceContentInputs&)> change) {
  VoiceContentInputs in;
  in.accessibilityPermission = P::authorized;
  in.pushToTalkShortcutDisplayName = "Right Ctrl";
  in.conductorShortcutDisplayName = "Menu";
  in.isHotKeyRegistered = true;
  in.isConductorHotKeyRegistered = true;
  in.sessionDisplayTitle = "Ready";
  in.sessionDisplaySystemImage = "mic.circle";
  change(in);
  return in;
}

TEST(VoiceHeroCardModel, WhichElementsShow) {
  struct Case {
    std::string name;
    VoiceContentInputs in;
    std::optional<std::string> failedDetail;
    Step step;
    bool cancel;
    bool changeShortcut;
    bool networkNote;
  };
  const std::vector<Case> cases = {
      {"idle", inputs([](auto&) {}), std::nullopt, Step::none, false, true, false},
      {"failed with a detail",
       inputs([](auto& in) {
         in.sessionState = VoiceSessionState::failed("Error");
         in.detailMessage = "The microphone is in use by another application.";
       }),
       "The microphone is in use by another application.", Step::none, false, true, false},
      {"failed without a detail", inputs([](auto& in) { in.sessionState = VoiceSessionState::failed("Error"); }),
       std::nullopt, Step::none, false, true, false},
      {"a detail while not failed",
       inputs([](auto& in) {
         in.sessionState = VoiceSessionState::Inserted{};
         in.detailMessage = "Inserted into Notes.";
       }),
       std::nullopt, Step::none, false, true, false},
      {"a result waits", inputs([](auto& in) { in.resultNeedsInsertion = true; }), std::nullopt, Step::insertHint, false,
       true, false},
      // Review comes before the insert hint.
      {"a plan and a result",
       inputs([](auto& in) {
         in.hasPendingPlan = true;
         in.resultNeedsInsertion = true;
       }),
       std::nullopt, Step::reviewAction, false, true, false},
      {"listening",
       inputs([](auto& in) {
         in.sessionState = VoiceSessionState::Listening{};
         in.isBusy = true;
       }),
       std::nullopt, Step::none, true, false, false},
      {"planning",
       inputs([](auto& in) {
         in.sessionState = VoiceSessionState::Processing{};
         in.isBusy = true;
       }),
       std::nullopt, Step::none, true, false, false},
      {"a confirmed action runs",
       inputs([](auto& in) {
         in.isBusy = true;
         in.isExecuting = true;
       }),
       std::nullopt, Step::none, false, false, false},
      {"a confirmation in flight",
       inputs([](auto& in) {
         in.isBusy = true;
         in.isConductorConfirmationInFlight = true;
       }),
       std::nullopt, Step::none, false, false, false},
      {"network recognition", inputs([](auto& in) { in.effectiveSpeechUsesAppleNetwork = true; }), std::nullopt,
       Step::none, false, true, true},
      {"no speech model", inputs([](auto& in) { in.needsSpeechModel = true; }), std::nullopt, Step::getSpeechModel,
       false, true, false},
      // A waiting result or plan still comes first.
      {"no speech model and a result waits",
       inputs([](auto& in) {
         in.needsSpeechModel = true;
         in.resultNeedsInsertion = true;
       }),
       std::nullopt, Step::insertHint, false, true, false},
      {"no speech model after a failure",
       inputs([](auto& in) {
         in.needsSpeechModel = true;
         in.sessionState = VoiceSessionState::failed("Error");
         in.detailMessage = "The microphone is in use by another application.";
       }),
       "The microphone is in use by another application.", Step::none, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = VoiceHeroCardModel::make(c.in);
    EXPECT_EQ(m.failedDetail, c.failedDetail);
    EXPECT_EQ(m.nextStep, c.step);
    EXPECT_EQ(m.showsCancel, c.cancel);
    EXPECT_EQ(m.changeShortcutIsEnabled, c.changeShortcut);
    EXPECT_EQ(m.networkNote.has_value(), c.networkNote);
  }
}

TEST(VoiceHeroCardModel, TextsStatusAndNetworkNote) {
  auto m = VoiceHeroCardModel::make(inputs([](auto& in) {
    in.sessionState = VoiceSessionState::Listening{};
    in.sessionDisplayTitle = "Listening\u2026";
    in.sessionDisplaySystemImage = "waveform.circle.fill";
    in.effectiveSpeechUsesAppleNetwork = true;
  }));
  EXPECT_EQ(m.productName, "KivVoice");
  EXPECT_EQ(m.tagline, "Speak naturally. Insert clearly.");
  EXPECT_EQ(m.statusTitle, "Listening\u2026");
  EXPECT_EQ(m.statusSymbol, "waveform.circle.fill");
  EXPECT_EQ(m.statusColor, VoiceColor::red);
  EXPECT_EQ(m.reviewTitle, "Review Action");
  EXPECT_EQ(m.insertHint, (VoiceLabelModel{"Return to the target field, then choose Insert Result",
                                           "arrow.turn.down.left", VoiceColor::accent}));
  EXPECT_EQ(m.networkNote,
            "Apple network recognition requires a verified field in another app. Keep its cursor focused, hold Right "
            "Ctrl while speaking, then release.");
  EXPECT_EQ(VoiceHeroCardModel::make(inputs([](auto&) {})).statusColor, VoiceColor::secondary);

  // Accessibility decides the direct-insertion line.
  EXPECT_EQ(m.directInsertionTitle, "Accessibility ready for direct insertion");
  EXPECT_EQ(m.directInsertionSymbol, "checkmark.shield.fill");
  EXPECT_EQ(m.directInsertionColor, VoiceColor::green);
  for (auto state : {P::denied, P::notDetermined}) {
    auto denied = VoiceHeroCardModel::make(inputs([&](auto& in) { in.accessibilityPermission = state; }));
    EXPECT_EQ(denied.directInsertionTitle, "Accessibility permission is required to insert dictated text.");
    EXPECT_EQ(denied.directInsertionSymbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(denied.directInsertionColor, VoiceColor::orange);
    // Insert Result cannot work then: a waiting result's prompt says what must happen first.
    auto waiting = VoiceHeroCardModel::make(inputs([&](auto& in) {
      in.accessibilityPermission = state;
      in.resultNeedsInsertion = true;
    }));
    EXPECT_EQ(waiting.nextStep, Step::insertHint);
    EXPECT_EQ(waiting.insertHint,
              (VoiceLabelModel{"Accessibility permission is required to insert dictated text.",
                               "exclamationmark.triangle.fill", VoiceColor::orange}));
  }
}

TEST(VoiceHeroCardModel, TilesFollowTheModeAndTheKeys) {
  auto idle = VoiceHeroCardModel::make(inputs([](auto& in) { in.isConductorHotKeyRegistered = false; }));
  EXPECT_EQ(idle.dictationTile, (VoiceShortcutControlValues{"Dictation", "Start Dictation", "mic.fill", "Right Ctrl",
                                                            "Release to insert", "Shortcut ready", true, false, false}));
  // The Conductor key is the substitute's name, not "fn".
  EXPECT_EQ(idle.conductorTile,
            (VoiceShortcutControlValues{"Conductor", "Start Action", "wand.and.stars", "Menu", "Release to continue",
                                        "Shortcut unavailable", false, false, false}));

  // Listening for a command while a dictation result still waits.
  auto command = VoiceHeroCardModel::make(inputs([](auto& in) {
    in.sessionState = VoiceSessionState::Listening{};
    in.interactionMode = Mode::conductor;
    in.resultNeedsInsertion = true;
  }));
  EXPECT_EQ(command.dictationTile.systemImage, "text.badge.checkmark");
  EXPECT_EQ(command.dictationTile.actionTitle, "Insert Result");
  EXPECT_TRUE(command.dictationTile.isDisabled);
  EXPECT_FALSE(command.dictationTile.isActive);
  EXPECT_EQ(command.conductorTile.systemImage, "stop.fill");
  EXPECT_EQ(command.conductorTile.actionTitle, "Stop Action");
  EXPECT_TRUE(command.conductorTile.isActive);
  EXPECT_FALSE(command.conductorTile.isDisabled);

  auto dictating = VoiceHeroCardModel::make(inputs([](auto& in) { in.sessionState = VoiceSessionState::Listening{}; }));
  EXPECT_EQ(dictating.dictationTile.systemImage, "stop.fill");
  EXPECT_TRUE(dictating.dictationTile.isActive);
  EXPECT_EQ(dictating.conductorTile.systemImage, "wand.and.stars");
  EXPECT_TRUE(dictating.conductorTile.isDisabled);
}

TEST(VoiceHeroCardModel, WithoutASpeechModelNothingReadsReady) {
  // Idle with no speech model, or with one that passed its check but cannot be loaded: the
  // status and both registered keys say what is wrong, in orange with a warning, and the next
  // step is Local AI.
  struct Reason {
    const char* name;
    std::function<void(VoiceContentInputs&)> arrange;
    std::string title;
  };
  const Reason reasons[] = {
      {"no model", [](auto& in) { in.needsSpeechModel = true; }, "No speech model installed"},
      {"a model that cannot be loaded",
       [](auto& in) { in.speechModelLoadFailure = "Whisper could not load the verified local model."; },
       "Whisper could not load the verified local model."},
  };
  for (const auto& reason : reasons) {
    SCOPED_TRACE(reason.name);
    const auto missing = VoiceHeroCardModel::make(inputs(reason.arrange));
    EXPECT_EQ(missing.statusTitle, reason.title);
    EXPECT_EQ(missing.statusSymbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(missing.statusColor, VoiceColor::orange);
    EXPECT_EQ(missing.nextStep, VoiceHeroCardModel::NextStep::getSpeechModel);
    EXPECT_EQ(missing.getSpeechModelTitle, "Get a Speech Model");
    for (const auto& tile : {missing.dictationTile, missing.conductorTile}) {
      EXPECT_EQ(tile.readinessTitle, reason.title);
      EXPECT_FALSE(tile.isReady);
    }
  }
  // An unregistered key names its own fault first.
  const auto unregistered = VoiceHeroCardModel::make(inputs([](auto& in) {
    in.needsSpeechModel = true;
    in.isHotKeyRegistered = false;
  }));
  EXPECT_EQ(unregistered.dictationTile.readinessTitle, "Shortcut unavailable");

  // A running or failed session shows itself; the tiles still say a model is missing.
  const auto failed = VoiceHeroCardModel::make(inputs([](auto& in) {
    in.needsSpeechModel = true;
    in.sessionState = VoiceSessionState::failed("Error");
    in.sessionDisplayTitle = "Error";
    in.sessionDisplaySystemImage = "exclamationmark.triangle";
  }));
  EXPECT_EQ(failed.statusTitle, "Error");
  EXPECT_EQ(failed.dictationTile.readinessTitle, "No speech model installed");

  // With a model, the same reading is ready.
  const auto ready = VoiceHeroCardModel::make(inputs([](auto&) {}));
  EXPECT_EQ(ready.statusTitle, "Ready");
  EXPECT_EQ(ready.dictationTile.readinessTitle, "Shortcut ready");
  EXPECT_TRUE(ready.dictationTile.isReady);
}

}  // namespace
}  // namespace kiv
