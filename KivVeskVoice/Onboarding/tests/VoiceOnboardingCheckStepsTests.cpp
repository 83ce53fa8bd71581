#include "KivVeskVoice/Onboarding/VoiceOnboardingCheckSteps.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingReadiness.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingRows.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingWindowModel.h"
#include "common/ManualExecutor.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv {
namespace {

using Step = VoiceOnboardingModel::Step;
using Focus = VoiceOnboardingFocusTarget;
using P = VoicePermissionState;
using Recovery = VoiceOnboardingRecovery;
using C = VoiceSessionState::Case;
constexpr auto A = P::authorized;
constexpr auto N = P::notDetermined;
constexpr auto D = P::denied;

VoiceOnboardingReadinessInputs everythingReady() { return {{A, A, A, A}, true, true, true, {true, true}, false}; }

// The readiness line and the warning card's recovery, first match; each row changes the
// all-ready inputs by what it names.
TEST(VoiceOnboardingReadiness, RulesAndRecoveryFirstMatch) {
  struct Row {
    const char* name;
    VoiceOnboardingReadinessInputs in;
    std::string title;
    bool permissionsReady;
    Recovery recovery;
    std::string action;
  };
  auto with = [](auto change) {
    auto in = everythingReady();
    change(in);
    return in;
  };
  const std::vector<Row> rows = {
      {"nothing granted", {{N, N, N, N}, false, true, false, {false, false}, false}, "Next: allow Microphone", false,
       Recovery::reviewPermissions, "Review permissions"},
      {"microphone denied", with([](auto& in) { in.permissions.microphone = D; }), "Next: allow Microphone", false,
       Recovery::reviewPermissions, "Review permissions"},
      {"speech not granted", with([](auto& in) {
         in.effectiveSpeechPermissionIsAuthorized = false;
         in.effectiveSpeechIsLocal = false;
       }),
       "Next: allow Speech Recognition", false, Recovery::reviewPermissions, "Review permissions"},
      {"local engine, system speech never asked", with([](auto& in) { in.permissions.speechRecognition = N; }),
       "Ready for your first dictation", true, Recovery::reviewPermissionsLast, "Review permissions"},
      {"accessibility", with([](auto& in) { in.permissions.accessibility = D; }), "Next: allow Accessibility", false,
       Recovery::reviewPermissions, "Review permissions"},
      {"input monitoring", with([](auto& in) { in.permissions.inputMonitoring = N; }),
       "Next: allow Input Monitoring", false, Recovery::reviewPermissions, "Review permissions"},
      {"input monitoring before the hot key", with([](auto& in) {
         in.permissions.inputMonitoring = N;
         in.isHotKeyRegistered = false;
       }),
       "Next: allow Input Monitoring", false, Recovery::reviewPermissions, "Review permissions"},
      {"hot key lost", with([](auto& in) { in.isHotKeyRegistered = false; }),
       "Choose another dictation shortcut before the first test.", false, Recovery::reviewShortcut,
       "Review shortcut"},
      {"hot key before the language", with([](auto& in) {
         in.isHotKeyRegistered = false;
         in.speechAvailability = {false, false};
       }),
       "Choose another dictation shortcut before the first test.", false, Recovery::reviewShortcut,
       "Review shortcut"},
      {"local, not on the device", with([](auto& in) { in.speechAvailability = {true, false}; }),
       "Choose another language or explicitly allow Apple Speech.", true, Recovery::reviewSpeechOptions,
       "Review speech options"},
      {"system recognizer, not on the device", with([](auto& in) {
         in.effectiveSpeechIsLocal = false;
         in.speechAvailability = {true, false};
       }),
       "Ready for your first dictation", true, Recovery::reviewPermissionsLast, "Review permissions"},
      {"language unavailable", with([](auto& in) { in.speechAvailability = {false, true}; }),
       "Speech recognition is unavailable. Choose another language or refresh.", true,
       Recovery::reviewSpeechOptions, "Review speech options"},
      // No language choice helps where nothing can recognize speech: the way forward is a model.
      {"Linux without a speech model", with([](auto& in) {
         in.effectiveSpeechIsLocal = false;
         in.effectiveSpeechPermissionIsAuthorized = true;
         in.speechAvailability = {false, false};
         in.needsSpeechModel = true;
       }),
       "No speech model is installed. Get one in Local AI.", true, Recovery::getSpeechModel, "Get a Speech Model"},
      {"a missing permission before the model", with([](auto& in) {
         in.permissions.accessibility = D;
         in.speechAvailability = {false, false};
         in.needsSpeechModel = true;
       }),
       "Next: allow Accessibility", false, Recovery::reviewPermissions, "Review permissions"},
      {"the hot key before the model", with([](auto& in) {
         in.isHotKeyRegistered = false;
         in.needsSpeechModel = true;
       }),
       "Choose another dictation shortcut before the first test.", false, Recovery::reviewShortcut,
       "Review shortcut"},
      {"everything ready", everythingReady(), "Ready for your first dictation", true, Recovery::reviewPermissionsLast,
       "Review permissions"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(VoiceOnboardingReadiness::firstVoiceReadinessTitle(r.in), r.title);
    EXPECT_EQ(VoiceOnboardingReadiness::permissionsReadyForFirstVoice(r.in), r.permissionsReady);
    EXPECT_EQ(VoiceOnboardingReadiness::recovery(r.in), r.recovery);
    EXPECT_EQ(VoiceOnboardingReadiness::firstVoiceSetupActionTitle(r.in), r.action);
    EXPECT_EQ(VoiceOnboardingReadiness::isReady(r.in), r.title == "Ready for your first dictation");
  }
}

// What the warning card's button does at the trial step, by case.
class RecoveryTest : public ::testing::Test {
 protected:
  void make(VoiceOnboardingInputs in) {
    window = std::make_unique<VoiceOnboardingWindowModel>(
        main, onboarding, defaults, std::move(in),
        VoiceOnboardingWindowModel::Actions{[] {}, [this](Focus f) { focus.push_back(f); }, [] {}});
    onboarding.setStep(Step::tryInput);
    main.runUntilIdle();
    focus.clear();
  }
  static VoiceOnboardingInputs inputs(VoiceOnboardingReadinessInputs r) {
    VoiceOnboardingInputs in;
    in.permissions = r.permissions;
    in.effectiveSpeechPermissionIsAuthorized = r.effectiveSpeechPermissionIsAuthorized;
    in.effectiveSpeechIsLocal = r.effectiveSpeechIsLocal;
    in.isHotKeyRegistered = r.isHotKeyRegistered;
    in.speechAvailability = r.speechAvailability;
    in.needsSpeechModel = r.needsSpeechModel;
    return in;
  }
  ManualExecutor main;
  VoiceOnboardingModel onboarding;
  InMemoryPreferencesStore defaults;
  std::unique_ptr<VoiceOnboardingWindowModel> window;
  std::vector<Focus> focus;
};

TEST_F(RecoveryTest, EachCaseMovesToItsStepOptionsAndFocus) {
  struct Row {
    const char* name;
    VoiceOnboardingReadinessInputs in;
    Step step;
    bool options;
    std::vector<Focus> focus;
  };
  auto with = [](auto change) {
    auto in = everythingReady();
    change(in);
    return in;
  };
  const std::vector<Row> rows = {
      {"A", with([](auto& in) { in.isHotKeyRegistered = false; }), Step::shortcut, true,
       {Focus::stepHeading, Focus::shortcutStatus}},
      {"B", with([](auto& in) { in.permissions.accessibility = D; }), Step::permissions, false, {Focus::stepHeading}},
      {"C", with([](auto& in) { in.speechAvailability = {true, false}; }), Step::tryInput, false, {Focus::speechCard}},
      {"D", everythingReady(), Step::permissions, false, {Focus::stepHeading}},
      {"no speech model", with([](auto& in) { in.needsSpeechModel = true; }), Step::models, false,
       {Focus::stepHeading}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    make(inputs(r.in));
    window->recoverFirstVoiceSetup();
    if (std::string(r.name) == "C") {
      EXPECT_TRUE(focus.empty()) << "the speech card's focus waits one turn";
    }
    main.runUntilIdle();
    EXPECT_EQ(onboarding.step(), r.step);
    EXPECT_EQ(window->showsShortcutOptions(), r.options);
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ(focus.front(), r.focus.front());
    EXPECT_EQ(focus.back(), r.focus.back());
    window.reset();
  }
}

TEST_F(RecoveryTest, TheButtonIsOffWhileBusy) {
  auto in = inputs(everythingReady());
  in.isHotKeyRegistered = false;
  in.isBusy = true;
  make(in);
  auto step = VoiceOnboardingTrialStep::make(in, "", false);
  ASSERT_TRUE(step.readinessCard);
  EXPECT_FALSE(step.readinessCard->isActionEnabled);
  window->recoverFirstVoiceSetup();
  main.runUntilIdle();
  EXPECT_EQ(onboarding.step(), Step::tryInput);
  EXPECT_TRUE(focus.empty());
}

// The four rows' arguments over every combination of the four states, with the speech row
// granted either by the system's permission or by a local engine.
TEST(VoiceOnboardingPermissionRows, ArgumentsInEveryCombination) {
  const P states[] = {N, D, A};
  for (P mic : states)
    for (P speech : states)
      for (P ax : states)
        for (P im : states)
          for (bool localEngine : {false, true}) {
            VoiceOnboardingReadinessInputs in{{mic, speech, ax, im}, localEngine || speech == A, localEngine, true,
                                              {true, true}, false};
            SCOPED_TRACE(testing::Message() << int(mic) << int(speech) << int(ax) << int(im) << localEngine);
            const auto rows = VoiceOnboardingPermissionRow::rows(in);
            const bool micOK = mic == A, speechOK = localEngine || speech == A, axOK = ax == A, imOK = im == A;
            EXPECT_EQ(rows[0].state, mic);
            EXPECT_EQ(rows[1].state, speechOK ? A : speech);
            EXPECT_EQ(rows[2].state, ax);
            EXPECT_EQ(rows[3].state, im);
            // The primary action is the first missing one, and only it.
            const bool missing[] = {!micOK, !speechOK, !axOK, !imOK};
            int first = -1;
            for (int i = 0; i < 4 && first < 0; ++i)
              if (missing[i]) first = i;
            for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[i].isPrimaryAction, i == first) << i;
            EXPECT_TRUE(rows[0].isActionEnabled);
            EXPECT_EQ(rows[1].isActionEnabled, micOK);
            EXPECT_EQ(rows[2].isActionEnabled, micOK && speechOK);
            EXPECT_TRUE(rows[3].isActionEnabled);
          }
  const auto rows = VoiceOnboardingPermissionRow::rows({{N, N, N, N}, false, false, true, {true, true}});
  const std::vector<std::string> titles = {rows[0].title, rows[1].title, rows[2].title, rows[3].title};
  EXPECT_EQ(titles, (std::vector<std::string>{"Microphone", "Speech Recognition", "Accessibility", "Input Monitoring"}));
  EXPECT_EQ(rows[1].requirement, "Apple recognition only");
  EXPECT_EQ(rows[2].actionTitle, "Allow Accessibility");
  EXPECT_EQ(rows[3].permission, VoiceOnboardingPermission::inputMonitoring);
}

TEST(VoiceOnboardingPermissionRows, RowView) {
  struct Row {
    P state;
    bool enabled;
    std::string stateTitle;
    bool pressable;
    double opacity;
    std::string symbol;
    VoiceColor color;
  };
  const std::vector<Row> rows = {
      {N, true, "Not requested", true, 1.0, "circle.dashed", VoiceColor::orange},
      {N, false, "Not requested", true, 0.45, "circle.dashed", VoiceColor::orange},
      {D, true, "Not allowed", true, 1.0, "circle.dashed", VoiceColor::orange},
      {D, false, "Not allowed", true, 0.45, "circle.dashed", VoiceColor::orange},
      {A, true, "Allowed", false, 1.0, "checkmark.circle.fill", VoiceColor::green},
      {A, false, "Allowed", false, 1.0, "checkmark.circle.fill", VoiceColor::green},
  };
  for (const auto& r : rows) {
    for (bool primary : {false, true}) {
      VoiceOnboardingPermissionRow row;
      row.state = r.state;
      row.isActionEnabled = r.enabled;
      row.isPrimaryAction = primary;
      SCOPED_TRACE(r.stateTitle + (r.enabled ? " enabled" : " disabled") + (primary ? " primary" : ""));
      EXPECT_EQ(row.stateTitle(), r.stateTitle);
      EXPECT_EQ(row.isPressable(), r.pressable);
      EXPECT_DOUBLE_EQ(row.opacity(), r.opacity);
      EXPECT_EQ(row.statusSymbol().systemImage, r.symbol);
      EXPECT_EQ(row.statusSymbol().color, r.color);
      EXPECT_EQ(row.stateColor(), r.color);
    }
  }
}

TEST(VoiceOnboardingCompatibilityRow, StateTableAndOperationAtThePress) {
  using S = InputMethodCompatibilityService::State;
  using Op = VoiceOnboardingCompatibilityRow::Operation;
  struct Row {
    S state;
    std::string symbol;
    VoiceColor color;
    std::string status;
    std::optional<std::string> action;
    Op op;
  };
  const std::vector<Row> rows = {
      {S::unavailableInBuild, "keyboard.badge.ellipsis", VoiceColor::orange, "Available after installation",
       std::nullopt, Op::none},
      {S::notInstalled, "keyboard.badge.ellipsis", VoiceColor::orange, "Optional", "Enable", Op::installAndEnable},
      {S::updateAvailable, "keyboard.badge.ellipsis", VoiceColor::orange, "Update available", "Update",
       Op::installAndEnable},
      {S::installedDisabled, "keyboard.badge.ellipsis", VoiceColor::orange, "Optional", "Enable",
       Op::installAndEnable},
      {S::ready, "checkmark.circle.fill", VoiceColor::green, "Ready", std::nullopt, Op::none},
      {S::invalidInstallation, "keyboard.badge.ellipsis", VoiceColor::orange, "Repair required",
       "Remove invalid helper", Op::remove},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.status);
    auto row = VoiceOnboardingCompatibilityRow::make(r.state, "");
    EXPECT_EQ(row.systemImage, r.symbol);
    EXPECT_EQ(row.color, r.color);
    EXPECT_EQ(row.statusTitle, r.status);
    EXPECT_EQ(row.actionTitle, r.action);
    EXPECT_EQ(VoiceOnboardingCompatibilityRow::operation(r.state), r.op);
    EXPECT_FALSE(row.detail) << "an empty message hides the third line";
    EXPECT_EQ(row.heading, "Browser & app compatibility");
  }
  // Any message shows, the success sentence too; on Linux a failed registration leaves the
  // state at Optional with its reason.
  auto success = VoiceOnboardingCompatibilityRow::make(S::ready, "Browser and Electron input compatibility is ready.");
  EXPECT_EQ(success.detail, "Browser and Electron input compatibility is ready.");
  auto failed = VoiceOnboardingCompatibilityRow::make(S::installedDisabled, "The input source could not be enabled.");
  EXPECT_EQ(failed.statusTitle, "Optional");
  EXPECT_EQ(failed.detail, "The input source could not be enabled.");
  // On GNOME the row says what the helper is for there, and still offers Enable.
  auto gnome = VoiceOnboardingCompatibilityRow::make(S::notInstalled, "", true);
  EXPECT_EQ(gnome.heading, "Terminals & browsers");
  EXPECT_NE(gnome.description.find("GNOME Terminal, Firefox"), std::string::npos) << gnome.description;
  EXPECT_EQ(gnome.actionTitle, "Enable");
  EXPECT_EQ(VoiceOnboardingCompatibilityRow::operation(S::notInstalled), Op::installAndEnable);
  VoiceOnboardingInputs inputs;
  EXPECT_NE(VoiceOnboardingTrialStep::make(inputs, "", false).compatibilityHelpTitle,
            "Dictating into a terminal or a browser?");
  inputs.inputMethodServesTerminals = true;
  EXPECT_EQ(VoiceOnboardingTrialStep::make(inputs, "", false).compatibilityHelpTitle,
            "Dictating into a terminal or a browser?");
}

TEST(VoiceOnboardingTrialStatus, FirstMatchTable) {
  struct Row {
    VoiceSessionState state;
    bool needsInsertion;
    bool done;
    std::string title;
    std::string symbol;
    VoiceColor color;
  };
  const std::vector<Row> rows = {
      {VoiceSessionState::failed("x"), true, true, "First voice input complete", "checkmark.circle.fill",
       VoiceColor::green},
      {VoiceSessionState::Idle{}, false, false, "Waiting for your voice", "waveform", VoiceColor::secondary},
      {VoiceSessionState::Listening{}, false, false, "Listening\u2026", "waveform", VoiceColor::accent},
      {VoiceSessionState::Processing{}, true, false, "Processing\u2026", "ellipsis.circle.fill", VoiceColor::accent},
      {VoiceSessionState::Ready{}, true, false, "Copy or insert manually", "doc.on.clipboard", VoiceColor::orange},
      {VoiceSessionState::Ready{}, false, false, "Waiting for your voice", "waveform", VoiceColor::secondary},
      {VoiceSessionState::Inserted{}, false, false, "Waiting for your voice", "waveform", VoiceColor::secondary},
      {VoiceSessionState::SubmittedUnconfirmed{}, false, false, "Insertion submitted \u2014 verify the field",
       "questionmark.diamond.fill", VoiceColor::orange},
      {VoiceSessionState::failed("No speech"), false, false, "Voice input needs attention",
       "exclamationmark.triangle.fill", VoiceColor::orange},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.title);
    EXPECT_EQ(VoiceOnboardingTrialStep::firstVoiceTrialStatus(r.state, r.needsInsertion, r.done),
              (VoiceLabelModel{r.title, r.symbol, r.color}));
  }
}

