#include "KivVeskVoice/Overlay/VoiceOverlayState.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv {
namespace {

using S = VoiceSessionState;
using F = VoiceOverlayState::Field;
using P = VoiceOverlayPresentation;
using C = VoiceOverlayCaptureControl;
using I = VoiceOverlayListeningIntent;
using A = VoiceOverlayPrimaryAction;

TEST(VoiceOverlayStateTest, StartsIdleWithTheRightCommandKeyAndNothingToClick) {
  VoiceOverlayState state;
  EXPECT_EQ(state.state(), S::Idle{});
  EXPECT_EQ(state.transcript(), "");
  EXPECT_EQ(state.listeningIntent(), I::releaseToInsert);
  EXPECT_EQ(state.captureControl(), C::releaseShortcut);
  EXPECT_EQ(state.presentation(), P::standard);
  EXPECT_EQ(state.activity(), std::nullopt);
  EXPECT_EQ(state.noticeTitle(), std::nullopt);
  EXPECT_EQ(state.detectedLanguageName(), std::nullopt);
  EXPECT_EQ(state.shortcutDisplayName(), "Right Command");
  EXPECT_FALSE(state.isPersistentLauncher());
  EXPECT_FALSE(state.isNotchAttached());
  EXPECT_EQ(state.notchTopExtensionHeight(), 0);
  EXPECT_EQ(state.notchSurfaceWidth(), 0);
  EXPECT_EQ(state.notchBridgeWidth(), 0);

  EXPECT_EQ(state.displayTitle(), "Ready");
  EXPECT_EQ(state.displayDetail(), "");
  EXPECT_EQ(state.primaryAction(), std::nullopt);
  EXPECT_EQ(state.primaryActionAccessibilityLabel(), "Ready");
}

TEST(VoiceOverlayStateTest, EveryAssignmentNotifiesOnceEvenWithAnUnchangedValue) {
  VoiceOverlayState state;
  std::vector<F> heard;
  auto connection = state.changed.connect([&](F field) { heard.push_back(field); });

  // Assign every field the value it already holds.
  state.setState(S::Idle{});
  state.setTranscript("");
  state.setListeningIntent(I::releaseToInsert);
  state.setCaptureControl(C::releaseShortcut);
  state.setPresentation(P::standard);
  state.setActivity(std::nullopt);
  state.setNoticeTitle(std::nullopt);
  state.setDetectedLanguageName(std::nullopt);
  state.setShortcutDisplayName("Right Command");
  state.setIsPersistentLauncher(false);
  state.setIsNotchAttached(false);
  state.setNotchTopExtensionHeight(0);
  state.setNotchSurfaceWidth(0);
  state.setNotchBridgeWidth(0);
  state.setTextLines(1);
  EXPECT_EQ(heard, (std::vector{F::state, F::transcript, F::listeningIntent, F::captureControl, F::presentation,
                                F::activity, F::noticeTitle, F::detectedLanguageName, F::shortcutDisplayName,
                                F::isPersistentLauncher, F::isNotchAttached, F::notchTopExtensionHeight,
                                F::notchSurfaceWidth, F::notchBridgeWidth, F::textLines}));

  // A slot sees the new value already stored.
  std::string seen;
  auto reader = state.changed.connect([&](F) { seen = state.transcript(); });
  state.setTranscript("Inserted");
  EXPECT_EQ(seen, "Inserted");
}

// The fields the derived values read, with the state's initial values as defaults.
struct Fields {
  S state = S::Idle{};
  P presentation = P::standard;
  bool launcher = false;
  C capture = C::releaseShortcut;
  I intent = I::releaseToInsert;
  std::optional<VoiceOverlayActivity> activity = std::nullopt;
  std::optional<std::string> notice = std::nullopt;
  std::optional<std::string> language = std::nullopt;
  std::string transcript = {};
};

void apply(VoiceOverlayState& state, const Fields& f) {
  state.setState(f.state);
  state.setPresentation(f.presentation);
  state.setIsPersistentLauncher(f.launcher);
  state.setCaptureControl(f.capture);
  state.setListeningIntent(f.intent);
  state.setActivity(f.activity);
  state.setNoticeTitle(f.notice);
  state.setDetectedLanguageName(f.language);
  state.setTranscript(f.transcript);
}

const VoiceOverlayActivity kActivity{"Open Safari", "Review Action", "checklist"};

TEST(VoiceOverlayStateTest, TitleAndDetailFollowTheFirstRuleThatApplies) {
  struct Case {
    const char* name;
    Fields fields;
    std::string title;
    std::string detail;
  };
  const Case cases[] = {
      {"state title", {.state = S::Processing{}}, "Processing\u2026", ""},
      {"failure text is not the title", {.state = S::failed("Mic busy")}, "Error", ""},
      {"detected language",
       {.state = S::Listening{}, .language = "German"},
       "Listening\u2026 \u00B7 German",
       ""},
      {"notice wins over the language",
       {.state = S::Listening{}, .notice = "Text ready \u2014 not inserted", .language = "German"},
       "Text ready \u2014 not inserted",
       ""},
      {"transcript is the detail", {.state = S::Ready{}, .transcript = "Inserted"}, "Dictation complete", "Inserted"},
      {"review without an activity",
       {.state = S::Ready{}, .presentation = P::actionReview, .notice = "ignored", .transcript = "t"},
       "Action ready \u2014 review required",
       "t"},
      {"receipt without an activity",
       {.state = S::Ready{}, .presentation = P::actionReceipt, .language = "German", .transcript = "t"},
       "Action receipt ready",
       "t"},
      {"review with an activity, notice ignored",
       {.state = S::Ready{}, .presentation = P::actionReview, .activity = kActivity, .notice = "ignored",
        .transcript = "t"},
       "Open Safari",
       "Review Action"},
      {"receipt with an activity",
       {.state = S::Processing{}, .presentation = P::actionReceipt, .activity = kActivity, .transcript = "t"},
       "Open Safari",
       "Review Action"},
      {"activity ignored in the standard presentation",
       {.state = S::Inserted{}, .activity = kActivity, .transcript = "t"},
       "Inserted",
       "t"},
  };
  for (const auto& c : cases) {
    VoiceOverlayState state;
    apply(state, c.fields);
    EXPECT_EQ(state.displayTitle(), c.title) << c.name;
    EXPECT_EQ(state.displayDetail(), c.detail) << c.name;
  }
}

TEST(VoiceOverlayStateTest, PrimaryActionAndItsLabelForEveryRow) {
  struct Case {
    const char* name;
    Fields fields;
    std::optional<A> action;
    std::string label;
  };
  const Case cases[] = {
      {"review, ready", {.state = S::Ready{}, .presentation = P::actionReview}, A::review, "Review Action"},
      {"receipt, ready", {.state = S::Ready{}, .presentation = P::actionReceipt}, A::review, "View Receipt"},
      {"receipt, other state",
       {.state = S::Inserted{}, .presentation = P::actionReceipt, .activity = kActivity},
       std::nullopt,
       "Open Safari"},
      {"receipt, ready, launcher flag",
       {.state = S::Ready{}, .presentation = P::actionReceipt, .launcher = true},
       std::nullopt,
       "Action receipt ready"},
      {"review, failed",
       {.state = S::failed("x"), .presentation = P::actionReview},
       std::nullopt,
       "Action ready \u2014 review required"},
      {"launcher", {.launcher = true, .capture = C::clickToStop}, A::dictation, "Start Dictation"},
      {"launcher flag, listening",
       {.state = S::Listening{}, .launcher = true, .capture = C::clickToStop},
       std::nullopt,
       "Listening\u2026"},
      {"click-to-stop dictation",
       {.state = S::Listening{}, .capture = C::clickToStop},
       A::dictation,
       "Stop Dictation"},
      {"click-to-stop, result only",
       {.state = S::Listening{}, .capture = C::clickToStop, .intent = I::releaseForResult},
       A::dictation,
       "Stop Dictation"},
      {"spoken command started by a click",
       {.state = S::Listening{}, .capture = C::clickToStop, .intent = I::releaseToReview},
       std::nullopt,
       "Listening\u2026"},
      {"key-held capture",
       {.state = S::Listening{}, .language = "German"},
       std::nullopt,
       "Listening\u2026 \u00B7 German"},
      {"idle notice without the launcher flag",
       {.notice = "Microphone is waking up"},
       std::nullopt,
       "Microphone is waking up"},
      {"processing, click-to-stop", {.state = S::Processing{}, .capture = C::clickToStop}, std::nullopt,
       "Processing\u2026"},
      {"inserted", {.state = S::Inserted{}}, std::nullopt, "Inserted"},
  };
  for (const auto& c : cases) {
    VoiceOverlayState state;
    apply(state, c.fields);
    EXPECT_EQ(state.primaryAction(), c.action) << c.name;
    EXPECT_EQ(state.primaryActionAccessibilityLabel(), c.label) << c.name;
  }
}

TEST(VoiceOverlayStateTest, FixedTextsGoThroughTheLocalizableTable) {
  VoiceL10n::setTable({{"Start Dictation", "Diktat starten"}, {"Listening\u2026", "Zuhören\u2026"}});
  VoiceOverlayState state;
  apply(state, {.launcher = true, .capture = C::clickToStop});
  EXPECT_EQ(state.primaryActionAccessibilityLabel(), "Diktat starten");
  apply(state, {.state = S::Listening{}, .language = "Deutsch"});
  EXPECT_EQ(state.displayTitle(), "Zuhören\u2026 \u00B7 Deutsch");
  VoiceL10n::setTable({});
}

}  // namespace
}  // namespace kiv
