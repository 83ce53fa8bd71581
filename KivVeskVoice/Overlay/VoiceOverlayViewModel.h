#pragma once
// What the overlay's view draws, as pure functions of the overlay state: the texts, the badge,
// the state symbol, the palette and the animated pieces' geometry at a time t. The Qt view only
// paints these, so every rule here is tested without a window.
#include "KivVeskVoice/Overlay/VoiceOverlayState.h"

#include <optional>
#include <string>

namespace kiv {

// The overlay's colours, sRGB with opacity 1.
struct VoiceOverlayColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  friend bool operator==(const VoiceOverlayColor&, const VoiceOverlayColor&) = default;
};

namespace VoiceOverlayPalette {
inline constexpr VoiceOverlayColor cyan{0.12, 0.86, 1};
inline constexpr VoiceOverlayColor blue{0.25, 0.49, 1};
inline constexpr VoiceOverlayColor violet{0.64, 0.38, 1};
inline constexpr VoiceOverlayColor magenta{0.91, 0.34, 0.86};
inline constexpr VoiceOverlayColor success{0.24, 0.84, 0.57};
inline constexpr VoiceOverlayColor warning{1, 0.55, 0.28};
// The system's orange, which the failed orb pairs with the warning colour.
inline constexpr VoiceOverlayColor systemOrange{1, 0.58, 0};
}  // namespace VoiceOverlayPalette

// The symbol name of a session state: the orb shows it and state animations are keyed to it.
std::string overlaySymbolName(const VoiceSessionState& state);

// The badge at the end of the expanded card.
struct VoiceOverlayAccessory {
  std::string systemImage;
  VoiceOverlayColor color;
  friend bool operator==(const VoiceOverlayAccessory&, const VoiceOverlayAccessory&) = default;
};

struct VoiceOverlayOrbColors {
  VoiceOverlayColor first;
  VoiceOverlayColor second;
  friend bool operator==(const VoiceOverlayOrbColors&, const VoiceOverlayOrbColors&) = default;
};

namespace VoiceOverlayViewModel {

// The line under the card's title, and the panel's accessibility value in every layout.
std::string detailText(const VoiceOverlayState& model);
std::string listeningActionTitle(VoiceOverlayListeningIntent intent);
// The expanded card's second line: the detail text, or nothing when it only repeats the title
// ("Inserted" under "Inserted").
std::string cardDetail(const VoiceOverlayState& model);
std::optional<VoiceOverlayAccessory> stateAccessory(const VoiceOverlayState& model);
// The detail line's opacity over white (attached) or the label colour (floating).
double detailOpacity(bool isNotchAttached, bool transcriptIsEmpty);

VoiceOverlayOrbColors orbColors(const VoiceSessionState& state);
// Listening and processing: the states in which the rail, the core and the waveform move.
bool isActive(const VoiceSessionState& state);
// Whether a timeline (rail, core) runs: only in an active state and with Reduce Motion off.
bool timelineRuns(const VoiceSessionState& state, bool reduceMotion);
// The mesh clouds' strength.
double meshIntensity(const VoiceSessionState& state);

// Seconds since 1 January 2001, 00:00 UTC: the time every animated piece is a function of.
double referenceTime(double unixSeconds);

// One bar of the listening waveform, in points (3 to 15 when moving; a fixed pattern
// otherwise).
double waveformBarHeight(int index, int barCount, double t, bool isActive, bool reduceMotion);

// The signal rail for an offered width: its line's length and height, and where the highlight
// starts (from the line's leading edge); no highlight when inactive.
struct SignalRail {
  double length = 0;
  double lineHeight = 0;
  std::optional<double> highlightOffset;
  double cyanOpacity = 0;
  double violetOpacity = 0;
};
SignalRail signalRail(double width, bool isNotchAttached, bool active, bool reduceMotion, double t);

// The core's ring rotation (degrees) and pulse scale at time t.
struct NeuralCoreFrame {
  double rotationDegrees = 0;
  double pulse = 1;
};
NeuralCoreFrame neuralCore(const VoiceSessionState& state, bool reduceMotion, double t);

}  // namespace VoiceOverlayViewModel

}  // namespace kiv
