#include "KivVeskVoice/Shell/VoiceContentModel.h"

#include <gtest/gtest.h>

#include <functional>

namespace kiv {
namespace {

namespace R = VoiceContentRules;
using Mode = VoiceInteractionMode;
using P = VoicePermissionState;
using CK = VoiceCardKind;

// Idle, everything granted, a known route, local recognition.
VoiceContentInputs settled() {
  VoiceContentInputs in;
  in.sessionState = VoiceSessionState::Idle{};
  in.microphonePermission = P::authorized;
  in.accessibilityPermission = P::authorized;
  in.inputMonitoringPermission = P::authorized;
  in.hasCurrentRoute = true;
  in.pushToTalkShortcutDisplayName = "Right Ctrl";
  in.conductorShortcutDisplayName = "Menu";
  return in;
}

VoiceContentInputs with(std::function<void(VoiceContentInputs&)> change) {
  auto in = settled();
  change(in);
  return in;
}

TEST(VoiceContentRules, ToolbarTitlesAndDisabledRulesInEveryState) {
  struct Case {
    std::string name;
    VoiceContentInputs in;
    std::string dictationTitle;
    bool dictationDisabled;
    std::string conductorTitle;
    bool conductorDisabled;
  };
  const std::vector<Case> cases = {
      {"idle", settled(), "Start Dictation", false, "Start Action", false},
      {"idle with network recognition", with([](auto& in) { in.effectiveSpeechIsLocal = false; }), "Start Dictation",
       false, "Start Action", true},
      {"listening, dictation", with([](auto& in) { in.sessionState = VoiceSessionState::Listening{}; }),
       "Stop Dictation", false, "Start Action", true},
      {"listening, dictation, a result waits",
       with([](auto& in) {
         in.sessionState = VoiceSessionState::Listening{};
         in.resultNeedsInsertion = true;
       }),
       "Stop Dictation", false, "Start Action", true},
      {"listening, Conductor",
       with([](auto& in) {
         in.sessionState = VoiceSessionState::Listening{};
         in.interactionMode = Mode::conductor;
       }),
       "Start Dictation", true, "Stop Action", false},
      {"listening, Conductor, a result waits",
       with([](auto& in) {
         in.sessionState = VoiceSessionState::Listening{};
         in.interactionMode = Mode::conductor;
         in.resultNeedsInsertion = true;
       }),
       "Insert Result", true, "Stop Action", false},
      // Rule 6 reads the effective recognition, not the on-device setting.
      {"listening, Conductor, network recognition",
       with([](auto& in) {
         in.sessionState = VoiceSessionState::Listening{};
         in.interactionMode = Mode::conductor;
         in.effectiveSpeechIsLocal = false;
       }),
       "Start Dictation", true, "Stop Action", true},
      {"processing", with([](auto& in) { in.sessionState = VoiceSessionState::Processing{}; }), "Start Dictation", true,
       "Start Action", true},
      {"processing, a result waits",
       with([](auto& in) {
         in.sessionState = VoiceSessionState::Processing{};
         in.resultNeedsInsertion = true;
       }),
       "Insert Result", true, "Start Action", true},
      {"plan pending", with([](auto& in) { in.hasPendingPlan = true; }), "Start Dictation", true, "Start Action", true},
      {"plan executing", with([](auto& in) { in.isExecuting = true; }), "Start Dictation", true, "Start Action", true},
      {"confirmation in flight", with([](auto& in) { in.isConductorConfirmationInFlight = true; }), "Start Dictation",
       true, "Start Action", true},
      {"ready, not inserted",
       with([](auto& in) {
         in.sessionState = VoiceSessionState::Ready{};
         in.resultNeedsInsertion = true;
       }),
       "Insert Result", false, "Start Action", false},
      {"inserted", with([](auto& in) { in.sessionState = VoiceSessionState::Inserted{}; }), "Start Dictation", false,
       "Start Action", false},
      {"submitted unconfirmed", with([](auto& in) { in.sessionState = VoiceSessionState::SubmittedUnconfirmed{}; }),
       "Start Dictation", false, "Start Action", false},
      {"failed", with([](auto& in) { in.sessionState = VoiceSessionState::failed("No microphone."); }),
       "Start Dictation", false, "Start Action", false},
      {"failed, Conductor mode, network recognition",
       with([](auto& in) {
         in.sessionState = VoiceSessionState::failed("x");
         in.interactionMode = Mode::conductor;
         in.effectiveSpeechIsLocal = false;
       }),
       "Start Dictation", false, "Start Action", true},
      // Permissions and registration never disable the actions.
      {"nothing granted, no keys",
       with([](auto& in) {
         in.microphonePermission = P::denied;
         in.accessibilityPermission = P::notDetermined;
         in.inputMonitoringPermission = P::denied;
         in.isHotKeyRegistered = false;
         in.isConductorHotKeyRegistered = false;
       }),
       "Start Dictation", false, "Start Action", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(R::dictationActionTitle(c.in), c.dictationTitle);
    EXPECT_EQ(R::dictationActionIsDisabled(c.in), c.dictationDisabled);
    EXPECT_EQ(R::conductorActionTitle(c.in), c.conductorTitle);
    EXPECT_EQ(R::conductorActionIsDisabled(c.in), c.conductorDisabled);
    const auto toolbar = R::toolbar(c.in);
    EXPECT_EQ(toolbar[0].action, VoiceToolbarAction::conductor);
    EXPECT_EQ(toolbar[0].title, c.conductorTitle);
    EXPECT_EQ(toolbar[0].isDisabled, c.conductorDisabled);
    EXPECT_EQ(toolbar[1].action, VoiceToolbarAction::dictation);
    EXPECT_EQ(toolbar[1].title, c.dictationTitle);
    EXPECT_EQ(toolbar[1].isDisabled, c.dictationDisabled);
  }
}

TEST(VoiceContentRules, ToolbarSymbolsAndHelpNameTheKeys) {
  const auto toolbar = R::toolbar(settled());
  EXPECT_EQ(toolbar[0].systemImage, "wand.and.stars");
  EXPECT_EQ(toolbar[0].helpText, "Conductor \u00B7 Menu");
  EXPECT_EQ(toolbar[1].systemImage, "mic.fill");
  EXPECT_EQ(toolbar[1].helpText, "Dictation \u00B7 Right Ctrl");
}

TEST(VoiceContentRules, TheDictationActionInsertsAWaitingResultInsteadOfStarting) {
  EXPECT_EQ(R::dictationAction(settled()), VoiceDictationAction::toggleDictation);
  EXPECT_EQ(R::dictationAction(with([](auto& in) { in.resultNeedsInsertion = true; })),
            VoiceDictationAction::insertReadyText);
}

TEST(VoiceContentRules, AttentionRules) {
  struct Case {
    std::string name;
    VoiceContentInputs in;
    bool permissions;
    bool route;
  };
  const std::vector<Case> cases = {
      {"all granted, route known", settled(), false, false},
      {"microphone not determined", with([](auto& in) { in.microphonePermission = P::notDetermined; }), true, false},
      {"microphone denied", with([](auto& in) { in.microphonePermission = P::denied; }), true, false},
      {"speech recognition not authorized",
       with([](auto& in) { in.effectiveSpeechPermissionIsAuthorized = false; }), true, false},
      {"Accessibility denied", with([](auto& in) { in.accessibilityPermission = P::denied; }), true, false},
      {"Input Monitoring not determined", with([](auto& in) { in.inputMonitoringPermission = P::notDetermined; }),
       true, false},
      {"route guard blocking", with([](auto& in) { in.routeGuardIsBlocking = true; }), false, true},
      {"no route inspected yet", with([](auto& in) { in.hasCurrentRoute = false; }), false, true},
      {"route inspection failed", with([](auto& in) { in.routeInspectionMessage = "No input device."; }), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(R::permissionsNeedAttention(c.in), c.permissions);
    EXPECT_EQ(R::routeNeedsAttention(c.in), c.route);
  }
}

TEST(VoiceContentRules, RoutingShowsEachSectionsCardsWithTheConditionalOnes) {
  using S = VoiceAppSection;
  const auto plan = with([](auto& in) { in.hasPendingPlan = true; });
  const auto receipt = with([](auto& in) { in.hasLatestReceipt = true; });
  const auto everything = with([](auto& in) {
    in.hasLatestReceipt = true;
    in.accessibilityPermission = P::denied;
    in.routeGuardIsBlocking = true;
  });
  struct Case {
    std::string name;
    S section;
    VoiceContentInputs in;
    VoicePage page;
  };
  const std::vector<Case> cases = {
      {"overview, nothing needs attention", S::overview, settled(), {std::nullopt, {CK::hero, CK::impact}}},
      {"overview, plan pending", S::overview, plan, {std::nullopt, {CK::hero, CK::impact, CK::conductorStatus}}},
      {"overview, receipt", S::overview, receipt, {std::nullopt, {CK::hero, CK::impact, CK::conductorStatus}}},
      {"overview, permission missing", S::overview, with([](auto& in) { in.microphonePermission = P::denied; }),
       {std::nullopt, {CK::hero, CK::impact, CK::permission}}},
      {"overview, no route", S::overview, with([](auto& in) { in.hasCurrentRoute = false; }),
       {std::nullopt, {CK::hero, CK::impact, CK::route}}},
      {"overview, everything", S::overview, everything,
       {std::nullopt, {CK::hero, CK::impact, CK::conductorStatus, CK::permission, CK::route}}},
      {"dictation", S::dictation, settled(),
       {std::nullopt, {CK::dictation, CK::inputConfiguration, CK::transcript, CK::route}}},
      {"conductor", S::conductor, settled(), {std::nullopt, {CK::conductor}}},
      {"conductor, plan pending", S::conductor, plan, {std::nullopt, {CK::conductor, CK::conductorStatus}}},
      {"conductor, receipt", S::conductor, receipt, {std::nullopt, {CK::conductor, CK::conductorStatus}}},
      {"AI Chat", S::conversation, everything, {VoiceWholeView::conversation, {}}},
      {"Local AI", S::localAI, everything, {VoiceWholeView::localAI, {}}},
      {"dictionary", S::dictionary, everything, {std::nullopt, {CK::dictionary}}},
      // The privacy page shows both cards even when nothing needs attention.
      {"privacy", S::privacy, settled(), {std::nullopt, {CK::permission, CK::privacy, CK::route}}},
      {"settings", S::settings, everything, {VoiceWholeView::settings, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(R::page(c.section, c.in), c.page);
  }
}

TEST(VoiceContentRules, PageCardHeaders) {
  using Header = std::optional<std::pair<std::string_view, std::string_view>>;
  EXPECT_EQ(R::cardHeader(CK::dictation), Header({"Dictation", "mic.fill"}));
  EXPECT_EQ(R::cardHeader(CK::conductor), Header({"Conductor", "wand.and.stars"}));
  EXPECT_EQ(R::cardHeader(CK::inputConfiguration), Header({"Input behavior", "slider.horizontal.3"}));
  EXPECT_EQ(R::cardHeader(CK::dictionary), Header({"Dictionary", "text.book.closed"}));
  EXPECT_EQ(R::cardHeader(CK::permission), Header({"Permissions", "hand.raised.fill"}));
  EXPECT_EQ(R::cardHeader(CK::route), Header({"AirPods Route Guard", "airpodspro"}));
  EXPECT_EQ(R::cardHeader(CK::transcript), Header({"Current voice result", "text.quote"}));
  EXPECT_EQ(R::cardHeader(CK::privacy), Header({"On-device first", "lock.shield.fill"}));
  EXPECT_EQ(R::cardHeader(CK::hero), std::nullopt);
}

}  // namespace
}  // namespace kiv
