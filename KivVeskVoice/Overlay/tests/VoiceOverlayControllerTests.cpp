#include "KivVeskVoice/Overlay/VoiceOverlayController.h"
#include "KivVeskVoice/Overlay/tests/OverlayTestScreens.h"
#include "common/ManualExecutor.h"
#include "platform/sim/SimulatedAccessibilityAnnouncer.h"
#include "platform/sim/SimulatedAccessibilityDisplaySettings.h"
#include "platform/sim/SimulatedOverlayPanel.h"
#include "platform/sim/SimulatedScreenInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using test::notchedScreen;
using test::plainScreen;
using S = VoiceSessionState;
using P = VoiceOverlayPresentation;
using C = VoiceOverlayCaptureControl;
using I = VoiceOverlayListeningIntent;
using Priority = AnnouncementPriority;
using Announcement = SimulatedAccessibilityAnnouncer::Announcement;

const char* fieldName(VoiceOverlayState::Field field) {
  using F = VoiceOverlayState::Field;
  switch (field) {
    case F::state: return "state";
    case F::transcript: return "transcript";
    case F::listeningIntent: return "listeningIntent";
    case F::captureControl: return "captureControl";
    case F::presentation: return "presentation";
    case F::activity: return "activity";
    case F::noticeTitle: return "noticeTitle";
    case F::detectedLanguageName: return "detectedLanguageName";
    case F::shortcutDisplayName: return "shortcutDisplayName";
    case F::isPersistentLauncher: return "isPersistentLauncher";
    case F::isNotchAttached: return "isNotchAttached";
    case F::notchTopExtensionHeight: return "notchTopExtensionHeight";
    case F::notchSurfaceWidth: return "notchSurfaceWidth";
    case F::notchBridgeWidth: return "notchBridgeWidth";
    case F::textLines: return "textLines";
  }
  return "?";
}

class VoiceOverlayControllerTest : public ::testing::Test {
 protected:
  VoiceOverlayControllerTest() {
    // One journal of state writes, panel calls and announcements, in the order they happen.
    fieldWatch = controller.state().changed.connect(
        [this](VoiceOverlayState::Field f) { journal.push_back(std::string("field ") + fieldName(f)); });
    announcer.onAnnounce = [this](const Announcement& a) { journal.push_back("announce " + a.message); };
  }

  std::unique_ptr<OverlayPanel> makePanel(const OverlayPanelConfiguration& configuration, VoiceOverlayState& model,
                                          std::function<void()> onClick) {
    EXPECT_EQ(&model, &controller.state());
    ++panelsMade;
    madeWith = configuration;
    viewClick = std::move(onClick);
    auto made = std::make_unique<SimulatedOverlayPanel>(configuration);
    made->onCall = [this](const std::string& line) { journal.push_back("panel " + line); };
    panel = made.get();
    return made;
  }

  void showListening(C capture = C::releaseShortcut, I intent = I::releaseToInsert) {
    controller.show(S::Listening{}, "", P::standard, std::nullopt, std::nullopt, capture, intent);
  }
  void showState(S state, P presentation = P::standard, std::optional<VoiceOverlayActivity> activity = std::nullopt,
                 std::string transcript = "") {
    controller.show(std::move(state), std::move(transcript), presentation, std::move(activity), std::nullopt,
                    C::releaseShortcut);
  }
  std::vector<std::string> takeJournal() { return std::exchange(journal, {}); }

  ManualExecutor clock;
  SimulatedScreenInfo screens{plainScreen()};
  SimulatedAccessibilityAnnouncer announcer;
  SimulatedAccessibilityDisplaySettings display;
  SimulatedOverlayPanel* panel = nullptr;
  int panelsMade = 0;
  OverlayPanelConfiguration madeWith;
  std::function<void()> viewClick;
  std::vector<std::string> journal;
  int measuredLines = 1;
  VoiceOverlayController controller{{.screens = screens,
                                     .announcer = announcer,
                                     .displaySettings = display,
                                     .makePanel = [this](const auto& c, auto& m, auto click) {
                                       return makePanel(c, m, std::move(click));
                                     },
                                     .monotonicNow = [this] { return clock.now(); },
                                     .countTextLines = [this](const auto&) { return measuredLines; }}};
  Connection fieldWatch;
};

