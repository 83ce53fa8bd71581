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
  // The message alone has the room of three lines.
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

}  // namespace
}  // namespace kiv
