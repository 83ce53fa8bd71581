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

namespace {

bool isNoticeAlone(const VoiceOverlayState& model) { return model.showsNotice() && !model.noticeTitle(); }

// The card's height for `lines` lines of text.
double grownHeight(const VoiceOverlayLayout& layout, const VoiceOverlayState& model, int lines) {
  using L = VoiceOverlayLayout;
  if (isNoticeAlone(model))
    return layout.metrics.height + std::max(lines - L::noticeLines, 0) * L::noticeLinePitch;
  return lines > 2 ? layout.metrics.height + (lines - 2) * L::linePitch + L::grownCardPadding : layout.metrics.height;
}

// The card before its texts grow it.
VoiceOverlayLayout baseLayout(const VoiceOverlayState& model) {
  // A notice at rest (a start that was refused) would be unreadable in the idle pill. Alone, its
  // message is the card's only text and says what to do next, so the card has room for it
  // whole on three lines and grows for more; with a title above it, it is the usual card of a
  // title and a detail.
  if (isNoticeAlone(model)) return {VoiceOverlayLayoutKind::expanded, {300, 50, true}, 14};
  return model.showsNotice() ? VoiceOverlayLayout{VoiceOverlayLayoutKind::expanded, {236, 34, true}, 12}
                             : VoiceOverlayLayout::of(model.state(), model.presentation());
}

// The gap kept above and below a card on its screen.
constexpr double screenGap = 10;

}  // namespace

VoiceOverlayLayout VoiceOverlayLayout::of(const VoiceOverlayState& model) {
  VoiceOverlayLayout layout = baseLayout(model);
  // Texts that wrap make the card taller, never wider, so the card stays where it was.
  if (layout.kind == VoiceOverlayLayoutKind::expanded) layout.metrics.height = grownHeight(layout, model, model.textLines());
  return layout;
}

int VoiceOverlayLayout::mostTextLines(const VoiceOverlayState& model, double visibleHeight) {
  const VoiceOverlayLayout layout = baseLayout(model);
  const int own = isNoticeAlone(model) ? noticeLines : 2;
  if (layout.kind != VoiceOverlayLayoutKind::expanded) return own;
  int lines = own;
  while (grownHeight(layout, model, lines + 1) + 2 * screenGap <= visibleHeight) ++lines;
  return lines;
}

VoiceOverlayMetrics VoiceOverlayMetrics::of(const VoiceSessionState& state, VoiceOverlayPresentation presentation) {
  return VoiceOverlayLayout::of(state, presentation).metrics;
}

VoiceOverlayMetrics VoiceOverlayMetrics::of(const VoiceOverlayState& model) {
  return VoiceOverlayLayout::of(model).metrics;
}

}  // namespace kiv