TEST_F(VoiceOverlayControllerTest, OneShowWritesContentThenNotchFieldsThenSizesMovesAndAnnounces) {
  EXPECT_EQ(controller.panel(), nullptr);
  showListening();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(madeWith.contentSize, (OverlaySize{128, 24}));
  EXPECT_FALSE(madeWith.hasShadow);
  EXPECT_TRUE(madeWith.ignoresMouseEvents);
  // The first show slides the hidden panel in from 8 points higher.
  EXPECT_EQ(takeJournal(), (std::vector<std::string>{
                               "field isPersistentLauncher", "field state", "field transcript", "field presentation",
                               "field activity", "field noticeTitle", "field captureControl", "field listeningIntent",
                               "field textLines", "field isNotchAttached", "field notchTopExtensionHeight", "field notchSurfaceWidth",
                               "field notchBridgeWidth", "panel setIgnoresMouseEvents true", "panel setAlpha 0",
                               "panel setOrigin 656,849", "panel orderFront",
                               "panel animateEntrance 656,841 alpha 1 0.14s", "announce Listening\u2026 Release to insert"}));

  // A visible panel is resized, shadowed and moved without an entrance; a state other than
  // listening leaves the listening intent alone.
  controller.state().setListeningIntent(I::releaseForResult);
  takeJournal();
  showState(S::Ready{});
  EXPECT_EQ(takeJournal(), (std::vector<std::string>{
                               "field isPersistentLauncher", "field state", "field transcript", "field presentation",
                               "field activity", "field noticeTitle", "field captureControl", "field textLines",
                               "field isNotchAttached", "field notchTopExtensionHeight", "field notchSurfaceWidth",
                               "field notchBridgeWidth", "panel setIgnoresMouseEvents true",
                               "panel setContentSize 236x34", "panel setHasShadow true", "panel invalidateShadow",
                               "panel setOrigin 602,831", "announce Ready"}));
  EXPECT_EQ(controller.state().listeningIntent(), I::releaseForResult);
  EXPECT_EQ(panelsMade, 1);
  EXPECT_EQ(panel->alpha(), 1);
}

// The card is as tall as its texts' lines (two fit the card as it is), measured once the
// content is written; the next display measures again, and hiding forgets the count.
TEST_F(VoiceOverlayControllerTest, TheCardGrowsByTheLinesItsTextsTake) {
  measuredLines = 4;
  showState(S::Ready{}, P::standard, std::nullopt, "No editable field is focused. Your result is still available.");
  EXPECT_EQ(controller.state().textLines(), 4);
  const double pitch = VoiceOverlayLayout::linePitch;
  const double padding = VoiceOverlayLayout::grownCardPadding;
  EXPECT_EQ(panel->contentSize(), (OverlaySize{236, 34 + 2 * pitch + padding}));
  measuredLines = 99;  // a counter's answer is held to what the 875-point screen has room for
  showState(S::Inserted{}, P::standard, std::nullopt, "Inserted");
  EXPECT_EQ(controller.state().textLines(), 56);
  EXPECT_EQ(panel->contentSize(), (OverlaySize{154, 34 + 54 * pitch + padding}));
  screens.setMainScreen(plainScreen(0, 1440, 300));
  showState(S::Inserted{}, P::standard, std::nullopt, "Inserted");
  EXPECT_EQ(controller.state().textLines(), 16);
  screens.setMainScreen(plainScreen());
  measuredLines = 2;
  showState(S::Ready{});
  EXPECT_EQ(panel->contentSize(), (OverlaySize{236, 34}));
  // The pills never grow.
  measuredLines = 4;
  showListening();
  EXPECT_EQ(panel->contentSize(), (OverlaySize{128, 24}));
  controller.hide();
  EXPECT_EQ(controller.state().textLines(), 1);
}

