#include "KivVeskVoice/Overlay/VoiceOverlayMetrics.h"

#include <algorithm>

namespace kiv {

VoiceOverlayLayout VoiceOverlayLayout::of(const VoiceSessionState& state, VoiceOverlayPresentation presentation) {
  using K = VoiceOverlayLayoutKind;
  using C = VoiceSessionState::Case;
  // Reviews and receipts take the card whatever the state.
  if (presentation == VoiceOverlayPresentation::actionReview) return {K::expanded, {280, 38, true}, 13};
  if (presentation == VoiceOverlayPresentation::actionReceipt) return {K::expanded, {220, 34, true}, 12};
  switch (state.kindCase()) {
    case C::idle:
      return {K::launcher, {44, 8, false}, 4};
    case C::listening:
      return {K::micro, {128, 24, false}, 12};
    case C::processing:
      return {K::micro, {64, 20, false}, 10};
    case C::ready:
    case C::submittedUnconfirmed:
      return {K::expanded, {236, 34, true}, 12};
    case C::inserted:
      return {K::expanded, {154, 34, true}, 12};
    case C::failed:
      return {K::expanded, {205, 34, true}, 12};
  }
  return {};
}

VoiceOverlayLayout VoiceOverlayLayout::of(const VoiceOverlayState& model) {
  // A notice at rest (a start that was refused) would be unreadable in the idle pill. Alone, its
  // message is the card's only text and says what to do next, so the card has room for it
  // whole on up to three lines; with a title above it, it is the usual card of a title and a detail.
  if (model.showsNotice() && !model.noticeTitle()) return {VoiceOverlayLayoutKind::expanded, {300, 50, true}, 14};
  VoiceOverlayLayout layout = model.showsNotice() ? VoiceOverlayLayout{VoiceOverlayLayoutKind::expanded, {236, 34, true}, 12}
                                                  : of(model.state(), model.presentation());
  // Texts that wrap make the card taller, never wider, so the card stays where it was.
  if (layout.kind == VoiceOverlayLayoutKind::expanded) {
    const int lines = std::clamp(model.textLines(), 2, maximumTextLines);
    if (lines > 2) layout.metrics.height += (lines - 2) * linePitch + grownCardPadding;
  }
  return layout;
}

VoiceOverlayMetrics VoiceOverlayMetrics::of(const VoiceSessionState& state, VoiceOverlayPresentation presentation) {
  return VoiceOverlayLayout::of(state, presentation).metrics;
}

VoiceOverlayMetrics VoiceOverlayMetrics::of(const VoiceOverlayState& model) {
  return VoiceOverlayLayout::of(model).metrics;
}

}  // namespace kiv
