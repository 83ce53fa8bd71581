#include "KivVeskVoice/Shell/VoiceMenuBarContentModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kiv {
namespace {

namespace MR = VoiceMenuBarRules;
using Mode = VoiceInteractionMode;
using P = VoicePermissionState;
using K = VoiceMenuBarElementKind;
using A = VoiceMenuBarAction;
using S = VoiceSessionState;

VoiceMenuBarInputs idle() {
  VoiceMenuBarInputs in;
  in.content.sessionState = S::Idle{};
  in.content.accessibilityPermission = P::authorized;
  in.content.pushToTalkShortcutDisplayName = "Right Ctrl";
  in.content.conductorShortcutDisplayName = "Menu";
  in.content.isHotKeyRegistered = true;
  in.content.isConductorHotKeyRegistered = true;
  in.content.sessionDisplayTitle = "Ready";
  in.content.sessionDisplaySystemImage = "mic.circle";
  in.currentLanguageName = "English (United States)";
  in.fidelityMode = VoiceFidelityMode::clean;
  return in;
}

VoiceMenuBarInputs menu(std::function<void(VoiceMenuBarInputs&)> change) {
  auto in = idle();
  change(in);
  return in;
}

const VoiceMenuBarElement* find(const std::vector<VoiceMenuBarElement>& elements, K kind) {
  auto it = std::find_if(elements.begin(), elements.end(), [&](const auto& e) { return e.kind == kind; });
  return it == elements.end() ? nullptr : &*it;
}

std::vector<K> kinds(const std::vector<VoiceMenuBarElement>& elements) {
  std::vector<K> out;
  for (const auto& e : elements) out.push_back(e.kind);
  return out;
}

// The elements shown in every state, around the conditional ones.
std::vector<K> layout(std::vector<K> top, std::vector<K> lower) {
  std::vector<K> out{K::header, K::languageLine};
  out.insert(out.end(), top.begin(), top.end());
  out.insert(out.end(), {K::dictationRow, K::conductorRow, K::accessibilityLine});
  out.insert(out.end(), lower.begin(), lower.end());
  out.insert(out.end(), {K::divider, K::openMainWindow, K::gettingStarted, K::settingsMenu, K::quit});
  return out;
}

TEST(VoiceMenuBarRules, ConditionalElementsAndRowsInEveryState) {
  struct Case {
    std::string name;
    VoiceMenuBarInputs in;
    std::vector<K> top;
    std::vector<K> lower;
    // Title, symbol, disabled of each row.
    std::tuple<std::string, std::string, bool> dictation;
    std::tuple<std::string, std::string, bool> conductor;
  };
  const std::tuple<std::string, std::string, bool> startDictation{"Start Dictation", "mic.fill", false};
  const std::tuple<std::string, std::string, bool> startAction{"Start Action", "wand.and.stars", false};
  const std::tuple<std::string, std::string, bool> startActionOff{"Start Action", "wand.and.stars", true};
  const std::vector<Case> cases = {
      {"idle", idle(), {}, {}, startDictation, startAction},
      {"listening, dictation", menu([](auto& in) {
         in.content.sessionState = S::Listening{};
         in.content.isBusy = true;
       }),
       {}, {K::cancel}, {"Stop Dictation", "stop.fill", false}, startActionOff},
      {"listening, conductor", menu([](auto& in) {
         in.content.sessionState = S::Listening{};
         in.content.interactionMode = Mode::conductor;
         in.content.isBusy = true;
       }),
       {}, {K::cancel}, {"Start Dictation", "mic.fill", true}, {"Stop Action", "stop.fill", false}},
      {"listening, conductor, a result waiting", menu([](auto& in) {
         in.content.sessionState = S::Listening{};
         in.content.interactionMode = Mode::conductor;
         in.content.resultNeedsInsertion = true;
       }),
       {}, {}, {"Insert Result", "text.badge.checkmark", true}, {"Stop Action", "stop.fill", false}},
      {"processing", menu([](auto& in) {
         in.content.sessionState = S::Processing{};
         in.content.isBusy = true;
       }),
       {}, {K::cancel}, {"Start Dictation", "mic.fill", true}, startActionOff},
      {"plan under review, result and receipt too", menu([](auto& in) {
         in.content.hasPendingPlan = true;
         in.content.hasLatestReceipt = true;
         in.hasFinalTranscript = true;
         in.canUndo = true;
       }),
       {K::reviewPendingAction}, {K::cancelPendingAction}, {"Start Dictation", "mic.fill", true}, startActionOff},
      {"a receipt only", menu([](auto& in) { in.content.hasLatestReceipt = true; }), {}, {K::viewLatestReceipt},
       startDictation, startAction},
      {"an action executing", menu([](auto& in) {
         in.content.isExecuting = true;
         in.content.isBusy = true;
       }),
       {}, {}, {"Start Dictation", "mic.fill", true}, startActionOff},
      {"a confirmation in flight", menu([](auto& in) {
         in.content.isConductorConfirmationInFlight = true;
         in.content.isBusy = true;
       }),
       {}, {}, {"Start Dictation", "mic.fill", true}, startActionOff},
      {"a ready result needing insertion", menu([](auto& in) {
         in.content.sessionState = S::Ready{};
         in.content.resultNeedsInsertion = true;
         in.hasFinalTranscript = true;
       }),
       {}, {K::copyGroup}, {"Insert Result", "text.badge.checkmark", false}, startAction},
      {"a dictated result and a receipt", menu([](auto& in) {
         in.hasFinalTranscript = true;
         in.content.hasLatestReceipt = true;
       }),
       {}, {K::copyGroup, K::viewLatestReceipt}, startDictation, startAction},
      {"a Conductor final transcript", menu([](auto& in) {
         in.content.interactionMode = Mode::conductor;
         in.hasFinalTranscript = true;
       }),
       {}, {}, startDictation, startAction},
      {"not local, idle", menu([](auto& in) { in.content.effectiveSpeechIsLocal = false; }), {}, {}, startDictation,
       startActionOff},
      {"not local, listening in conductor", menu([](auto& in) {
         in.content.effectiveSpeechIsLocal = false;
         in.content.sessionState = S::Listening{};
         in.content.interactionMode = Mode::conductor;
         in.content.isBusy = true;
       }),
       {}, {K::cancel}, {"Start Dictation", "mic.fill", true}, {"Stop Action", "stop.fill", true}},
      {"not local, a plan", menu([](auto& in) {
         in.content.effectiveSpeechIsLocal = false;
         in.content.hasPendingPlan = true;
       }),
       {K::reviewPendingAction}, {K::cancelPendingAction}, {"Start Dictation", "mic.fill", true}, startActionOff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto elements = MR::elements(c.in);
    EXPECT_EQ(kinds(elements), layout(c.top, c.lower));
    const auto& dictation = *find(elements, K::dictationRow)->row;
    const auto& conductor = *find(elements, K::conductorRow)->row;
    EXPECT_EQ(std::tie(dictation.title, dictation.systemImage, dictation.isDisabled), c.dictation);
    EXPECT_EQ(std::tie(conductor.title, conductor.systemImage, conductor.isDisabled), c.conductor);
    // The element mirrors its row.
    EXPECT_EQ(find(elements, K::dictationRow)->isEnabled, !dictation.isDisabled);
    EXPECT_EQ(find(elements, K::conductorRow)->isEnabled, !conductor.isDisabled);
  }
}

TEST(VoiceMenuBarRules, NotLocalDisablesTheConductorRowInEveryState) {
  for (auto state : {S(S::Idle{}), S(S::Listening{}), S(S::Processing{}), S(S::Ready{}), S(S::Inserted{})}) {
    for (auto mode : {Mode::dictation, Mode::conductor}) {
      auto in = menu([&](auto& i) {
        i.content.sessionState = state;
        i.content.interactionMode = mode;
        i.content.effectiveSpeechIsLocal = false;
      });
      EXPECT_TRUE(MR::conductorActionIsDisabled(in.content));
      EXPECT_FALSE(find(MR::elements(in), K::conductorRow)->isEnabled);
    }
  }
}

TEST(VoiceMenuBarRules, CopyGroupShowsTheUndoLineOnlyWhenUndoIsPossible) {
  auto without = MR::elements(menu([](auto& in) { in.hasFinalTranscript = true; }));
  EXPECT_EQ(find(without, K::copyGroup)->title, "Copy Result");
  EXPECT_EQ(find(without, K::copyGroup)->action, A::copyResult);
  EXPECT_EQ(find(without, K::copyGroup)->detail, "");
  auto with_ = MR::elements(menu([](auto& in) {
    in.hasFinalTranscript = true;
    in.canUndo = true;
  }));
  EXPECT_EQ(find(with_, K::copyGroup)->detail, "Exact Undo: Option-Shift-Space");
}

TEST(VoiceMenuBarRules, RowsShowTheKeysAndTheirReadiness) {
  auto elements = MR::elements(menu([](auto& in) { in.content.isHotKeyRegistered = false; }));
  const auto& dictation = *find(elements, K::dictationRow)->row;
  const auto& conductor = *find(elements, K::conductorRow)->row;
  EXPECT_EQ(dictation.shortcut, "Right Ctrl");
  // The key that stands in for Fn is named, never "fn".
  EXPECT_EQ(conductor.shortcut, "Menu");
  EXPECT_EQ(std::tie(dictation.readinessTitle, dictation.readinessSystemImage, dictation.isReady),
            std::make_tuple(std::string("Shortcut unavailable"), std::string("exclamationmark.triangle.fill"), false));
  // An unregistered key does not disable the button.
  EXPECT_FALSE(dictation.isDisabled);
  EXPECT_EQ(std::tie(conductor.readinessTitle, conductor.readinessSystemImage, conductor.isReady),
            std::make_tuple(std::string("Shortcut ready"), std::string("checkmark.circle.fill"), true));
  EXPECT_EQ(dictation.action, A::dictation);
  EXPECT_EQ(conductor.action, A::toggleConductor);
  // Active (tinted red) only while its own kind listens.
  auto listening = MR::elements(menu([](auto& in) { in.content.sessionState = S::Listening{}; }));
  EXPECT_TRUE(find(listening, K::dictationRow)->row->isActive);
  EXPECT_FALSE(find(listening, K::conductorRow)->row->isActive);
}

TEST(VoiceMenuBarRules, WithoutASpeechModelTheHeaderRowsAndAButtonSaySo) {
  const auto elements = MR::elements(menu([](auto& in) { in.content.needsSpeechModel = true; }));
  EXPECT_EQ(kinds(elements)[2], K::getSpeechModel);
  const auto& header = *find(elements, K::header);
  EXPECT_EQ(std::tie(header.title, header.systemImage),
            std::make_tuple(std::string("No speech model installed"), std::string("exclamationmark.triangle.fill")));
  const auto& get = *find(elements, K::getSpeechModel);
  EXPECT_EQ(get.title, "Get a Speech Model");
  EXPECT_EQ(get.action, A::openSettingsTab);
  EXPECT_EQ(get.settingsTab, VoiceSettingsTab::ai);
  for (auto kind : {K::dictationRow, K::conductorRow}) {
    const auto& row = *find(elements, kind)->row;
    EXPECT_EQ(std::tie(row.readinessTitle, row.readinessSystemImage, row.isReady),
              std::make_tuple(std::string("No speech model installed"), std::string("exclamationmark.triangle.fill"),
                              false));
  }
  // While a session runs the header shows the session; the button waits for idle.
  const auto listening = MR::elements(menu([](auto& in) {
    in.content.needsSpeechModel = true;
    in.content.sessionState = S::Listening{};
    in.content.sessionDisplayTitle = "Listening";
  }));
  EXPECT_EQ(find(listening, K::header)->title, "Listening");
  EXPECT_EQ(find(listening, K::getSpeechModel), nullptr);

  // A verified model that cannot be loaded is told the same way, with its own sentence.
  const std::string cannotLoad = "Whisper could not load the verified local model.";
  const auto unloadable =
      MR::elements(menu([&](auto& in) { in.content.speechModelLoadFailure = cannotLoad; }));
  EXPECT_EQ(find(unloadable, K::header)->title, cannotLoad);
  ASSERT_NE(find(unloadable, K::getSpeechModel), nullptr);
  EXPECT_EQ(find(unloadable, K::getSpeechModel)->settingsTab, VoiceSettingsTab::ai);
  EXPECT_EQ(find(unloadable, K::dictationRow)->row->readinessTitle, cannotLoad);
  EXPECT_FALSE(find(unloadable, K::dictationRow)->row->isReady);
}

TEST(VoiceMenuBarRules, HeaderLanguageLineAndAccessibilityLine) {
  auto elements = MR::elements(menu([](auto& in) {
    in.fidelityMode = VoiceFidelityMode::polished;
    in.content.sessionState = S::Listening{};
    in.content.sessionDisplayTitle = "Listening";
    in.content.sessionDisplaySystemImage = "waveform";
  }));
  EXPECT_EQ(find(elements, K::languageLine)->title, "English (United States) \u00B7 Polished");
  const auto& header = *find(elements, K::header);
  EXPECT_EQ(std::tie(header.title, header.systemImage), std::make_tuple(std::string("Listening"), std::string("waveform")));
  EXPECT_TRUE(header.isHighlighted);
  EXPECT_FALSE(find(MR::elements(idle()), K::header)->isHighlighted);

  const auto& ready = *find(elements, K::accessibilityLine);
  EXPECT_EQ(std::tie(ready.title, ready.systemImage, ready.isHighlighted),
            std::make_tuple(std::string("Accessibility ready for direct insertion"), std::string("checkmark.shield.fill"),
                            true));
  for (auto state : {P::denied, P::notDetermined}) {
    const auto missing = *find(MR::elements(menu([&](auto& in) { in.content.accessibilityPermission = state; })),
                               K::accessibilityLine);
    EXPECT_EQ(std::tie(missing.title, missing.systemImage, missing.isHighlighted),
              std::make_tuple(std::string("Accessibility permission is required to insert dictated text."),
                              std::string("exclamationmark.triangle.fill"), false));
  }
}

TEST(VoiceMenuBarRules, ButtonsTitlesSymbolsAndActions) {
  auto elements = MR::elements(menu([](auto& in) { in.content.hasPendingPlan = true; }));
  struct Row {
    K kind;
    std::string title;
    std::string systemImage;
    A action;
  };
  const std::vector<Row> rows = {
      {K::reviewPendingAction, "Review Pending Action", "checkmark.shield", A::openActionReview},
      {K::cancelPendingAction, "Cancel Pending Action", "", A::cancelPendingAction},
      {K::openMainWindow, "Open KivVoice", "", A::openMainWindow},
      {K::gettingStarted, "Getting Started", "", A::gettingStarted},
      {K::settingsMenu, "Open Settings", "gearshape", A::openSettingsTab},
      {K::quit, "Quit KivVoice", "", A::quit},
  };
  for (const auto& r : rows) {
    const auto* e = find(elements, r.kind);
    ASSERT_NE(e, nullptr) << r.title;
    EXPECT_EQ(std::tie(e->title, e->systemImage, e->action), std::tie(r.title, r.systemImage, r.action));
    EXPECT_TRUE(e->isEnabled);
  }
  auto receipt = *find(MR::elements(menu([](auto& in) { in.content.hasLatestReceipt = true; })), K::viewLatestReceipt);
  EXPECT_EQ(std::tie(receipt.title, receipt.action),
            std::make_tuple(std::string("View Latest Action Receipt"), A::openActionReview));
  auto cancel = *find(MR::elements(menu([](auto& in) { in.content.isBusy = true; })), K::cancel);
  EXPECT_EQ(std::tie(cancel.title, cancel.action), std::make_tuple(std::string("Cancel"), A::cancelDictation));
}

TEST(VoiceMenuBarRules, SettingsMenuOrderRawValuesTitlesAndSymbols) {
  struct Row {
    VoiceSettingsTab tab;
    std::string raw, title, symbol;
  };
  const std::vector<Row> expected = {
      {VoiceSettingsTab::general, "general", "General", "gearshape"},
      {VoiceSettingsTab::ai, "ai", "Local AI", "sparkles"},
      {VoiceSettingsTab::dictionary, "dictionary", "Dictionary", "text.book.closed"},
      {VoiceSettingsTab::conductor, "conductor", "Conductor", "wand.and.stars"},
      {VoiceSettingsTab::privacy, "privacy", "Permissions & Privacy", "lock.shield"},
  };
  auto items = MR::settingsItems();
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i], (VoiceMenuSettingsItem{expected[i].tab, expected[i].raw, expected[i].title, expected[i].symbol}));
  }
}

}  // namespace
}  // namespace kiv
