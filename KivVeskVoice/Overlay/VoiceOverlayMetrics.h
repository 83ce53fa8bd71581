#pragma once
// The overlay's size for each session state: the one table that both the controller (to size
// the panel) and the view (to lay out its content) read, so the two always agree.
#include "KivVeskVoice/Overlay/VoiceOverlayState.h"

namespace kiv {

// Which of the view's three layouts a state uses: the tiny idle pill, the narrow listening and
// processing pill, or the card of results, failures, reviews and receipts.
enum class VoiceOverlayLayoutKind { launcher, micro, expanded };

// The panel content's size in points and whether it casts a shadow.
struct VoiceOverlayMetrics {
  double width = 0;
  double height = 0;
  bool hasShadow = false;

  static VoiceOverlayMetrics of(const VoiceSessionState& state, VoiceOverlayPresentation presentation);
  // The size of what the model shows now: a notice takes the card, whatever the state.
  static VoiceOverlayMetrics of(const VoiceOverlayState& model);
  friend bool operator==(const VoiceOverlayMetrics&, const VoiceOverlayMetrics&) = default;
};

// One row of the table: the layout, its size and shadow, and the outline's corner radius
// (used by the view alone).
struct VoiceOverlayLayout {
  VoiceOverlayLayoutKind kind = VoiceOverlayLayoutKind::launcher;
  VoiceOverlayMetrics metrics;
  double cornerRadius = 0;

  static VoiceOverlayLayout of(const VoiceSessionState& state, VoiceOverlayPresentation presentation);
  static VoiceOverlayLayout of(const VoiceOverlayState& model);
  // The height a card grows by for each line of its detail after the first: room for a line
  // of the 10-pixel detail font, also where the line falls back to a CJK font.
  static constexpr double linePitch = 15;
  // A card grown by lines keeps this much more room below them, for the descent of a last line
  // that falls back to a CJK font.
  static constexpr double grownCardPadding = 4;
  // A refused start's message alone takes three lines in its card as it is; each further line
  // of its 11-pixel font, also one that falls back to a CJK font, makes the card this much taller.
  static constexpr int noticeLines = 3;
  static constexpr double noticeLinePitch = 17;
  // The most lines of text `model`'s card may take on a screen whose visible frame is
  // `visibleHeight` points tall: as many as the card then still fits on it, and never fewer
  // than the card's own. Only a text beyond them is cut, at the end of the last line.
  static int mostTextLines(const VoiceOverlayState& model, double visibleHeight);
  friend bool operator==(const VoiceOverlayLayout&, const VoiceOverlayLayout&) = default;
};

}  // namespace kiv
