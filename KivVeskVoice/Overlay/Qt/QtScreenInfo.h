#pragma once
// The screen the overlay places itself on, as Qt reports it: the screen under the pointer,
// else the primary one, in device-independent pixels. Linux screens have no notch, so no
// auxiliary areas and a top inset of 0. The overlay's core counts y upwards from the bottom
// of the primary screen; Qt counts it downwards from the top.
#include "platform/ScreenInfo.h"

#include <memory>

class QObject;

namespace kiv {

// The y of the primary screen's bottom edge in Qt's coordinates: the axis about which the two
// coordinate systems mirror each other (0 without a screen).
double screenFlipAxis();
// Mirrors a rectangle's vertical position between the two systems; applying it twice gives
// the rectangle back.
ScreenRect flipVertically(const ScreenRect& rect, double axis);

class QtScreenInfo final : public ScreenInfo {
 public:
  QtScreenInfo();
  ~QtScreenInfo() override;
  std::optional<ScreenGeometry> mainScreen() const override;

 private:
  void watch();
  std::unique_ptr<QObject> connections_;
};

}  // namespace kiv
