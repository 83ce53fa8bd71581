#pragma once
// The one symbol and colour of each action outcome, wherever an outcome is shown: the receipt
// card's header and border, and the main window's Conductor card.
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "conductorcore/ConductorActionReceipt.h"

#include <string>

namespace kiv {

struct ConductorActionOutcomeStyle {
  std::string systemImage;  // a symbol name; the widgets map it to their glyph
  VoiceColor color = VoiceColor::secondary;

  // launched and completed look alike (a green check), handed off is green too, failed red,
  // timed out and blocked orange, cancelled grey.
  static ConductorActionOutcomeStyle of(ConductorActionOutcome outcome);

  friend bool operator==(const ConductorActionOutcomeStyle&, const ConductorActionOutcomeStyle&) = default;
};

}  // namespace kiv
