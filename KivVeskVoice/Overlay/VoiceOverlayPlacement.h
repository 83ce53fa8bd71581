#pragma once
// Where and how large the overlay panel is on a screen: hanging from the notch of a notched
// screen, or floating 10 points below the menu bar. Screen coordinates: points, origin at the
// bottom left, y up.
#include "KivVeskVoice/Overlay/VoiceOverlayMetrics.h"
#include "platform/OverlayPanel.h"
#include "platform/ScreenInfo.h"

#include <optional>

namespace kiv {

struct VoiceOverlayPlacement {
  bool isNotchAttached = false;
  // The part of the panel that covers the menu-bar band beside the notch.
  double topExtensionHeight = 0;
  // The band that spans the notch and its shoulders; 0 when not attached.
  double bridgeWidth = 0;
  OverlaySize size;     // the panel's content size; its width is the surface width
  OverlayPoint origin;  // bottom-left corner, whole points
  // The launcher is offered only where there is a notch to hang it from; elsewhere the panel
  // goes away.
  bool ordersOut = false;

  // Absent when there is no screen. `isLauncher` is the click-to-dictate launcher flag.
  static std::optional<VoiceOverlayPlacement> compute(const std::optional<ScreenGeometry>& screen,
                                                      const VoiceOverlayMetrics& metrics, bool isLauncher);
  friend bool operator==(const VoiceOverlayPlacement&, const VoiceOverlayPlacement&) = default;
};

}  // namespace kiv
