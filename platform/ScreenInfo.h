#pragma once
// The main screen's geometry as the overlay places itself on it. Coordinates are points with
// the origin at the bottom left and y growing upwards; a Qt implementation converts from its
// top-left device-independent pixels.
#include "common/Signal.h"

#include <optional>

namespace kiv {

struct ScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return x; }
  double maxX() const { return x + width; }
  double minY() const { return y; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct ScreenGeometry {
  ScreenRect frame;
  ScreenRect visibleFrame;  // the frame without the menu bar and the dock
  double topInset = 0;      // the safe-area inset at the top (the notch band); 0 without one
  // The menu-bar areas left and right of a notch; absent on a screen without one.
  std::optional<ScreenRect> auxiliaryTopLeftArea;
  std::optional<ScreenRect> auxiliaryTopRightArea;
  friend bool operator==(const ScreenGeometry&, const ScreenGeometry&) = default;
};

class ScreenInfo {
 public:
  virtual ~ScreenInfo() = default;
  // The main screen, else the first one; absent when there is no screen at all.
  virtual std::optional<ScreenGeometry> mainScreen() const = 0;

  // Emitted after the screens or their arrangement changed.
  Signal<> screensChanged;
};

}  // namespace kiv
