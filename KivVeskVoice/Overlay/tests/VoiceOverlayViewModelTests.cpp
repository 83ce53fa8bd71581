#include "KivVeskVoice/Overlay/VoiceOverlayViewModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace kiv {
namespace {

namespace VM = VoiceOverlayViewModel;
namespace Pal = VoiceOverlayPalette;
using S = VoiceSessionState;
using P = VoiceOverlayPresentation;
using C = VoiceOverlayCaptureControl;
using I = VoiceOverlayListeningIntent;

struct Row {
  const char* name;
  std::function<void(VoiceOverlayState&)> set;
  const char* detail;
  std::optional<VoiceOverlayAccessory> accessory;
};

TEST(VoiceOverlayViewModel, DetailTextAndBadgeFollowStateAndPresentation) {
  const VoiceOverlayActivity activity{"Add event", "Tomorrow 9:00", "calendar"};
  const std::vector<Row> rows = {
      {"idle", [](auto&) {}, "Start Dictation", std::nullopt},
      // A notice at rest is the card's title (see the metrics' notice test), not a second line.
      {"idle notice", [](auto& m) { m.setTranscript("Copied"); }, "", std::nullopt},
      {"listening, key held", [](auto& m) { m.setState(S::Listening{}); }, "Release to insert", std::nullopt},
      {"listening for a result",
       [](auto& m) {
         m.setState(S::Listening{});
         m.setListeningIntent(I::releaseForResult);
       },
       "Release for result", std::nullopt},
      {"listening, click to stop",
       [](auto& m) {
         m.setState(S::Listening{});
         m.setCaptureControl(C::clickToStop);
       },
       "Listening\u2026", std::nullopt},
      {"listening with a transcript",
       [](auto& m) {
         m.setState(S::Listening{});
         m.setTranscript("hello there");
       },
       "hello there", std::nullopt},
      {"processing", [](auto& m) { m.setState(S::Processing{}); }, "Converting speech to text\u2026", std::nullopt},
      {"ready", [](auto& m) { m.setState(S::Ready{}); }, "Open KivVoice and choose Insert Result",
       VoiceOverlayAccessory{"arrow.turn.down.left", Pal::cyan}},
      {"inserted", [](auto& m) { m.setState(S::Inserted{}); }, "Inserted",
       VoiceOverlayAccessory{"checkmark", Pal::success}},
      {"submitted", [](auto& m) { m.setState(S::SubmittedUnconfirmed{}); },
       "Insertion submitted \u2014 verify the field", VoiceOverlayAccessory{"questionmark", Pal::warning}},
      {"failed", [](auto& m) { m.setState(S::failed("No microphone")); }, "No microphone",
       VoiceOverlayAccessory{"exclamationmark", Pal::warning}},
      {"failed without a reason", [](auto& m) { m.setState(S::failed("")); }, "Open KivVoice",
       VoiceOverlayAccessory{"exclamationmark", Pal::warning}},
      {"review without activity", [](auto& m) { m.setPresentation(P::actionReview); }, "Start Dictation",
       VoiceOverlayAccessory{"checklist", Pal::warning}},
      {"review with activity",
       [&](auto& m) {
         m.setState(S::Ready{});
         m.setPresentation(P::actionReview);
         m.setActivity(activity);
       },
       "Tomorrow 9:00", VoiceOverlayAccessory{"calendar", Pal::warning}},
      {"receipt without activity",
       [](auto& m) {
         m.setState(S::Ready{});
         m.setPresentation(P::actionReceipt);
       },
       "Open KivVoice and choose Insert Result", VoiceOverlayAccessory{"checkmark.circle.fill", Pal::success}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    VoiceOverlayState model;
    row.set(model);
    EXPECT_EQ(VM::detailText(model), row.detail);
    EXPECT_EQ(VM::stateAccessory(model), row.accessory);
  }
}

// The card's second line never repeats its title; the accessibility value keeps the detail.
TEST(VoiceOverlayViewModel, TheCardsSecondLineIsLeftOutWhenItRepeatsTheTitle) {
  struct Case {
    const char* name;
    std::function<void(VoiceOverlayState&)> set;
    const char* cardDetail;
  };
  const std::vector<Case> cases = {
      {"inserted with the success notice",
       [](auto& m) {
         m.setState(S::Inserted{});
         m.setTranscript("Inserted");
       },
       ""},
      {"inserted without a transcript", [](auto& m) { m.setState(S::Inserted{}); }, ""},
      {"submitted with its notice",
       [](auto& m) {
         m.setState(S::SubmittedUnconfirmed{});
         m.setTranscript("Insertion submitted \u2014 verify the field");
       },
       ""},
      {"recovery",
       [](auto& m) {
         m.setState(S::Ready{});
         m.setNoticeTitle("Text ready \u2014 not inserted");
         m.setTranscript("Copy or insert manually");
       },
       "Copy or insert manually"},
      {"a notice title equal to the transcript",
       [](auto& m) {
         m.setState(S::Ready{});
         m.setNoticeTitle("Copied");
         m.setTranscript("Copied");
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceOverlayState model;
    c.set(model);
    EXPECT_EQ(VM::cardDetail(model), c.cardDetail);
    EXPECT_FALSE(VM::detailText(model).empty());
  }
}

TEST(VoiceOverlayViewModel, SymbolsOrbColoursAndTimelinesByState) {
  struct StateRow {
    S state;
    const char* symbol;
    VoiceOverlayOrbColors orb;
    bool active;
  };
  const std::vector<StateRow> rows = {
      {S::Idle{}, "mic.circle", {Pal::cyan, Pal::violet}, false},
      {S::Listening{}, "waveform.circle.fill", {Pal::cyan, Pal::violet}, true},
      {S::Processing{}, "sparkles", {Pal::cyan, Pal::violet}, true},
      {S::Ready{}, "text.cursor", {Pal::success, Pal::cyan}, false},
      {S::Inserted{}, "checkmark.circle.fill", {Pal::success, Pal::cyan}, false},
      {S::SubmittedUnconfirmed{}, "questionmark.diamond.fill", {Pal::cyan, Pal::violet}, false},
      {S::failed("x"), "exclamationmark.triangle.fill", {Pal::warning, Pal::systemOrange}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.symbol);
    EXPECT_EQ(overlaySymbolName(row.state), row.symbol);
    EXPECT_EQ(VM::orbColors(row.state), row.orb);
    EXPECT_EQ(VM::timelineRuns(row.state, false), row.active);
    EXPECT_FALSE(VM::timelineRuns(row.state, true));
    EXPECT_EQ(VM::meshIntensity(row.state), row.active ? 1 : 0.62);
  }
  EXPECT_EQ(overlaySymbolName(S::failed("a")), overlaySymbolName(S::failed("b")));
}

TEST(VoiceOverlayViewModel, DetailOpacityByFormAndTranscript) {
  EXPECT_EQ(VM::detailOpacity(true, true), 0.54);
  EXPECT_EQ(VM::detailOpacity(true, false), 0.7);
  EXPECT_EQ(VM::detailOpacity(false, true), 0.46);
  EXPECT_EQ(VM::detailOpacity(false, false), 0.68);
}

TEST(VoiceOverlayWaveform, FixedPatternWhenStillAndABoundedMirroredWaveWhenMoving) {
  const std::vector<double> pattern = {4, 9, 6, 11, 8, 5, 10, 7, 4};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(VM::waveformBarHeight(k, 9, 123.4, true, true), pattern[k]) << k;   // Reduce Motion
    EXPECT_EQ(VM::waveformBarHeight(k, 9, 123.4, false, false), pattern[k]) << k;  // not active
  }
  double lowest = 100, highest = 0;
  for (double t = 0; t < 20; t += 0.013) {
    for (int k = 0; k < 9; ++k) {
      const double h = VM::waveformBarHeight(k, 9, t, true, false);
      lowest = std::min(lowest, h);
      highest = std::max(highest, h);
    }
  }
  EXPECT_GE(lowest, 3);
  EXPECT_LE(highest, 15);
  EXPECT_LT(lowest, 3.5);   // the whole range is used
  EXPECT_GT(highest, 14.5);
  // One bar: its envelope is sin(π/2) = 1.
  const double t = 0.7;
  const double u = std::sin(5.4 * t), v = std::sin(0.61 * 5.4 * t);
  EXPECT_NEAR(VM::waveformBarHeight(0, 1, t, true, false), 3 + 12 * (0.7 * (u + 1) / 2 + 0.3 * (v + 1) / 2), 1e-12);
}

TEST(VoiceOverlayRailAndCore, TravelHighlightAndStillFrames) {
  // 100 points floating: a 60-point line, 46 points of travel.
  auto rail = VM::signalRail(100, false, true, false, 0);
  EXPECT_DOUBLE_EQ(rail.length, 60);
  EXPECT_DOUBLE_EQ(*rail.highlightOffset, 46 * 0.5);  // sin(0) = 0: the middle
  EXPECT_DOUBLE_EQ(VM::signalRail(100, true, true, false, 0).length, 72);
  EXPECT_DOUBLE_EQ(*VM::signalRail(100, false, true, true, 99).highlightOffset, 23);  // Reduce Motion rests mid-way
  // A rail shorter than the highlight has no travel: it stays at the leading edge.
  EXPECT_DOUBLE_EQ(*VM::signalRail(20, false, true, false, 0.3).highlightOffset, 0);
  auto dim = VM::signalRail(100, false, false, false, 0);
  EXPECT_FALSE(dim.highlightOffset);
  EXPECT_EQ(dim.lineHeight, 0.85);
  EXPECT_EQ(dim.cyanOpacity, 0.34);
  EXPECT_EQ(dim.violetOpacity, 0.28);

  const auto still = VM::neuralCore(S::Listening{}, true, 42);
  EXPECT_EQ(still.rotationDegrees, 30);
  EXPECT_EQ(still.pulse, 0.82);
  const auto moving = VM::neuralCore(S::Listening{}, false, 1);
  EXPECT_NEAR(moving.rotationDegrees, 72, 1e-9);
  EXPECT_NEAR(moving.pulse, 0.72 + 0.1 * (std::sin(4.8) + 1), 1e-12);
  EXPECT_DOUBLE_EQ(VM::referenceTime(978307200.0), 0);
}

}  // namespace
}  // namespace kiv