TEST_F(VoiceOverlayControllerTest, EntranceLiftAndItsSkipping) {
  struct Case {
    const char* name;
    ScreenGeometry screen;
    bool reduceMotion;
    bool launcher;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"notch: lifted 10 points", notchedScreen(), false, false,
       {"setIgnoresMouseEvents true", "setContentSize 224x58", "setAlpha 0", "setOrigin 644,934", "orderFront",
        "animateEntrance 644,924 alpha 1 0.14s"}},
      {"launcher: lifted by its own 8-point height", notchedScreen(), false, true,
       {"setIgnoresMouseEvents false", "setAlpha 0", "setOrigin 734,944", "orderFront",
        "animateEntrance 734,936 alpha 1 0.14s"}},
      {"Reduce Motion: placed at once, alpha untouched", plainScreen(), true, false,
       {"setIgnoresMouseEvents true", "setOrigin 688,845", "orderFront"}},
  };
  for (const auto& c : cases) {
    screens.setMainScreen(c.screen);
    display.reduceMotionOn = c.reduceMotion;
    panel = nullptr;
    VoiceOverlayController fresh({.screens = screens,
                                  .announcer = announcer,
                                  .displaySettings = display,
                                  .makePanel = [this](const auto& cfg, auto&, auto click) {
                                    auto made = std::make_unique<SimulatedOverlayPanel>(cfg);
                                    panel = made.get();
                                    viewClick = std::move(click);
                                    return made;
                                  }});
    if (c.launcher)
      fresh.showLauncher();
    else
      fresh.show(S::Processing{}, "", P::standard, std::nullopt, std::nullopt, C::releaseShortcut);
    ASSERT_NE(panel, nullptr) << c.name;
    EXPECT_EQ(panel->calls, c.calls) << c.name;
    EXPECT_TRUE(panel->isVisible()) << c.name;
    EXPECT_EQ(panel->alpha(), 1) << c.name;

    // Showing again while visible never replays the entrance.
    panel->calls.clear();
    fresh.show(S::Inserted{}, "Inserted", P::standard, std::nullopt, std::nullopt, C::releaseShortcut);
    for (const auto& call : panel->calls) {
      EXPECT_NE(call.rfind("animateEntrance", 0), 0u) << c.name;
      EXPECT_NE(call, "setAlpha 0") << c.name;
    }
  }
}

// The fields hide() and showLauncher() reset; the defaults are the resting values after hide().
struct Content {
  S state = S::Idle{};
  std::string transcript = {};
  I intent = I::releaseToInsert;
  C capture = C::releaseShortcut;
  P presentation = P::standard;
  std::optional<VoiceOverlayActivity> activity = std::nullopt;
  std::optional<std::string> notice = std::nullopt;
  std::optional<std::string> language = std::nullopt;
  bool launcher = false;
  friend bool operator==(const Content&, const Content&) = default;
};

Content contentOf(const VoiceOverlayState& s) {
  return {s.state(),      s.transcript(),  s.listeningIntent(),      s.captureControl(),      s.presentation(),
          s.activity(),   s.noticeTitle(), s.detectedLanguageName(), s.isPersistentLauncher()};
}

// The fields layout writes.
struct NotchFields {
  bool attached = false;
  double topExtension = 0, surfaceWidth = 0, bridgeWidth = 0;
  friend bool operator==(const NotchFields&, const NotchFields&) = default;
};

NotchFields notchFieldsOf(const VoiceOverlayState& s) {
  return {s.isNotchAttached(), s.notchTopExtensionHeight(), s.notchSurfaceWidth(), s.notchBridgeWidth()};
}

TEST_F(VoiceOverlayControllerTest, HideAndLauncherResetContentButKeepShortcutNameAndNotchFields) {
  screens.setMainScreen(notchedScreen());
  VoiceOverlayState& state = controller.state();
  state.setShortcutDisplayName("fn");
  state.setDetectedLanguageName("German");
  controller.show(S::failed("Mic busy"), "Open KivVoice", P::actionReceipt,
                  VoiceOverlayActivity{"Weather", "12 degrees", "cloud"}, "Notice", C::clickToStop, I::releaseToReview);
  const NotchFields attached{true, 38, 224, 224};
  ASSERT_EQ(notchFieldsOf(state), attached);

  panel->calls.clear();
  controller.hide();
  EXPECT_EQ(panel->calls, (std::vector<std::string>{"orderOut", "setAlpha 1", "setIgnoresMouseEvents true"}));
  EXPECT_EQ(contentOf(state), Content{});
  EXPECT_EQ(state.shortcutDisplayName(), "fn");
  EXPECT_EQ(notchFieldsOf(state), attached);

  // Without a screen the launcher only resets the content.
  screens.setMainScreen(std::nullopt);
  state.setDetectedLanguageName("German");
  controller.show(S::Processing{}, "", P::actionReview, std::nullopt, "Notice", C::releaseShortcut);
  panel->calls.clear();
  controller.showLauncher();
  EXPECT_TRUE(panel->calls.empty());
  EXPECT_EQ(contentOf(state), (Content{.capture = C::clickToStop, .launcher = true}));
  EXPECT_EQ(state.shortcutDisplayName(), "fn");
  EXPECT_EQ(notchFieldsOf(state), attached);

  // On a screen without a notch the launcher is not offered: ordered out, letting clicks through.
  screens.setMainScreen(plainScreen());
  panel->calls.clear();
  controller.showLauncher();
  EXPECT_EQ(panel->calls, (std::vector<std::string>{"setIgnoresMouseEvents true", "orderOut"}));
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(notchFieldsOf(state), (NotchFields{false, 0, 44, 0}));
}