TEST(VoiceOnboardingTrialResultCard, ShownAndCopyRules) {
  struct Row {
    const char* name;
    std::string detail;
    bool done;
    VoiceSessionState state;
    bool needsInsertion;
    bool shown;
    bool copy;
  };
  const std::vector<Row> rows = {
      {"failed without a message", "", false, VoiceSessionState::failed(""), false, false, false},
      {"failed with a message", "No speech was heard.", false, VoiceSessionState::failed("No speech was heard."),
       false, true, false},
      {"a result awaits insertion", "Ready to copy.", false, VoiceSessionState::Ready{}, true, true, true},
      {"idle keeps a stale message hidden", "Ready to copy.", false, VoiceSessionState::Idle{}, true, false, false},
      {"a complete trial hides it", "Inserted.", true, VoiceSessionState::Inserted{}, true, false, false},
      {"inserted elsewhere", "Inserted.", false, VoiceSessionState::Inserted{}, false, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto card = VoiceOnboardingTrialStep::resultCardFor(r.detail, r.done, r.state, r.needsInsertion);
    ASSERT_EQ(card.has_value(), r.shown);
    if (!card) continue;
    EXPECT_EQ(card->detail, r.detail);
    EXPECT_EQ(card->copyTitle.has_value(), r.copy);
    if (card->copyTitle) {
      EXPECT_EQ(*card->copyTitle, "Copy Result");
    }
  }
}

TEST(VoiceOnboardingSpeechPreflight, StatesAndButtons) {
  using S = VoiceOnboardingModel::SpeechPreflightState;
  const std::string privacy = VoiceOnboardingSpeechPreflightCard::appleSpeechPrivacyText();
  struct Row {
    S state;
    std::string symbol;
    VoiceColor color;
    std::string title;
    std::vector<std::string> content;
    std::optional<std::string> button;
    bool writes;
    bool prominent;
  };
  const std::vector<Row> rows = {
      {S::onDeviceReady, "checkmark.shield.fill", VoiceColor::green, "On-device speech is ready for this language.",
       {"Audio for this test stays on this Mac."}, std::nullopt, false, false},
      {S::appleSpeechReady, "network", VoiceColor::orange, "Apple Speech is enabled by your choice.", {privacy},
       "Require on-device speech recognition", true, false},
      {S::onDeviceUnavailable, "exclamationmark.triangle.fill", VoiceColor::orange,
       "On-device recognition is unavailable for this language.",
       {"Choose another language, or explicitly allow Apple Speech for dictation.", privacy},
       "Allow Apple Speech for dictation", false, true},
      {S::recognizerUnavailable, "exclamationmark.triangle.fill", VoiceColor::orange,
       "Speech recognition is currently unavailable.",
       {"Choose another language or refresh. KivVoice will not record until speech recognition is available."},
       std::nullopt, false, false},
      {S::speechModelMissing, "exclamationmark.triangle.fill", VoiceColor::orange, "No speech model installed",
       {"Download a speech model in Local AI. KivVoice will not record until one is installed."}, std::nullopt, false,
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.title);
    for (bool busy : {false, true}) {
      auto card = VoiceOnboardingSpeechPreflightCard::make(r.state, busy);
      EXPECT_EQ(card.headline, (VoiceLabelModel{r.title, r.symbol, r.color}));
      EXPECT_EQ(card.content, r.content);
      EXPECT_EQ(card.refreshTitle, "Refresh speech availability") << "never disabled, never absent";
      EXPECT_EQ(card.accessibilityLabel, "Speech setup for your first input");
      ASSERT_EQ(card.button.has_value(), r.button.has_value());
      if (!card.button) continue;
      EXPECT_EQ(card.button->title, *r.button);
      EXPECT_EQ(card.button->onDeviceOnly, r.writes);
      EXPECT_EQ(card.button->isProminent, r.prominent);
      EXPECT_EQ(card.button->isEnabled, !busy);
    }
  }
}

TEST(VoiceOnboardingPermissionsStep, ReadinessLineNoticeAndGuidance) {
  VoiceOnboardingInputs in;
  in.permissions = {N, N, N, N};
  in.effectiveSpeechPermissionIsAuthorized = false;
  auto step = VoiceOnboardingPermissionsStep::make(in);
  EXPECT_EQ(step.readiness, (VoiceLabelModel{"Next: allow Microphone", "arrow.up.circle.fill", VoiceColor::orange}));
  EXPECT_FALSE(step.testBuildNotice);
  EXPECT_FALSE(step.guidance);
  EXPECT_TRUE(step.rows[0].isPrimaryAction);
  EXPECT_FALSE(step.rows[1].isActionEnabled);
  EXPECT_FALSE(step.rows[2].isActionEnabled);
  EXPECT_TRUE(step.rows[3].isActionEnabled);

  // A denied Accessibility request opened nothing here: its sentence stays until it is granted.
  in.permissions = {A, A, D, A};
  in.effectiveSpeechPermissionIsAuthorized = true;
  in.isAdHocTestBuild = true;
  in.unopenedSettingsURL = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  step = VoiceOnboardingPermissionsStep::make(in);
  ASSERT_TRUE(step.guidance);
  EXPECT_EQ(*step.guidance, SystemSettingsGuidance::sentence(SystemSettingsAnchor::accessibility));
  ASSERT_TRUE(step.testBuildNotice);
  EXPECT_EQ(step.testBuildNotice->systemImage, "hammer.fill");
  EXPECT_EQ(step.testBuildNotice->color, VoiceColor::orange);
  in.permissions.accessibility = A;
  EXPECT_FALSE(VoiceOnboardingPermissionsStep::make(in).guidance);

  // Everything granted but the speech path blocked: never the green check.
  in.speechAvailability = {true, false};
  step = VoiceOnboardingPermissionsStep::make(in);
  EXPECT_EQ(step.readiness, (VoiceLabelModel{"Choose another language or explicitly allow Apple Speech.",
                                             "arrow.up.circle.fill", VoiceColor::orange}));
  in.speechAvailability = {false, false};
  in.needsSpeechModel = true;
  step = VoiceOnboardingPermissionsStep::make(in);
  EXPECT_EQ(step.readiness, (VoiceLabelModel{"No speech model is installed. Get one in Local AI.",
                                             "arrow.up.circle.fill", VoiceColor::orange}));
  in.speechAvailability = {true, true};
  in.needsSpeechModel = false;
  step = VoiceOnboardingPermissionsStep::make(in);
  EXPECT_EQ(step.readiness,
            (VoiceLabelModel{"Ready for your first dictation", "checkmark.circle.fill", VoiceColor::green}));
}

TEST(VoiceOnboardingTrialStep, WithoutASpeechModelTheCardsLeadToLocalAI) {
  VoiceOnboardingInputs in;
  in.permissions = {A, A, A, A};
  in.speechAvailability = {false, false};
  in.needsSpeechModel = true;
  const auto step = VoiceOnboardingTrialStep::make(in, "", false);
  ASSERT_TRUE(step.readinessCard);
  EXPECT_EQ(step.readinessCard->title.text, "No speech model is installed. Get one in Local AI.");
  EXPECT_EQ(step.readinessCard->title.color, VoiceColor::orange);
  EXPECT_EQ(step.readinessCard->actionTitle, "Get a Speech Model");
  EXPECT_EQ(step.preflightState, VoiceOnboardingModel::SpeechPreflightState::speechModelMissing);
}

TEST(VoiceOnboardingTrialStep, EverythingReadyAndTheFieldsOwnRules) {
  VoiceOnboardingInputs in;
  in.permissions = {A, A, A, A};
  in.pushToTalkShortcutDisplayName = "Right Ctrl";
  in.speechRecognitionEngineTitle = "Whisper \u00B7 Small \u00B7 active";
  auto step = VoiceOnboardingTrialStep::make(in, "", false);
  EXPECT_FALSE(step.readinessCard);
  EXPECT_EQ(step.preflightState, VoiceOnboardingModel::SpeechPreflightState::onDeviceReady);
  EXPECT_EQ(step.status.text, "Waiting for your voice");
  EXPECT_EQ(step.instruction, "Click this field, hold Right Ctrl, say a short sentence, then release.");
  EXPECT_EQ(step.placeholder, "Your first voice input appears here\u2026");
  EXPECT_FALSE(step.editorBorderIsGreen);
  EXPECT_TRUE(step.isChangeModelEnabled);
  EXPECT_EQ(step.engineTitle, in.speechRecognitionEngineTitle);

  step = VoiceOnboardingTrialStep::make(in, "typed by hand", false);
  EXPECT_FALSE(step.placeholder);
  EXPECT_TRUE(step.editorBorderIsGreen);
  EXPECT_EQ(step.status.text, "Waiting for your voice") << "text alone proves nothing";
  EXPECT_FALSE(step.statusIsSelected);

  in.isBusy = true;
  in.sessionState = VoiceSessionState::Listening{};
  step = VoiceOnboardingTrialStep::make(in, "", false);
  EXPECT_FALSE(step.isChangeModelEnabled);
  EXPECT_EQ(step.status.text, "Listening\u2026");

  in.isBusy = false;
  in.sessionState = VoiceSessionState::Inserted{};
  step = VoiceOnboardingTrialStep::make(in, "KivVoice", true);
  EXPECT_TRUE(step.statusIsSelected);
  EXPECT_EQ(step.status.color, VoiceColor::green);
}

TEST(VoiceOnboardingReadyStep, SummaryFollowsWhereRecognitionRuns) {
  VoiceOnboardingInputs in;
  in.pushToTalkShortcutDisplayName = "Right Ctrl";
  in.conductorShortcutDisplayName = "Menu";
  auto local = VoiceOnboardingReadyStep::make(in);
  EXPECT_EQ(local.summary,
            "KivVoice is ready. Hold Dictation to write; hold Conductor to run exact safe actions or review sensitive "
            "ones.");
  EXPECT_EQ(local.conductorCard.shortcut, "Menu") << "the key that stands in for fn";
  EXPECT_EQ(local.dictationCard.shortcut, "Right Ctrl");
  in.effectiveSpeechIsLocal = false;
  auto remote = VoiceOnboardingReadyStep::make(in);
  EXPECT_NE(remote.summary.find("Apple Speech is enabled"), std::string::npos);
  EXPECT_NE(remote.conductorCard.detail, local.conductorCard.detail);
}

}  // namespace
}  // namespace kiv
