#include "KivVeskVoice/Overlay/VoiceOverlayMetrics.h"
#include "KivVeskVoice/Overlay/VoiceOverlayViewModel.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using S = VoiceSessionState;
using P = VoiceOverlayPresentation;
using K = VoiceOverlayLayoutKind;

const S kEveryState[] = {S::failed("x"), S::Idle{}, S::Listening{}, S::Processing{}, S::Ready{}, S::Inserted{},
                         S::SubmittedUnconfirmed{}};

// The panel's sizes and the view's layouts are two readings of one table; both are checked
// here against the numbers each side was designed with.
TEST(VoiceOverlayMetricsTest, PanelSizesAndViewLayoutsAgreeForEveryStateAndPresentation) {
  struct Row {
    P presentation;
    S state;
    K kind;
    double width, height;
    bool hasShadow;
    double cornerRadius;
  };
  const Row standardRows[] = {
      {P::standard, S::Idle{}, K::launcher, 44, 8, false, 4},
      {P::standard, S::Listening{}, K::micro, 128, 24, false, 12},
      {P::standard, S::Processing{}, K::micro, 64, 20, false, 10},
      {P::standard, S::Ready{}, K::expanded, 236, 34, true, 12},
      {P::standard, S::Inserted{}, K::expanded, 154, 34, true, 12},
      {P::standard, S::SubmittedUnconfirmed{}, K::expanded, 236, 34, true, 12},
      {P::standard, S::failed("Microphone busy"), K::expanded, 205, 34, true, 12},
  };
  for (const auto& r : standardRows) {
    const VoiceOverlayLayout layout = VoiceOverlayLayout::of(r.state, r.presentation);
    EXPECT_EQ(layout, (VoiceOverlayLayout{r.kind, {r.width, r.height, r.hasShadow}, r.cornerRadius}))
        << r.state.title();
    EXPECT_EQ(VoiceOverlayMetrics::of(r.state, r.presentation), layout.metrics);
  }
  // Reviews and receipts are cards of their own whatever the state.
  for (const S& state : kEveryState) {
    EXPECT_EQ(VoiceOverlayLayout::of(state, P::actionReview), (VoiceOverlayLayout{K::expanded, {280, 38, true}, 13}));
    EXPECT_EQ(VoiceOverlayLayout::of(state, P::actionReceipt), (VoiceOverlayLayout{K::expanded, {220, 34, true}, 12}));
  }
}

// A start that was refused leaves the session idle with a message: the panel shows it as a card
// whose title is the message, since the idle pill has no room for any text.
TEST(VoiceOverlayMetricsTest, ANoticeAtRestTakesTheCardWithTheMessageAsItsTitle) {
  VoiceOverlayState model;
  EXPECT_FALSE(model.showsNotice());
  EXPECT_EQ(VoiceOverlayLayout::of(model), VoiceOverlayLayout::of(S::Idle{}, P::standard));

  model.setTranscript("No speech model is installed. Get one in Local AI.");
  EXPECT_TRUE(model.showsNotice());
  // The message alone has the room of three lines (measured or not).
  EXPECT_EQ(VoiceOverlayLayout::of(model), (VoiceOverlayLayout{K::expanded, {300, 50, true}, 14}));
  EXPECT_EQ(VoiceOverlayMetrics::of(model), (VoiceOverlayMetrics{300, 50, true}));
  EXPECT_EQ(model.displayTitle(), "No speech model is installed. Get one in Local AI.");
  EXPECT_EQ(VoiceOverlayViewModel::cardDetail(model), "");

  // Under a title of its own it is the usual two-line card.
  model.setNoticeTitle("Copied");
  EXPECT_EQ(VoiceOverlayLayout::of(model), (VoiceOverlayLayout{K::expanded, {236, 34, true}, 12}));
  model.setNoticeTitle(std::nullopt);

  // Any other state or a review keeps its own row.
  model.setState(S::Ready{});
  EXPECT_FALSE(model.showsNotice());
  EXPECT_EQ(VoiceOverlayLayout::of(model), VoiceOverlayLayout::of(S::Ready{}, P::standard));
  model.setState(S::Idle{});
  model.setPresentation(P::actionReview);
  EXPECT_FALSE(model.showsNotice());
}

// A card grows by the lines its texts take, as far as the screen has room: a card of a title and
// a detail from its two lines, a refused start's message alone from its three; the pills never.
TEST(VoiceOverlayMetricsTest, ACardGrowsByItsLinesAsFarAsTheScreenHasRoom) {
  struct Row {
    const char* name;
    S state;
    const char* transcript;
    int lines;
    double height;
  };
  const double pitch = VoiceOverlayLayout::linePitch, padding = VoiceOverlayLayout::grownCardPadding;
  const double noticePitch = VoiceOverlayLayout::noticeLinePitch;
  const Row rows[] = {
      {"card, two lines", S::failed("x"), "", 2, 34},
      {"card, nine lines", S::failed("x"), "", 9, 34 + 7 * pitch + padding},
      {"notice, three lines", S::Idle{}, "No speech model is installed.", 3, 50},
      {"notice, six lines", S::Idle{}, "No speech model is installed.", 6, 50 + 3 * noticePitch},
      {"listening pill", S::Listening{}, "", 6, 24},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    VoiceOverlayState model;
    model.setState(r.state);
    model.setTranscript(r.transcript);
    model.setTextLines(r.lines);
    EXPECT_EQ(VoiceOverlayLayout::of(model).metrics.height, r.height);
    // The most lines leave the card 10 points from the visible frame's top and bottom.
    for (const double screen : {875.0, 300.0}) {
      const int most = VoiceOverlayLayout::mostTextLines(model, screen);
      model.setTextLines(most);
      const double tallest = VoiceOverlayLayout::of(model).metrics.height;
      model.setTextLines(most + 1);
      if (VoiceOverlayLayout::of(model).kind == K::expanded) {
        EXPECT_LE(tallest + 20, screen);
        EXPECT_GT(VoiceOverlayLayout::of(model).metrics.height + 20, screen);
      } else {
        EXPECT_EQ(most, 2);
      }
    }
  }
}

}  // namespace
}  // namespace kiv