TEST_F(VoiceOverlayControllerTest, AnnouncesEachChangeOnceWithItsPriority) {
  const VoiceOverlayActivity review{"Open Safari", "Review Action", "checklist"};
  struct Step {
    const char* name;
    std::function<void()> display;
    std::optional<Announcement> expected;
  };
  const Step steps[] = {
      {"launcher", [&] { controller.showLauncher(); }, std::nullopt},
      {"listening", [&] { showListening(); }, Announcement{"Listening\u2026 Release to insert", Priority::medium}},
      {"listening again", [&] { showListening(); }, std::nullopt},
      {"processing", [&] { showState(S::Processing{}); }, Announcement{"Processing\u2026", Priority::low}},
      {"failed", [&] { showState(S::failed("A")); }, Announcement{"Error", Priority::high}},
      {"same failure", [&] { showState(S::failed("A")); }, std::nullopt},
      {"other failure", [&] { showState(S::failed("B")); }, Announcement{"Error", Priority::high}},
      {"idle notice", [&] { showState(S::Idle{}, P::standard, std::nullopt, "Try again"); }, std::nullopt},
      {"ready", [&] { showState(S::Ready{}); }, Announcement{"Ready", Priority::medium}},
      {"review with an activity", [&] { showState(S::Ready{}, P::actionReview, review); },
       Announcement{"Open Safari. Review Action", Priority::high}},
      {"receipt without an activity", [&] { showState(S::Ready{}, P::actionReceipt); },
       Announcement{"Action receipt ready", Priority::medium}},
      {"receipt with an activity", [&] { showState(S::Processing{}, P::actionReceipt, review); },
       Announcement{"Open Safari. Review Action", Priority::medium}},
      {"review without an activity", [&] { showState(S::Ready{}, P::actionReview); },
       Announcement{"Action ready \u2014 review required", Priority::high}},
      {"inserted", [&] { showState(S::Inserted{}); }, Announcement{"Inserted", Priority::medium}},
      {"submitted", [&] { showState(S::SubmittedUnconfirmed{}); },
       Announcement{"Insertion submitted \u2014 verify the field", Priority::high}},
      {"spoken command", [&] { showListening(C::releaseShortcut, I::releaseToReview); },
       Announcement{"Listening\u2026 Release to continue", Priority::medium}},
      {"hide", [&] { controller.hide(); }, std::nullopt},
      {"result only", [&] { showListening(C::clickToStop, I::releaseForResult); },
       Announcement{"Listening\u2026 Release for result", Priority::medium}},
      {"back to the launcher", [&] { controller.showLauncher(); }, std::nullopt},
  };
  screens.setMainScreen(notchedScreen());
  for (const auto& step : steps) {
    announcer.announcements.clear();
    step.display();
    if (step.expected)
      EXPECT_EQ(announcer.announcements, std::vector{*step.expected}) << step.name;
    else
      EXPECT_TRUE(announcer.announcements.empty()) << step.name;
  }
}

TEST_F(VoiceOverlayControllerTest, ClickGuardIgnoresTheSecondClickOfADoubleClickOnTheLauncher) {
  screens.setMainScreen(notchedScreen());
  int toggles = 0;
  // What the session controller does on a dictation click.
  controller.onPrimaryAction = [&] {
    ++toggles;
    if (controller.state().state().is(S::Case::listening))
      showState(S::Processing{});
    else
      showListening(C::clickToStop, I::releaseToInsert);
  };

  controller.showLauncher();
  EXPECT_FALSE(panel->ignoresMouseEvents());
  viewClick();  // the panel's own click
  EXPECT_EQ(controller.state().state(), S::Listening{});
  EXPECT_FALSE(panel->ignoresMouseEvents());
  clock.advance(200ms);
  EXPECT_FALSE(controller.performPrimaryAction());
  EXPECT_EQ(controller.state().state(), S::Listening{});
  clock.advance(150ms);  // 0.35 s after the start: no longer within the guard
  EXPECT_TRUE(controller.performPrimaryAction());
  EXPECT_EQ(controller.state().state(), S::Processing{});
  EXPECT_EQ(toggles, 2);

  // hide() forgets the launcher start: a click-to-stop capture started elsewhere stops at once.
  controller.showLauncher();
  EXPECT_TRUE(controller.performPrimaryAction());
  controller.hide();
  showListening(C::clickToStop);
  clock.advance(10ms);
  EXPECT_TRUE(controller.performPrimaryAction());
  EXPECT_EQ(controller.state().state(), S::Processing{});
  EXPECT_EQ(toggles, 4);
}

TEST_F(VoiceOverlayControllerTest, ClicksWithoutAnActionOrCallbackChangeNothing) {
  int reviews = 0;
  int toggles = 0;
  // No callbacks yet: a launcher click is taken but does nothing.
  screens.setMainScreen(notchedScreen());
  controller.showLauncher();
  EXPECT_TRUE(controller.performPrimaryAction());
  EXPECT_EQ(controller.state().state(), S::Idle{});

  controller.onPrimaryAction = [&] { ++toggles; };
  controller.onActionReview = [&] { ++reviews; };
  showState(S::Ready{}, P::actionReceipt);
  EXPECT_TRUE(controller.performPrimaryAction());
  EXPECT_EQ(reviews, 1);

  for (auto display : std::vector<std::function<void()>>{
           [&] { showState(S::Processing{}); }, [&] { showListening(); },
           [&] { showListening(C::clickToStop, I::releaseToReview); }, [&] { showState(S::Inserted{}, P::actionReceipt); },
           [&] { controller.hide(); }}) {
    display();
    takeJournal();
    EXPECT_FALSE(controller.performPrimaryAction());
    EXPECT_TRUE(journal.empty());
  }
  EXPECT_EQ(toggles, 0);
  EXPECT_EQ(reviews, 1);
}

TEST_F(VoiceOverlayControllerTest, RefreshPlacementLaysOutOnlyAVisiblePanelOrTheLauncher) {
  controller.refreshPlacement();
  EXPECT_EQ(controller.panel(), nullptr);

  showState(S::Processing{});
  controller.hide();
  panel->calls.clear();
  screens.setMainScreen(notchedScreen());
  controller.refreshPlacement();
  EXPECT_TRUE(panel->calls.empty());

  // A visible panel follows the new screen, without an entrance.
  showState(S::Processing{});
  screens.setMainScreen(plainScreen());
  panel->calls.clear();
  controller.refreshPlacement();
  EXPECT_EQ(panel->calls, (std::vector<std::string>{"setIgnoresMouseEvents true", "setContentSize 64x20",
                                                    "setOrigin 688,845"}));
  EXPECT_FALSE(controller.state().isNotchAttached());

  // The launcher, ordered out on a screen without a notch, comes back when a notch appears.
  controller.showLauncher();
  ASSERT_FALSE(panel->isVisible());
  screens.setMainScreen(notchedScreen());
  panel->calls.clear();
  controller.refreshPlacement();
  EXPECT_EQ(panel->calls, (std::vector<std::string>{"setIgnoresMouseEvents false", "setContentSize 44x8",
                                                    "setOrigin 734,936", "orderFront"}));
}

TEST_F(VoiceOverlayControllerTest, WithoutAScreenTheContentChangesButThePanelDoesNot) {
  screens.setMainScreen(std::nullopt);
  showState(S::Inserted{}, P::standard, std::nullopt, "Inserted");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->calls.empty());
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(controller.state().state(), S::Inserted{});
  EXPECT_EQ(controller.state().notchSurfaceWidth(), 0);
  EXPECT_EQ(announcer.announcements, (std::vector{Announcement{"Inserted", Priority::medium}}));
}

}  // namespace
}  // namespace kiv
